// Futures public market data: ticker, candles and order-book snapshot.
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/futures/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

// Built from two requests in turn, the tickers and then the book, so bid and ask may be slightly
// newer than last. If either request fails, the whole ticker fails.
Result<Ticker> GateFuturesClient::ticker(const Symbol& market) {
    OLV_TRY(kit::Document reply,
            public_call(gate::kTickers.futures, gate::market_query(gate::kMarketKey.futures, market)));
    OLV_TRY(std::vector<gate::RawFuturesTicker> rows, gate::read_futures_tickers(reply));
    // Must come before the book request and the reads below, which take rows.front() without
    // checking.
    if (rows.empty()) return gate::no_ticker(market);
    // The best bid and ask come from the top of the book.
    OLV_TRY(OrderBookSnapshot top, order_book(market, 1));
    Ticker ticker;
    ticker.symbol = market;
    OLV_TRY(ticker.last, kit::parse_decimal(rows.front().last));
    // A side with no orders leaves its price as the Ticker was constructed; an empty book is not
    // an error.
    if (!top.bids.empty()) ticker.bid = top.bids.front().price;
    if (!top.asks.empty()) ticker.ask = top.asks.front().price;
    OLV_TRY(ticker.volume, kit::parse_quantity(rows.front().volume_24h_base, "volume_24h_base"));
    return ticker;
}

Result<std::vector<Candle>> GateFuturesClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                            std::uint32_t limit) {
    // Both readers must give the same candles for the same reply, since either may be the one that
    // answers.
    return call_read({HttpMethod::Get, std::string(gate::kCandles.futures),
                      gate::candle_query(gate::kMarketKey.futures, market, interval, limit), {}, kit::Auth::Public},
                     gate::scan_futures_candle_reply, gate::futures_candles_from_document);
}

Result<OrderBookSnapshot> GateFuturesClient::order_book(const Symbol& market, std::uint32_t depth) {
    OLV_TRY(OrderBookSnapshot book,
            call_read({HttpMethod::Get, std::string(gate::kOrderBook.futures),
                       gate::book_query(gate::kMarketKey.futures, market, depth), {}, kit::Auth::Public},
                      gate::scan_futures_book_reply, gate::futures_book_from_document));
    // Neither reader is given the market, so the symbol is filled in here from the one requested.
    book.symbol = market;
    return book;
}

}  // namespace olvane
