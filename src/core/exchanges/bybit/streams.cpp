// The public and private streams: subscribe texts, the private stream's
// auth, draining into events, and restoring both after a drop.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/internal.hpp"
#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/bybit/stream_decode.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/verdicts.hpp"

namespace olvane {

namespace bybit {

WsOptions keepalive_options() {
    WsOptions options;
    options.keepalive = [] { return std::string(kPing); };
    options.keepalive_interval = kPingInterval;
    return options;
}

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

namespace {

kit::EndpointFn endpoint_of(std::string_view url) {
    return [url = std::string(url)]() -> Result<kit::StreamEndpoint> {
        return kit::StreamEndpoint{url, bybit::keepalive_options()};
    };
}

}  // namespace

Status BybitClient::subscribe(const Symbol& market, std::string_view topic) {
    OLV_CHECK(ensure_routed());
    const std::string id = bybit::market_id(market);
    std::optional<std::string> text =
        kit::write_json(nlohmann::ordered_json{{"op", "subscribe"}, {"args", nlohmann::ordered_json::array({std::string(topic) + id})}});
    if (!text) return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    return market_stream.subscribe(ws_connector.get(), endpoint_of(hosts().stream), std::move(*text), id, market,
                                   kit::MarketStream::Store::Unique);
}

Status BybitClient::subscribe_trades(const Symbol& market) { return subscribe(market, bybit::kTradeTopic); }
Status BybitClient::subscribe_book(const Symbol& market) { return subscribe(market, bybit::kBookTopic); }
Status BybitClient::subscribe_ticker(const Symbol& market) { return subscribe(market, bybit::kTickerTopic); }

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

void BybitClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& symbols = market_stream.symbols();
    kit::LastMarket last_market;
    const kit::FrameDecoder decode = [this, &symbols, &last_market](std::string_view frame, std::vector<Event>& out) {
        if (bybit::decode_hot_frame(frame, symbols, out, last_market)) return;
        Result<std::vector<Event>> decoded = bybit::decode_frame_document(frame, symbols, tickers);
        if (!decoded) return;  // a frame that does not read gives nothing
        for (Event& e : decoded.value()) {
            // A conditional order seen on the stream is cancelled and queried
            // in its own book.
            if (const Order* order = std::get_if<Order>(&e); order != nullptr && in_stop_book(order->order_type))
                stop_ids.remember(order->id);
            out.push_back(std::move(e));
        }
    };
    market_stream.drain(decode, events);
    user_stream.drain(decode, events);
    // A poll never waits: a restored stream reads its auth's verdict from the
    // frames of later polls and is Reconnected once the venue accepts it. A
    // refusal, or no verdict in time, is tried again after the back-off;
    // until then the Disconnected event alone tells the caller.
    user_stream.restore(clock(), events, [this] { return open_user_stream(false); });
    market_stream.restore(ws_connector.get(), endpoint_of(hosts().stream), clock(), events);
}

}  // namespace olvane
