// Spot public market data: ticker, candles and order-book snapshot.
#include <cstdint>
#include <string>
#include <utility>

#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/spot/client.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

Result<Ticker> GateSpotClient::ticker(const Symbol& market) {
    OLV_TRY(kit::Document reply,
            public_call(gate::kTickers.spot, gate::market_query(gate::kMarketKey.spot, market)));
    OLV_TRY(std::vector<gate::RawTicker> rows, gate::read_tickers(reply));
    // An empty list can still read as a success, so this check must come before front(), which is
    // undefined on an empty vector.
    if (rows.empty()) return gate::no_ticker(market);
    const gate::RawTicker& raw = rows.front();
    Ticker ticker;
    ticker.symbol = market;
    // The first figure that fails to parse ends the call with its error, so a partly filled ticker
    // is never returned.
    OLV_TRY(ticker.last, kit::parse_decimal(raw.last));
    OLV_TRY(ticker.bid, kit::parse_decimal(raw.highest_bid));
    OLV_TRY(ticker.ask, kit::parse_decimal(raw.lowest_ask));
    OLV_TRY(ticker.volume, kit::parse_quantity(raw.base_volume, "base_volume"));
    return ticker;
}

Result<std::vector<Candle>> GateSpotClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                         std::uint32_t limit) {
    // The scanner works on the reply's bytes, and where it declines, the document reader answers
    // instead. Both must yield the same candles, oldest first, so a change to how rows are read
    // belongs in both.
    return call_read({HttpMethod::Get, std::string(gate::kCandles.spot),
                      gate::candle_query(gate::kMarketKey.spot, market, interval, limit), {}, kit::Auth::Public},
                     gate::scan_candle_reply, gate::candles_from_document);
}

Result<OrderBookSnapshot> GateSpotClient::order_book(const Symbol& market, std::uint32_t depth) {
    OLV_TRY(OrderBookSnapshot book,
            call_read({HttpMethod::Get, std::string(gate::kOrderBook.spot),
                       gate::book_query(gate::kMarketKey.spot, market, depth), {}, kit::Auth::Public},
                      gate::scan_book_reply, gate::book_from_document));
    // Neither book reader knows which market was asked for, so the symbol is set here whichever of
    // them answered; without this the snapshot would go out unnamed.
    book.symbol = market;
    return book;
}

}  // namespace olvane
