// Market data over REST: ticker, candles and the 20-level book. Spot and
// futures have their own paths and reply shapes on their own hosts.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/pages.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kucoin/client.hpp"
#include "core/exchanges/kucoin/internal.hpp"
#include "core/exchanges/kucoin/records.hpp"
#include "core/exchanges/kucoin/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace kucoin {

namespace {

using json = nlohmann::json;

// The candle or granularity text of `interval`; a text the table lacks goes
// out unchanged (percent-encoded), for the venue to answer.
std::string interval_text(std::string_view interval, MarketKind kind) {
    for (const Interval& row : kIntervals) {
        if (row.text != interval) continue;
        const std::string_view mapped = row.name.of(kind);
        if (!mapped.empty()) return std::string(mapped);
    }
    return std::string(interval);
}

// The length of `interval` in seconds; 0 when the table does not know it for
// this market.
std::int64_t interval_seconds(std::string_view interval, MarketKind kind) {
    for (const Interval& row : kIntervals) {
        if (row.text == interval) return row.name.of(kind).empty() ? 0 : row.seconds;
    }
    return 0;
}

// Spot row: [time (seconds), open, close, high, low, volume, turnover], all texts.
Result<Candle> spot_candle(const json& row) {
    OLV_TRY(std::vector<std::string> texts, kit::text_row(row));
    // Into the kit's column order: time, open, high, low, close, volume.
    if (texts.size() >= 6) texts = {texts[0], texts[1], texts[3], texts[4], texts[2], texts[5]};
    return kit::candle_from_row(texts, "time", kit::TimeUnit::Seconds);
}

// Futures row: [time (milliseconds), open, high, low, close, volume, ...], all numbers.
Result<Candle> futures_candle(const json& row) {
    if (!row.is_array()) return kit::invalid_type(row, "a sequence");
    if (row.size() < 6) return ExchangeError::deserialization("kline row too short");
    const std::optional<std::int64_t> time = kit::as_i64(row[0]);
    if (!time) return ExchangeError::deserialization("kline time not an integer: " + kit::describe(row[0]));
    double values[5];
    for (std::size_t i = 1; i <= 5; ++i) {
        if (!row[i].is_number()) return ExchangeError::deserialization("kline field not a number: " +
                                                                       kit::describe(row[i]));
        values[i - 1] = row[i].get<double>();
    }
    return kit::make_candle({values[0], values[1], values[2], values[3], values[4], *time},
                            kit::TimeUnit::Milliseconds);
}

}  // namespace

Result<std::vector<Candle>> candles_from_document(const kit::Document& reply, bool futures) {
    const nlohmann::json& rows = data_of(reply);
    if (!rows.is_array()) return kit::invalid_type(rows, "a sequence");
    std::vector<Candle> out;
    out.reserve(rows.size());
    for (const nlohmann::json& row : rows) {
        OLV_TRY(Candle c, futures ? futures_candle(row) : spot_candle(row));
        out.push_back(c);
    }
    return out;
}

namespace {

// "+17" -> 17; anything else that is not plain digits -> 0.
std::uint64_t sequence_number(std::string_view text) {
    const Result<std::uint64_t> value = kit::parse_u64_text(text);
    return value ? value.value() : 0;
}

std::vector<BookLevel> number_levels(const std::vector<RawNumberLevel>& raw) {
    std::vector<BookLevel> out;
    out.reserve(raw.size());
    for (const RawNumberLevel& l : raw) out.push_back(BookLevel{l.price, l.size});
    return out;
}

Result<std::vector<BookLevel>> text_levels(const std::vector<RawLevel>& raw) {
    std::vector<kit::RawBookLevel> pairs;
    pairs.reserve(raw.size());
    for (const RawLevel& l : raw) pairs.emplace_back(l.price, l.size);
    return kit::collect_book_levels(pairs);
}

}  // namespace

}  // namespace kucoin

Result<Ticker> KucoinClient::ticker(const Symbol& market) {
    using namespace kucoin;
    const std::string id = market_id(market);
    OLV_TRY(kit::Document reply,
            public_call(HttpMethod::Get, kTicker.of(market_kind), "symbol=" + kit::percent_encode(id)));
    if (futures()) {
        // The futures ticker is the best quote and the last trade; it carries
        // no 24-hour volume.
        OLV_TRY(RawFuturesTicker raw, read_futures_ticker(reply));
        return Ticker{market, raw.price, raw.bestBidPrice, raw.bestAskPrice, Decimal(), raw.ts / kNanosPerMilli};
    }
    OLV_TRY(RawStats raw, read_stats(reply));
    return kit::ticker_from_texts(market, {raw.last, raw.buy, raw.sell, raw.vol, "vol"}, raw.time);
}

