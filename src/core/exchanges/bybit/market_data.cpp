// Public market data over REST: ticker, candles and order-book snapshot.
#include <algorithm>
#include <string>
#include <utility>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

namespace {

std::string venue_interval(const std::string& interval) {
    for (const auto& [caller, venue] : bybit::kIntervals)
        if (caller == interval) return std::string(venue);
    return interval;
}

Result<std::vector<BookLevel>> book_levels(const std::vector<bybit::RawLevel>& levels) {
    std::vector<kit::RawBookLevel> pairs;
    pairs.reserve(levels.size());
    for (const auto& level : levels) pairs.emplace_back(level.price, level.quantity);
    return kit::collect_book_levels(pairs);
}

}  // namespace

Result<Ticker> BybitClient::ticker(const Symbol& market) {
    OLV_TRY(kit::Document reply, public_call(bybit::kTickers, kit::encode_query({{"category", std::string(category())},
                                                                                {"symbol", bybit::market_id(market)}})));
    OLV_TRY(bybit::TickerList tickers_list, bybit::read_ticker_list(bybit::result_of(reply), {&reply, true}));
    if (tickers_list.list.empty()) return ExchangeError::not_found("no ticker for " + market.to_string());
    const bybit::RawTicker& raw = tickers_list.list.front();
    Ticker t;
    t.symbol = market;
    OLV_TRY(t.last, kit::parse_decimal(raw.lastPrice));
    OLV_TRY(t.bid, kit::parse_decimal(raw.bid1Price));
    OLV_TRY(t.ask, kit::parse_decimal(raw.ask1Price));
    OLV_TRY(t.volume, kit::parse_quantity(raw.volume24h, "volume24h"));
    return t;
}

Result<std::vector<Candle>> BybitClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                      std::uint32_t limit) {
    OLV_TRY(kit::Document reply,
            public_call(bybit::kKline, kit::encode_query({{"category", std::string(category())},
                                                          {"symbol", bybit::market_id(market)},
                                                          {"interval", venue_interval(interval)},
                                                          {"limit", std::to_string(limit)}})));
    OLV_TRY(bybit::KlineList rows, bybit::read_kline_list(bybit::result_of(reply), {&reply, true}));
    std::vector<Candle> candles;
    candles.reserve(rows.list.size());
    for (const auto& row : rows.list) {
        OLV_TRY(Candle candle, kit::candle_from_row(row, "start"));
        candles.push_back(candle);
    }
    // The venue lists the newest candle first.
    std::reverse(candles.begin(), candles.end());
    return candles;
}

Result<OrderBookSnapshot> BybitClient::order_book(const Symbol& market, std::uint32_t depth) {
    OLV_TRY(kit::Document reply,
            public_call(bybit::kOrderbook, kit::encode_query({{"category", std::string(category())},
                                                              {"symbol", bybit::market_id(market)},
                                                              {"limit", std::to_string(depth)}})));
    OLV_TRY(bybit::RawDepth raw, bybit::read_depth(bybit::result_of(reply), {&reply, true}));
    OrderBookSnapshot book;
    book.symbol = market;
    book.last_update_id = raw.u;
    OLV_TRY(book.bids, book_levels(raw.b));
    OLV_TRY(book.asks, book_levels(raw.a));
    book.timestamp = raw.ts;
    return book;
}

}  // namespace olvane
