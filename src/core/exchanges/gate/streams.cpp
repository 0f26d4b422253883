// Streams of the Gate client: public subscriptions, the account's order and
// balance subscription, draining both connections into events and restoring
// them after a drop.
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/stream_decode.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/verdicts.hpp"

namespace olvane {

namespace {

using nlohmann::ordered_json;

// Members in the order the venue documents: time, channel, event, payload.
ordered_json subscribe_message(std::int64_t seconds, std::string_view channel, const nlohmann::json& payload) {
    return ordered_json{{"time", seconds}, {"channel", channel}, {"event", "subscribe"}, {"payload", payload}};
}

}  // namespace

kit::EndpointFn GateClient::public_endpoint() const {
    return [url = std::string(hosts().stream), options = ws_options(gate::kPingChannel.of(market_kind))]()
               -> Result<kit::StreamEndpoint> { return kit::StreamEndpoint{url, options}; };
}

Status GateClient::subscribe_public(const Symbol& market, std::string_view spot_channel) {
    OLV_CHECK(ensure_routed());
    const std::string channel = gate::channel_for(spot_channel, futures());
    const std::string pair = gate::pair_text(market);
    nlohmann::json payload = nlohmann::json::array({pair});
    if (spot_channel == gate::kBookChannel) {
        payload.push_back(gate::kBookInterval);
        if (futures()) payload.push_back(gate::kFuturesBookDepth);
    }
    Result<std::string> text = gate::dump_json(subscribe_message(now_seconds(), channel, payload));
    if (!text) return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    OLV_CHECK(market_stream.subscribe(ws_connector.get(), public_endpoint(), std::move(text).value(), pair, market,
                                      kit::MarketStream::Store::Unique));
    const auto subscription = std::make_pair(channel, payload);
    if (std::find(public_subscriptions.begin(), public_subscriptions.end(), subscription) ==
        public_subscriptions.end())
        public_subscriptions.push_back(subscription);
    return {};
}

Status GateClient::subscribe_trades(const Symbol& market) { return subscribe_public(market, gate::kTradesChannel); }
Status GateClient::subscribe_book(const Symbol& market) { return subscribe_public(market, gate::kBookChannel); }
Status GateClient::subscribe_ticker(const Symbol& market) { return subscribe_public(market, gate::kTickerChannel); }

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
    if (futures() && !futures_user_id) {
        OLV_TRY(kit::Document account, signed_call(HttpMethod::Get, std::string(gate::kAccounts.futures)));
        futures_user_id = gate::id_text(account.root(), "user");
        if (!futures_user_id) return ExchangeError::deserialization("futures account has no user id");
    }
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");
    const std::int64_t seconds = now_seconds();
    if (!ws_connector) return ExchangeError::not_connected();

    // Orders, price-triggered orders and balances of every market.
    nlohmann::json all = nlohmann::json::array(), balances = nlohmann::json::array();
    if (futures()) {
        all = {*futures_user_id, gate::kAllMarkets};
        balances.push_back(*futures_user_id);
    } else {
        all.push_back(gate::kAllMarkets);
    }
    const std::pair<std::string_view, const nlohmann::json*> subscriptions[] = {
        {gate::kOrdersChannel.of(market_kind), &all},
        {gate::kPriceOrdersChannel.of(market_kind), &all},
        {gate::kBalancesChannel.of(market_kind), &balances},
    };
    kit::Withheld withheld(credentials);
    std::vector<std::string> texts, channels;
    for (const auto& [channel, payload] : subscriptions) {
        ordered_json message = subscribe_message(seconds, channel, *payload);
        const std::string signed_text =
            "channel=" + std::string(channel) + "&event=subscribe&time=" + std::to_string(seconds);
        const std::string signature = hmac_sha512_hex(credentials->api_secret.view(), signed_text);
        withheld.add_value(signature);
        message["auth"] =
            ordered_json{{"method", "api_key"}, {"KEY", credentials->api_key.view()}, {"SIGN", signature}};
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

void GateClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& symbols = market_stream.symbols();
    const kit::FrameDecoder decode = [&symbols](std::string_view frame, std::vector<Event>& out) {
        // A frame that does not read adds nothing; the next ones still do.
        (void)gate::decode_frame_into(frame, symbols, out);
    };
    const kit::FrameDecoder decode_private = [this, &decode](std::string_view frame, std::vector<Event>& out) {
        const std::size_t from = out.size();
        decode(frame, out);
        // A price-triggered order seen on the stream is cancelled and queried in its own book.
        for (std::size_t i = from; i < out.size(); ++i) {
            if (const Order* order = std::get_if<Order>(&out[i]); order != nullptr && is_stop(order->order_type))
                stop_ids.remember(order->id);
        }
    };
    market_stream.drain(decode, events);
    user_stream.drain(decode_private, events);
    // A failed re-subscription is tried again after the back-off; until one
    // is open and accepted, the Disconnected event without a Reconnected one
    // tells the caller. A poll does not wait for the venue's verdict: the
    // restored stream holds Reconnected back until it comes, and a refusal
    // closes it again.
    user_stream.restore(clock(), events, [this] { return open_user_stream(false); });
    // The venue refuses a request whose time is far from its own: the
    // subscriptions are sent again with the time of the reconnect.
    market_stream.restore(ws_connector.get(), public_endpoint(), clock(), events, [this] {
        std::vector<std::string> texts;
        const std::int64_t seconds = now_seconds();
        for (const auto& [channel, payload] : public_subscriptions) {
            if (Result<std::string> text = gate::dump_json(subscribe_message(seconds, channel, payload)))
                texts.push_back(std::move(text).value());
        }
        return texts;
    });
}

}  // namespace olvane
