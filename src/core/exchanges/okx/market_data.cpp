// Public market data: ticker, candles and order-book snapshot.
#include <algorithm>
#include <string>
#include <utility>

#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/records.hpp"
#include "core/exchanges/okx/venue.hpp"

namespace olvane {

namespace {

// The venue spells hour, day and week bars in capitals; every other
// interval goes as written, for the venue to accept or refuse.
std::string bar_of(const std::string& interval) {
    // A table rather than blanket upper-casing, because case carries meaning: "1m" is a minute bar
    // and "1M" a month bar, and both must pass through unchanged.
    static constexpr std::pair<std::string_view, std::string_view> kBars[] = {
        {"1h", "1H"}, {"2h", "2H"}, {"4h", "4H"}, {"6h", "6H"}, {"12h", "12H"}, {"1d", "1D"}, {"1w", "1W"}};
    // The match is exact, so "4h" becomes "4H", while "15m" or an already capitalised "4H" falls
    // through to the final return.
    for (const auto& [ours, theirs] : kBars)
        if (interval == ours) return std::string(theirs);
    return interval;
}

// Reads the first two texts as price and quantity and ignores whatever follows: {"100.5", "2",
// "0", "4"} gives price 100.5 and quantity 2. A level with a bad price and no quantity fails on
// the price, since that is parsed first.
Result<BookLevel> parse_level(const std::vector<std::string>& level) {
    if (level.empty()) return ExchangeError::deserialization("level price missing");
    OLV_TRY(Decimal price, kit::parse_decimal(level[0]));
    if (level.size() < 2) return ExchangeError::deserialization("level quantity missing");
    OLV_TRY(Decimal quantity, kit::parse_decimal(level[1]));
    return kit::checked_book_level(BookLevel{price, quantity});
}

Result<std::vector<BookLevel>> parse_levels(const std::vector<std::vector<std::string>>& levels) {
    return kit::collect_each(levels, parse_level);
}

}  // namespace

Result<Ticker> OkxClient::ticker(const Symbol& market) {
    OLV_TRY(nlohmann::json data, public_get(okx::kTicker, kit::encode_query({{"instId", inst_id(market)}})));
    OLV_TRY(std::vector<okx::RawTicker> raws, okx::read_tickers(data));
    // An empty list is a well-formed reply without a ticker, so it is reported as not found rather
    // than as a decoding error; the check also guards the front() below.
    if (raws.empty()) return ExchangeError::not_found("no ticker for " + market.to_string());
    const okx::RawTicker& raw = raws.front();
    return kit::ticker_from_texts(market, {raw.last, raw.bidPx, raw.askPx, raw.vol24h, "vol24h"},
                                  kit::i64_or_zero(raw.ts));
}

namespace okx {

// Keeps the rows in the order they arrive and leaves reversing to fetch_klines. One unreadable row
// fails the whole list, so a caller never gets a series with a silent gap.
Result<std::vector<Candle>> candles_from_data(const nlohmann::json& data) {
    OLV_TRY(auto rows, read_text_rows(data));
    std::vector<Candle> candles;
    candles.reserve(rows.size());
    for (const auto& row : rows) {
        OLV_TRY(Candle c, kit::candle_from_row(row, "ts"));
        candles.push_back(c);
    }
    return candles;
}

Result<OrderBookSnapshot> book_from_data(const nlohmann::json& data, const Symbol& market) {
    OLV_TRY(std::vector<RawDepth> raws, read_depths(data));
    if (raws.empty()) return ExchangeError::not_found("no book for " + market.to_string());
    const RawDepth& raw = raws.front();
    OrderBookSnapshot book;
    book.symbol = market;
    OLV_TRY(book.bids, parse_levels(raw.bids));
    OLV_TRY(book.asks, parse_levels(raw.asks));
    // The record's ts fills both fields: a ts of "1700000000123" gives an update id and a
    // timestamp of 1700000000123. The id is therefore a time in milliseconds, not a count that
    // rises by one per update.
    book.last_update_id = kit::u64_or_zero(raw.ts);
    book.timestamp = kit::i64_or_zero(raw.ts);
    return book;
}

}  // namespace okx

Result<std::vector<Candle>> OkxClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                    std::uint32_t limit) {
    // Two ways of reading the reply are handed over: a scan of the raw body, and the envelope
    // check followed by candles_from_data. Both have to yield the same order, because the reversal
    // below is applied to either result; rows stamped 300, 200, 100 come out as 100, 200, 300.
    OLV_TRY(std::vector<Candle> candles,
            exchange_read({HttpMethod::Get, std::string(okx::kCandles),
                           kit::encode_query({{"instId", inst_id(market)},
                                              {"bar", bar_of(interval)},
                                              {"limit", std::to_string(limit)}}),
                           {}, kit::Auth::Public},
                          okx::scan_candle_reply, okx::envelope_data, okx::candles_from_data));
    // The venue lists the newest candle first.
    std::reverse(candles.begin(), candles.end());
    return candles;
}

Result<OrderBookSnapshot> OkxClient::order_book(const Symbol& market, std::uint32_t depth) {
    // The scanner sees only the body and is not told the market, so the symbol is filled in here.
    // An empty result is passed on untouched, and the document path sets the symbol itself in
    // book_from_data.
    const auto scan = [&](std::string_view body) {
        std::optional<OrderBookSnapshot> book = okx::scan_book_reply(body);
        if (book) book->symbol = market;
        return book;
    };
    return exchange_read({HttpMethod::Get, std::string(okx::kBooks),
                          kit::encode_query({{"instId", inst_id(market)}, {"sz", std::to_string(depth)}}), {},
                          kit::Auth::Public},
                         scan, okx::envelope_data,
                         [&](const nlohmann::json& data) { return okx::book_from_data(data, market); });
}

}  // namespace olvane
