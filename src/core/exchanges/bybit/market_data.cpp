// Public market data over REST: ticker, candles and order-book snapshot.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

namespace {

// The intervals callers use are looked up in the table of pairs and turned into the venue's
// spelling. An interval the table does not hold is passed on unchanged, so one already written the
// venue's way goes through and an unknown one is left to the venue to judge.
std::string venue_interval(const std::string& interval) {
    for (const auto& [caller, venue] : bybit::kIntervals)
        if (caller == interval) return std::string(venue);
    return interval;
}

}  // namespace

Result<Ticker> BybitClient::ticker(const Symbol& market) {
    OLV_TRY(kit::Document reply, public_call(bybit::kTickers, kit::encode_query({{"category", std::string(category())},
                                                                                {"symbol", bybit::market_id(market)}})));
    OLV_TRY(bybit::TickerList tickers_list, bybit::read_ticker_list(bybit::result_of(reply), {&reply, true}));
    // front() on an empty list is undefined, so this check has to come before it; the caller sees
    // a market without a ticker as NotFound.
    if (tickers_list.list.empty()) return ExchangeError::not_found("no ticker for " + market.to_string());
    const bybit::RawTicker& raw = tickers_list.list.front();
    // The ticker entry carries no time of its own: the reply's time is when
    // the venue read it.
    OLV_TRY(const std::int64_t time, bybit::reply_time(reply));
    return kit::ticker_from_texts(market, {raw.lastPrice, raw.bid1Price, raw.ask1Price, raw.volume24h, "volume24h"},
                                  time);
}

namespace bybit {

// Reads candles from the parsed reply when scan_kline_reply gives none. The venue lists the newest
// candle first, and both readers must hand them over oldest first.
Result<std::vector<Candle>> klines_from_document(const kit::Document& reply) {
    OLV_TRY(KlineList rows, read_kline_list(result_of(reply), {&reply, true}));
    return kit::candles_newest_first(rows.list, "start");
}

// The parsed-document counterpart of scan_depth_reply. Both leave the symbol unset, since neither
// is told the market.
Result<OrderBookSnapshot> depth_from_document(const kit::Document& reply) {
    OLV_TRY(RawDepth raw, read_depth(result_of(reply), {&reply, true}));
    return kit::text_book(raw.u, raw.b, raw.a, raw.ts);
}

}  // namespace bybit

Result<std::vector<Candle>> BybitClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                      std::uint32_t limit) {
    // Two readers go with the request: the scan works on the raw bytes and gives nothing when it
    // is unsure, and klines_from_document reads the parsed reply with full error texts.
    return call_read({HttpMethod::Get, std::string(bybit::kKline),
                      kit::encode_query({{"category", std::string(category())},
                                         {"symbol", bybit::market_id(market)},
                                         {"interval", venue_interval(interval)},
                                         {"limit", std::to_string(limit)}}),
                      {}, kit::Auth::Public},
                     [](std::string_view body) {
                         std::optional<std::vector<Candle>> candles = bybit::scan_kline_reply(body);
                         // Rows at 300, 200, 100 become 100, 200, 300, the order
                         // klines_from_document returns. Without this the order would depend on
                         // which reader had succeeded.
                         if (candles) std::reverse(candles->begin(), candles->end());
                         return candles;
                     },
                     bybit::klines_from_document);
}

Result<OrderBookSnapshot> BybitClient::order_book(const Symbol& market, std::uint32_t depth) {
    OLV_TRY(OrderBookSnapshot book,
            call_read({HttpMethod::Get, std::string(bybit::kOrderbook),
                       kit::encode_query({{"category", std::string(category())},
                                          {"symbol", bybit::market_id(market)},
                                          {"limit", std::to_string(depth)}}),
                       {}, kit::Auth::Public},
                      bybit::scan_depth_reply, bybit::depth_from_document));
    // Filled in here for both readers, from the caller's own symbol rather than from the reply.
    book.symbol = market;
    return book;
}

}  // namespace olvane
