// The account's private stream: its order, price-triggered order and balance
// subscriptions, each signed, and the venue's verdict on each.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/verdicts.hpp"

namespace olvane {

namespace {

// The venue's answer to one of the account's subscriptions: {"channel":...,
// "event":"subscribe","error":null,"result":{"status":"success"}}, or an
// "error" object {"code":4,"message":"..."} when it refuses the key.
std::optional<kit::Verdict> subscribe_verdict(const nlohmann::json& frame) {
    const nlohmann::json* event = kit::member(frame, "event");
    const nlohmann::json* channel = kit::member(frame, "channel");
    if (event == nullptr || *event != "subscribe" || channel == nullptr || !channel->is_string()) return std::nullopt;
    kit::Verdict verdict{channel->get<std::string>(), {}};
    const nlohmann::json* error = kit::member(frame, "error");
    if (error != nullptr && !error->is_null()) {
        const nlohmann::json* code = kit::member(*error, "code");
        const std::string code_text = code == nullptr ? "" : code->is_string() ? code->get<std::string>() : code->dump();
        const std::string_view message = kit::str_or_empty(*error, "message");
        verdict.status = kit::venue_error(gate::kStreamErrors, code_text,
                                          message.empty() ? "subscription refused" : message);
    } else if (const nlohmann::json* result = kit::member(frame, "result"); result != nullptr) {
        // A result that says anything but "success" is no acceptance either.
        const nlohmann::json* status = kit::member(*result, "status");
        if (status != nullptr && status->is_string() && *status != "success")
            verdict.status = ExchangeError::venue(status->get<std::string>(), "subscription refused");
    }
    return verdict;
}

}  // namespace

Status GateClient::subscribe_user_data() { return open_user_stream(true); }

Status GateClient::open_user_stream(bool wait) {
    OLV_CHECK(ensure_routed());
    OLV_TRY(const std::vector<Subscription> subscriptions, account_subscriptions());
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");
    const std::int64_t seconds = now_seconds();
    if (!ws_connector) return ExchangeError::not_connected();

    kit::Withheld withheld(credentials);
    std::vector<std::string> texts, channels;
    for (const auto& [channel, payload] : subscriptions) {
        nlohmann::ordered_json message = gate::subscribe_message(seconds, channel, payload);
        const std::string signed_text =
            "channel=" + std::string(channel) + "&event=subscribe&time=" + std::to_string(seconds);
        const std::string signature = hmac_sha512_hex(credentials->api_secret.view(), signed_text);
        withheld.add_value(signature);
        message["auth"] =
            nlohmann::ordered_json{{"method", "api_key"}, {"KEY", credentials->api_key.view()}, {"SIGN", signature}};
        OLV_TRY(std::string text, gate::dump_json(message));
        texts.push_back(std::move(text));
        channels.emplace_back(channel);
    }

    OLV_TRY(std::unique_ptr<WsConnection> opened,
            ws_connector->connect(std::string(hosts().private_stream), ws_options(gate::kPingChannel.of(market_kind))));
    if (!opened) return ExchangeError::not_connected();
    // A refused key is answered once on the stream, then nothing more comes:
    // the stream counts as open only once every subscription is accepted.
    auto stream = std::make_unique<kit::VerdictConnection>(std::move(opened), std::move(channels), subscribe_verdict,
                                                           clock, user_stream_timeout);
    Status ready;
    for (std::string& text : texts) {
        ready = stream->send_text(std::move(text));
        if (!ready) break;
    }
    if (ready && wait) ready = stream->await_verdicts(user_stream_timeout);
    if (!ready) {
        stream->close();
        return withheld.finish(std::move(ready).error());
    }
    user_stream.attach(std::move(stream));
    return {};
}

Status GateClient::keepalive_user_data() {
    // Every connection already pings on its own; this one more does no harm.
    WsConnection* connection = user_stream.connection();
    if (connection == nullptr) return {};
    return connection->send_text(gate::ping_text(gate::kPingChannel.of(market_kind), now_seconds()));
}

}  // namespace olvane