// The newest `limit` candles, oldest first. The venue answers its newest page
// of candles; a longer history is read page by page, each page the window of
// candles that ends where the one before began (an interval the table does
// not know has no length to count back by, so its history is one page).
Result<std::vector<Candle>> KucoinClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                       std::uint32_t limit) {
    using namespace kucoin;
    const CandleQuery& query = kCandleQuery.of(market_kind);
    const std::int64_t page_size = query.page;
    const std::int64_t step = interval_seconds(interval, market_kind) * 1000;  // milliseconds, as candle times are
    // The window's bounds go out as the venue counts times.
    const auto bound = [&query](std::int64_t ms) { return std::to_string(ms / query.bound_unit_ms); };
    std::vector<Candle> newest_first;
    std::optional<std::int64_t> before;  // the time of the oldest candle so far
    OLV_CHECK(kit::follow_pages("KuCoin candles", kit::kMaxListingPages, [&](int) -> Result<kit::More> {
        kit::ParamList params{{"symbol", market_id(market)},
                              {std::string(query.interval_key), interval_text(interval, market_kind)}};
        if (before) {
            params.emplace_back(query.start_key, bound(*before - page_size * step));
            params.emplace_back(query.end_key, bound(*before));
        }
        const auto scan = [&](std::string_view body) {
            return futures() ? scan_futures_candle_reply(body) : scan_spot_candle_reply(body);
        };
        OLV_TRY(std::vector<Candle> rows,
                call_read({HttpMethod::Get, std::string(kCandles.of(market_kind)), kit::encode_query(params), {},
                           kit::Auth::Public},
                          scan, [&](const kit::Document& reply) { return candles_from_document(reply, futures()); }));
        std::vector<Candle> page;
        page.reserve(rows.size());
        for (const Candle& c : rows) {
            // A window's end may repeat the candle the last page began with.
            if (!before || c.timestamp() < *before) page.push_back(c);
        }
        // Newest first, whichever order the venue used.
        std::stable_sort(page.begin(), page.end(),
                         [](const Candle& a, const Candle& b) { return a.timestamp() > b.timestamp(); });
        newest_first.insert(newest_first.end(), page.begin(), page.end());
        if (page.empty() || step <= 0 || newest_first.size() >= limit) return kit::More::No;
        before = newest_first.back().timestamp();
        return kit::More::Yes;
    }));
    if (newest_first.size() > limit) newest_first.erase(newest_first.begin() + limit, newest_first.end());
    return std::vector<Candle>(newest_first.rbegin(), newest_first.rend());
}

// Always the 20-level book; `depth` is not sent.
Result<OrderBookSnapshot> KucoinClient::order_book(const Symbol& market, std::uint32_t) {
    using namespace kucoin;
    const std::string id = market_id(market);
    kit::RestRequest request{HttpMethod::Get, std::string(kBook.of(market_kind)), "symbol=" + kit::percent_encode(id),
                             {}, kit::Auth::Public};
    OLV_TRY(OrderBookSnapshot book, futures() ? call_read(std::move(request), scan_futures_book_reply,
                                                          futures_book_from_document)
                                              : call_read(std::move(request), scan_book_reply, book_from_document));
    book.symbol = market;
    return book;
}

namespace kucoin {

Result<OrderBookSnapshot> futures_book_from_document(const kit::Document& reply) {
    OLV_TRY(RawFuturesDepth raw, read_futures_depth(reply));
    OrderBookSnapshot book;
    book.last_update_id = raw.sequence;
    book.bids = number_levels(raw.bids);
    book.asks = number_levels(raw.asks);
    book.timestamp = raw.ts / kNanosPerMilli;
    return book;
}

Result<OrderBookSnapshot> book_from_document(const kit::Document& reply) {
    OLV_TRY(RawDepth raw, read_depth(reply));
    OrderBookSnapshot book;
    book.last_update_id = sequence_number(raw.sequence);
    OLV_TRY(book.bids, text_levels(raw.bids));
    OLV_TRY(book.asks, text_levels(raw.asks));
    book.timestamp = raw.time;
    return book;
}

}  // namespace kucoin

}  // namespace olvane
