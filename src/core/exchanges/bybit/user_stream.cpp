// The account's private stream: its auth, the verdict read at once or, on a
// restore, from later polls, and the subscription the venue then takes.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/internal.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/verdicts.hpp"

namespace olvane {

namespace bybit {

Status auth_verdict(const nlohmann::json& reply) {
    const nlohmann::json* success = kit::member(reply, "success");
    if (success != nullptr && success->is_boolean() && success->get<bool>()) return {};
    const nlohmann::json* code = kit::member(reply, "retCode");
    const std::optional<std::int64_t> number = code != nullptr ? kit::as_i64(*code) : std::nullopt;
    if (number && *number == 0) return {};
    std::string_view message = kit::str_or_empty(reply, "ret_msg");
    if (message.empty()) message = kit::str_or_empty(reply, "retMsg");
    return ExchangeError::authentication_failed(std::string(message));
}

}  // namespace bybit

Status BybitClient::subscribe_user_data() {
    OLV_CHECK(ensure_routed());
    return open_user_stream(true);
}

Status BybitClient::open_user_stream(bool wait) {
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");
    if (!ws_connector) return ExchangeError::not_connected();
    OLV_TRY(std::unique_ptr<WsConnection> opened,
            ws_connector->connect(std::string(hosts().private_stream), bybit::keepalive_options()));
    if (!opened) return ExchangeError::not_connected();
    kit::Withheld withheld(credentials);
    Status ready = opened->send_text(auth_text(*credentials, &withheld));
    if (ready && !wait) {
        // A restore: the verdict is read from the frames of this and later
        // polls, and the subscribe goes out once the venue has accepted.
        auto gate = kit::VerdictConnection::login(
            std::move(opened),
            [](const nlohmann::json& frame) -> std::optional<Status> {
                if (!kit::reply_with_id("op", "auth")(frame)) return std::nullopt;
                return bybit::auth_verdict(frame);
            },
            clock, auth_timeout, std::vector<std::string>{std::string(bybit::kPrivateSubscribe)});
        gate->look();
        user_stream.attach(std::move(gate));
        return {};
    }
    // A refused auth leaves the stream silent: the caller learns it here.
    if (ready) {
        ready = kit::await_reading(*opened, kit::reply_with_id("op", "auth"), auth_timeout, withheld,
                                   bybit::auth_verdict);
    }
    if (ready) ready = opened->send_text(std::string(bybit::kPrivateSubscribe));
    if (!ready) {
        opened->close();
        return withheld.finish(std::move(ready).error());
    }
    user_stream.attach(std::move(opened));
    return {};
}

Status BybitClient::keepalive_user_data() {
    WsConnection* connection = user_stream.connection();
    if (connection == nullptr) return {};
    return connection->send_text(std::string(bybit::kPing));
}

}  // namespace olvane
