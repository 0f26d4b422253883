// Market streams of the Binance client: SUBSCRIBE messages, draining of the
// market and user-data streams into events, and keeping both alive.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/stream_decode.hpp"
#include "core/text.hpp"

namespace olvane {

kit::EndpointFn BinanceClient::stream_endpoint() const {
    return kit::fixed_endpoint(stream_url());
}

Status BinanceClient::subscribe(const Symbol& market, std::string_view channel) {
    OLV_CHECK(ensure_routed());
    const kit::EndpointFn endpoint = stream_endpoint();
    OLV_CHECK(market_stream.open(ws_connector.get(), endpoint));
    const std::string id = binance::market_id(market);
    ++subscribe_id;
    // Members in the order the venue documents: method, params, id.
    std::string text;
    try {
        text = "{\"method\":\"SUBSCRIBE\",\"params\":" +
               nlohmann::json::array({ascii_lower(id) + "@" + std::string(channel)}).dump() +
               ",\"id\":" + std::to_string(subscribe_id) + "}";
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    }
    return market_stream.subscribe(ws_connector.get(), endpoint, std::move(text), id, market);
}

void BinanceClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& symbols = market_stream.symbols();
    kit::LastMarket last_market;
    const kit::FrameDecoder decode = [&](std::string_view frame, std::vector<Event>& out) {
        // What does not read adds nothing.
        (void)binance::decode_stream_message_into(frame, symbols, &algo_ids, out, last_market);
    };
    market_stream.drain(decode, events);
    user_stream.drain(decode, events);
    // A failure is tried again after the back-off; until a new stream opens,
    // the Disconnected event without a Reconnected one is what tells it so.
    user_stream.restore(clock(), events, [this] { return subscribe_user_data(); });
    market_stream.restore(ws_connector.get(), stream_endpoint(), clock(), events);
}

Status BinanceClient::subscribe_trades(const Symbol& market) { return subscribe(market, binance::kTradeChannel); }
Status BinanceClient::subscribe_book(const Symbol& market) { return subscribe(market, binance::kBookChannel); }
Status BinanceClient::subscribe_ticker(const Symbol& market) { return subscribe(market, binance::kTickerChannel); }

}  // namespace olvane
