// Market data over REST: order book, candles and ticker, each one signed GET.
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/coinbase/client.hpp"
#include "core/exchanges/coinbase/records.hpp"
#include "core/exchanges/coinbase/venue.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

// One side of the book, in the order the reply lists it. A side that is missing or not an array
// fails, while an empty array is simply an empty side. The first level that does not read fails
// the whole side, so a caller never gets levels with a gap among them.
Result<std::vector<BookLevel>> side_levels(const json& book, std::string_view key) {
    const json* levels = kit::member(book, key);
    if (levels == nullptr || !levels->is_array()) return ExchangeError::deserialization("missing levels");
    std::vector<BookLevel> out;
    out.reserve(levels->size());
    for (const json& level : *levels) {
        OLV_TRY(BookLevel l, coinbase::book_level(level));
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace

namespace coinbase {

// The reading of the parsed reply, handed to call_read beside coinbase::scan_book_reply; both must
// give the same book for the same reply. The symbol stays unset, since order_book fills it in.
Result<OrderBookSnapshot> book_from_document(const kit::Document& reply) {
    const json* book = kit::member(reply.root(), "pricebook");
    if (book == nullptr) return ExchangeError::deserialization("missing pricebook");
    OrderBookSnapshot out;
    OLV_TRY(out.bids, side_levels(*book, "bids"));
    OLV_TRY(out.asks, side_levels(*book, "asks"));
    out.timestamp = stamp_member(*book, "time");
    return out;
}

// Keeps the reply's own order, as scan_candle_reply does, because fetch_klines reverses the list
// once whichever reader made it.
Result<std::vector<Candle>> candles_from_document(const kit::Document& reply) {
    const json* candles = kit::member(reply.root(), "candles");
    if (candles == nullptr || !candles->is_array()) return ExchangeError::deserialization("missing candles");
    return kit::collect_each(*candles, [](const json& c) { return parse_candle(c); });
}

}  // namespace coinbase

Result<OrderBookSnapshot> CoinbaseClient::order_book(const Symbol& market, std::uint32_t depth) {
    OLV_TRY(OrderBookSnapshot out,
            call_read({HttpMethod::Get, std::string(coinbase::kProductBook),
                       kit::encode_query({{"product_id", coinbase::product_id(market)}, {"limit", std::to_string(depth)}}),
                       {}, kit::Auth::Signed},
                      coinbase::scan_book_reply, coinbase::book_from_document));
    // Neither reader is told the market, so the snapshot gets its symbol only here.
    out.symbol = market;
    return out;
}

Result<std::vector<Candle>> CoinbaseClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                         std::uint32_t limit) {
    const auto granularity = std::find_if(std::begin(coinbase::kGranularities), std::end(coinbase::kGranularities),
                                          [&](const coinbase::Granularity& g) { return g.interval == interval; });
    // Candles of another width than asked for would read as the asked ones.
    if (granularity == std::end(coinbase::kGranularities))
        return ExchangeError::unsupported("Coinbase: candle interval " + quoted(interval) +
                                          " is not offered; use one of " + std::string(coinbase::kIntervalList));
    // The clock counts milliseconds and the venue wants seconds. With the clock at 1700000000000,
    // 100 candles of 300 seconds give end 1700000000 and start 1699970000.
    const std::int64_t end = clock() / 1000;
    // `limit` is widened before the product: 50000 candles of 86400 seconds span 4320000000
    // seconds, more than 32 bits hold.
    const std::int64_t start = end - static_cast<std::int64_t>(limit) * granularity->seconds;
    std::string path(coinbase::kProducts);
    path += kit::percent_encode(coinbase::product_id(market));
    path += "/candles";
    OLV_TRY(std::vector<Candle> out,
            call_read({HttpMethod::Get, std::move(path),
                       kit::encode_query({{"granularity", std::string(granularity->name)},
                                          {"start", std::to_string(start)},
                                          {"end", std::to_string(end)}}),
                       {}, kit::Auth::Signed},
                      coinbase::scan_candle_reply, coinbase::candles_from_document));
    // The venue lists the newest first.
    std::reverse(out.begin(), out.end());
    return out;
}

// The ticker is put together from two places in one reply: the last price and its time from the
// newest trade, bid and ask from the root. One trade is all it reads, hence "limit=1".
Result<Ticker> CoinbaseClient::ticker(const Symbol& market) {
    std::string path(coinbase::kProducts);
    path += kit::percent_encode(coinbase::product_id(market));
    path += "/ticker";
    OLV_TRY(kit::Document reply, get(std::move(path), "limit=1"));
    const json& root = reply.root();
    const json* trades = kit::member(root, "trades");
    // The emptiness test must come before the index, since element 0 of an empty constant array is
    // undefined behaviour.
    const json* last = trades != nullptr && trades->is_array() && !trades->empty() ? &(*trades)[0] : nullptr;
    const json* price = last != nullptr ? kit::member(*last, "price") : nullptr;
    // One check for every way the price can be absent: no trade list, an empty one, or a price
    // that is not text. A market without a trade in the reply thus fails instead of showing a last
    // price of zero.
    if (price == nullptr || !price->is_string()) return ExchangeError::deserialization("missing last price");
    Ticker out;
    out.symbol = market;
    OLV_TRY(out.last, kit::string_decimal_field(*last, "price"));
    OLV_TRY(out.bid, kit::string_decimal_field(root, "best_bid"));
    OLV_TRY(out.ask, kit::string_decimal_field(root, "best_ask"));
    // The time of the last trade, which the last price is (the reply has no
    // time of its own).
    out.timestamp = coinbase::stamp_member(*last, "time");
    return out;
}

}  // namespace olvane
