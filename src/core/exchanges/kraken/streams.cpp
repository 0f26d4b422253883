// Public streams: subscriptions on the spot v2 and futures v1 connections,
// and the poll that drains the public and private connections and restores
// them.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/stream_decode.hpp"
#include "core/text.hpp"

namespace olvane {

kit::EndpointFn KrakenClient::stream_endpoint() const {
    return [url = std::string(hosts().stream), options = ws_options()]() -> Result<kit::StreamEndpoint> {
        return kit::StreamEndpoint{url, options};
    };
}

Status KrakenClient::subscribe(const Symbol& market, std::string_view channel) {
    OLV_CHECK(ensure_routed());
    std::string id;
    std::string text;
    try {
        // Members in the order the venue documents them.
        if (!futures()) {
            id = kraken::ws_market(market);
            text = R"({"method":"subscribe","params":{"channel":")" + std::string(channel) + R"(","symbol":)" +
                   nlohmann::json::array({id}).dump();
            // Without it the venue replays its last 50 trades on every
            // subscription, and so on every replay after a reconnect.
            if (channel == kraken::kTradeChannel) text += R"(,"snapshot":false)";
            text += "}}";
        } else {
            id = kraken::futures_symbol(market);
            text = R"({"event":"subscribe","feed":")" + std::string(channel) + R"(","product_ids":)" +
                   nlohmann::json::array({id}).dump() + "}";
        }
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    }
    return market_stream.subscribe(ws_connector.get(), stream_endpoint(), std::move(text), id, market,
                                   kit::MarketStream::Store::Unique);
}

Status KrakenClient::subscribe_trades(const Symbol& market) { return subscribe(market, kraken::kTradeChannel); }
Status KrakenClient::subscribe_book(const Symbol& market) { return subscribe(market, kraken::kBookChannel); }
Status KrakenClient::subscribe_ticker(const Symbol& market) { return subscribe(market, kraken::kTickerChannel); }

void KrakenClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& products = market_stream.symbols();
    kit::LastMarket last_market;
    const kit::FrameDecoder decode_public = [&](std::string_view frame, std::vector<Event>& out) {
        if (!futures() && kraken::decode_hot_frame(frame, out, last_market)) return;
        kraken::append_decoded(kraken::decode_ws(frame, products, &known_orders), out);
    };
    const kit::FrameDecoder decode_private = [&](std::string_view frame, std::vector<Event>& out) {
        kraken::append_decoded(futures() ? kraken::decode_futures_private(frame, known_orders)
                                         : kraken::decode_ws(frame, products, &known_orders),
                               out);
    };
    market_stream.drain(decode_public, events);
    user_stream.drain(decode_private, events);
    // A failed resubscription is tried again after the back-off; until one
    // opens, the Disconnected without a Reconnected tells the caller.
    user_stream.restore(clock(), events, [this] { return subscribe_user_data(); });
    market_stream.restore(ws_connector.get(), stream_endpoint(), clock(), events);
}

}  // namespace olvane
