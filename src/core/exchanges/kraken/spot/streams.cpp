// Spot public streams: subscriptions on the v2 connection, and the poll that
// drains the public and private connections and restores them.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/spot/client.hpp"
#include "core/exchanges/kraken/stream_decode.hpp"

namespace olvane {

Status KrakenSpotClient::subscribe(const Symbol& market, std::string_view channel) {
    OLV_CHECK(ensure_routed());
    const std::string id = kraken::ws_market(market);
    std::string text;
    try {
        // Members in the order the venue documents them.
        text = R"({"method":"subscribe","params":{"channel":")" + std::string(channel) + R"(","symbol":)" +
               nlohmann::json::array({id}).dump();
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    }
    // Without it the venue replays its last 50 trades on every subscription,
    // and so on every replay after a reconnect.
    if (channel == kraken::kTradeChannel) text += R"(,"snapshot":false)";
    text += "}}";
    return market_stream.subscribe(ws_connector.get(), kit::fixed_endpoint(std::string(hosts().stream), ws_options()),
                                   std::move(text), id, market, kit::MarketStream::Store::Unique);
}

Status KrakenSpotClient::subscribe_trades(const Symbol& market) { return subscribe(market, kraken::kTradeChannel); }
Status KrakenSpotClient::subscribe_book(const Symbol& market) { return subscribe(market, kraken::kBookChannel); }
Status KrakenSpotClient::subscribe_ticker(const Symbol& market) { return subscribe(market, kraken::kTickerChannel); }

void KrakenSpotClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& products = market_stream.symbols();
    kit::LastMarket last_market;
    const kit::FrameDecoder decode_public = [&](std::string_view frame, std::vector<Event>& out) {
        if (kraken::decode_hot_frame(frame, out, last_market)) return;
        kraken::append_decoded(kraken::decode_ws(frame, products, &known_orders), out);
    };
    const kit::FrameDecoder decode_private = [&](std::string_view frame, std::vector<Event>& out) {
        kraken::append_decoded(kraken::decode_ws(frame, products, &known_orders), out);
    };
    market_stream.drain(decode_public, events);
    user_stream.drain(decode_private, events);
    // A failed resubscription is tried again after the back-off; until one
    // opens, the Disconnected without a Reconnected tells the caller.
    user_stream.restore(clock(), events, [this] { return subscribe_user_data(); });
    market_stream.restore(ws_connector.get(), kit::fixed_endpoint(std::string(hosts().stream), ws_options()), clock(), events);
}

}  // namespace olvane
