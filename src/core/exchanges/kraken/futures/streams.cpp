// Kraken Futures public streams: subscriptions on the v1 connection, and the
// poll that drains the public and private connections and restores them.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kraken/futures/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/stream_decode.hpp"

namespace olvane {

Status KrakenFuturesClient::subscribe(const Symbol& market, std::string_view channel) {
    OLV_CHECK(ensure_routed());
    const std::string id = kraken::futures_symbol(market);
    std::string text;
    try {
        // Members in the order the venue documents them.
        text = R"({"event":"subscribe","feed":")" + std::string(channel) + R"(","product_ids":)" +
               nlohmann::json::array({id}).dump() + "}";
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    }
    return market_stream.subscribe(ws_connector.get(), kit::fixed_endpoint(std::string(hosts().stream), ws_options()),
                                   std::move(text), id, market, kit::MarketStream::Store::Unique);
}

Status KrakenFuturesClient::subscribe_trades(const Symbol& market) { return subscribe(market, kraken::kTradeChannel); }
Status KrakenFuturesClient::subscribe_book(const Symbol& market) { return subscribe(market, kraken::kBookChannel); }
Status KrakenFuturesClient::subscribe_ticker(const Symbol& market) { return subscribe(market, kraken::kTickerChannel); }

void KrakenFuturesClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& products = market_stream.symbols();
    // The public feeds carry no orders: the order memory is the private feed's.
    const kit::FrameDecoder decode_public = [&](std::string_view frame, std::vector<Event>& out) {
        kraken::append_decoded(kraken::decode_ws(frame, products, nullptr), out);
    };
    const kit::FrameDecoder decode_private = [&](std::string_view frame, std::vector<Event>& out) {
        kraken::append_decoded(kraken::decode_futures_private(frame, known_orders), out);
    };
    market_stream.drain(decode_public, events);
    user_stream.drain(decode_private, events);
    // A failed resubscription is tried again after the back-off; until one
    // opens, the Disconnected without a Reconnected tells the caller.
    user_stream.restore(clock(), events, [this] { return subscribe_user_data(); });
    market_stream.restore(ws_connector.get(), kit::fixed_endpoint(std::string(hosts().stream), ws_options()), clock(), events);
}

}  // namespace olvane
