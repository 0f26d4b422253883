// The account's private stream: the login, its verdict, and the orders,
// account and plan-order subscriptions once the venue admits it.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/verdicts.hpp"
#include "core/exchanges/kit/withheld.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::ordered_json;

// The venue's answer to a login: {"event":"login","code":0,"msg":""} admits
// (the code written as a number or a text); {"event":"error","code":30005,
// "msg":"..."}, which is all that can come before the login is answered,
// refuses.
std::optional<Status> login_verdict(const nlohmann::json& frame) {
    const std::string_view event = kit::str_or_empty(frame, "event");
    if (event != "login" && event != "error") return std::nullopt;
    const nlohmann::json* code = kit::member(frame, "code");
    std::string code_text;
    if (code != nullptr && code->is_string()) code_text = code->get<std::string>();
    if (code != nullptr && code->is_number_integer()) code_text = std::to_string(kit::as_i64(*code).value_or(-1));
    if (event == "login" && code_text == "0") return Status{};
    return ExchangeError::authentication_failed("Bitget refused the user-data login: " +
                                                quoted(kit::str_or_empty(frame, "msg")) + " (code " +
                                                quoted(code_text) + ")");
}

}  // namespace

Status BitgetClient::subscribe_user_data() { return open_user_stream(true); }

Status BitgetClient::open_user_stream(bool await_verdict) {
    OLV_CHECK(ensure_routed());
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");
    if (!credentials->passphrase) return ExchangeError::invalid_credentials("Bitget requires a passphrase");

    // Seconds, truncated toward zero; a fresh time and signature for every login.
    const std::string seconds = std::to_string(now_ms() / 1000);
    ordered_json login_arg = ordered_json::object();
    login_arg["apiKey"] = credentials->api_key.view();
    login_arg["passphrase"] = credentials->passphrase->view();
    login_arg["timestamp"] = seconds;
    const std::string signature =
        bitget::sign_payload(credentials->api_secret.view(), seconds + std::string(bitget::kLoginPath));
    login_arg["sign"] = signature;
    ordered_json login = ordered_json::object();
    login["op"] = "login";
    login["args"] = ordered_json::array({std::move(login_arg)});
    Result<std::string> login_text = bitget::request_text(login);
    if (!login_text) return ExchangeError::invalid_credentials("credentials must be valid UTF-8");

    ordered_json orders = ordered_json::object();
    orders["instType"] = inst_type();
    orders["channel"] = bitget::kOrdersChannel;
    orders["instId"] = "default";
    ordered_json account = ordered_json::object();
    account["instType"] = inst_type();
    account["channel"] = bitget::kAccountChannel;
    account["coin"] = "default";
    // Stop orders are plan orders, whose updates have a channel of their own.
    ordered_json plans = ordered_json::object();
    plans["instType"] = inst_type();
    plans["channel"] = bitget::kPlanOrdersChannel;
    plans["instId"] = "default";
    ordered_json subscribe_message = ordered_json::object();
    subscribe_message["op"] = "subscribe";
    subscribe_message["args"] = ordered_json::array({std::move(orders), std::move(account), std::move(plans)});
    OLV_TRY(std::string subscribe_text, bitget::request_text(subscribe_message));

    if (!ws_connector) return ExchangeError::not_connected();
    OLV_TRY(std::unique_ptr<WsConnection> opened,
            ws_connector->connect(std::string(hosts().private_stream), bitget::keepalive_options()));
    if (!opened) return ExchangeError::not_connected();
    if (Status sent = opened->send_text(std::move(login_text).value()); !sent) {
        opened->close();
        return sent;
    }
    // The venue takes private subscriptions only once the login has been
    // admitted, and a refused login is otherwise silent.
    if (!await_verdict) {
        // Restored while the caller polls: the subscription goes out on the
        // admission, the stream counts as reconnected from then on, and a
        // refusal keeps the outage going.
        user_stream.attach(kit::VerdictConnection::login(std::move(opened), login_verdict, clock, login_timeout,
                                                         std::vector<std::string>{std::move(subscribe_text)}));
        return {};
    }
    kit::Withheld withheld(credentials);
    withheld.add_value(signature);
    const auto refused = [&](ExchangeError error) -> Status {
        opened->close();
        return withheld.finish(std::move(error));
    };
    Status admitted = kit::await_reading(
        *opened, [](const nlohmann::json& frame) { return login_verdict(frame).has_value(); }, login_timeout,
        withheld, kit::verdict_reader(login_verdict));
    if (!admitted) return refused(std::move(admitted).error());
    if (Status sent = opened->send_text(std::move(subscribe_text)); !sent) return refused(std::move(sent).error());
    user_stream.attach(std::move(opened));
    return {};
}

Status BitgetClient::keepalive_user_data() {
    if (WsConnection* connection = user_stream.connection()) return connection->send_text(std::string(bitget::kPing));
    return {};
}

}  // namespace olvane
