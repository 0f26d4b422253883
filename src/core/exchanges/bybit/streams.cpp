// The public streams: subscribe texts, the keep-alive every connection sends,
// draining the public and private streams into events, and restoring both
// after a drop.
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

namespace olvane {

namespace bybit {

WsOptions keepalive_options() { return kit::keepalive_options(kPing, kPingInterval); }

}  // namespace bybit

namespace {

kit::EndpointFn endpoint_of(std::string_view url) {
    return kit::fixed_endpoint(std::string(url), bybit::keepalive_options());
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
