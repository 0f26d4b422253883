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

constexpr std::int64_t kNanosPerMilli = 1000000;

// The candle or granularity text of `interval`; a text the table lacks goes
// out unchanged (percent-encoded), for the venue to answer.
std::string interval_text(std::string_view interval, bool futures) {
    for (const Interval& row : kIntervals) {
        if (row.text != interval) continue;
        const std::string_view mapped = futures ? row.futures : row.spot;
        if (!mapped.empty()) return std::string(mapped);
    }
    return std::string(interval);
}

Result<double> row_number(std::string_view text) {
    const Result<double> value = kit::parse_f64_text(text);
    if (!value) return ExchangeError::deserialization("kline field not a number: " + quoted(text));
    return value.value();
}

Result<std::int64_t> row_time(std::string_view text) {
    const Result<std::int64_t> value = kit::parse_i64_text(text);
    if (!value) return ExchangeError::deserialization("kline time not an integer: " + quoted(text));
    return value.value();
}

Result<Candle> make_candle(const CandleFields& fields) {
    Result<Candle, MarketDataError> candle = Candle::create(fields);
    if (!candle) return ExchangeError::deserialization(candle.error().to_string());
    return candle.value();
}

// Spot row: [time (seconds), open, close, high, low, volume, turnover], all texts.
Result<Candle> spot_candle(const json& row) {
    if (!row.is_array()) return kit::invalid_type(row, "a sequence");
    for (const json& e : row)
        if (!e.is_string()) return kit::invalid_type(e, "a string");
    if (row.size() < 6) return ExchangeError::deserialization("kline row too short");
    const auto text = [&](std::size_t i) -> std::string_view { return row[i].get_ref<const std::string&>(); };
    CandleFields f;
    OLV_TRY(f.timestamp, row_time(text(0)));
    OLV_TRY(f.open, row_number(text(1)));
    OLV_TRY(f.high, row_number(text(3)));
    OLV_TRY(f.low, row_number(text(4)));
    OLV_TRY(f.close, row_number(text(2)));
    OLV_TRY(f.volume, row_number(text(5)));
    return make_candle(f);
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
    return make_candle({values[0], values[1], values[2], values[3], values[4], *time});
}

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
    const std::string id = futures() ? contract_id(market) : rest_market_id(market);
    OLV_TRY(kit::Document reply,
            public_call(HttpMethod::Get, kTicker.of(futures()), "symbol=" + kit::percent_encode(id)));
    Ticker t;
    t.symbol = market;
    if (futures()) {
        // The futures ticker is the best quote and the last trade; it carries
        // no 24-hour volume.
        OLV_TRY(RawFuturesTicker raw, read_futures_ticker(reply));
        t.last = raw.price;
        t.bid = raw.bestBidPrice;
        t.ask = raw.bestAskPrice;
        t.timestamp = raw.ts / kNanosPerMilli;
        return t;
    }
    OLV_TRY(RawStats raw, read_stats(reply));
    OLV_TRY(t.last, kit::parse_decimal(raw.last));
    OLV_TRY(t.bid, kit::parse_decimal(raw.buy));
    OLV_TRY(t.ask, kit::parse_decimal(raw.sell));
    OLV_TRY(t.volume, kit::parse_quantity(raw.vol, "vol"));
    t.timestamp = raw.time;
    return t;
}

// The venue sends its fixed page of candles; `limit` is not sent.
Result<std::vector<Candle>> KucoinClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                       std::uint32_t) {
    using namespace kucoin;
    const bool fut = futures();
    const kit::ParamList params{{"symbol", fut ? contract_id(market) : rest_market_id(market)},
                                {fut ? "granularity" : "type", interval_text(interval, fut)}};
    OLV_TRY(kit::Document reply, public_call(HttpMethod::Get, kCandles.of(fut), kit::encode_query(params)));
    const nlohmann::json& rows = data_of(reply);
    if (!rows.is_array()) return kit::invalid_type(rows, "a sequence");
    std::vector<Candle> out;
    out.reserve(rows.size());
    for (const nlohmann::json& row : rows) {
        OLV_TRY(Candle c, fut ? futures_candle(row) : spot_candle(row));
        out.push_back(c);
    }
    if (fut) {
        // Oldest first, whichever order the venue used.
        std::stable_sort(out.begin(), out.end(),
                         [](const Candle& a, const Candle& b) { return a.timestamp() < b.timestamp(); });
    } else {
        // Spot candles come newest first.
        std::reverse(out.begin(), out.end());
    }
    return out;
}

// Always the 20-level book; `depth` is not sent.
Result<OrderBookSnapshot> KucoinClient::order_book(const Symbol& market, std::uint32_t) {
    using namespace kucoin;
    const std::string id = futures() ? contract_id(market) : rest_market_id(market);
    OLV_TRY(kit::Document reply,
            public_call(HttpMethod::Get, kBook.of(futures()), "symbol=" + kit::percent_encode(id)));
    OrderBookSnapshot book;
    book.symbol = market;
    if (futures()) {
        OLV_TRY(RawFuturesDepth raw, read_futures_depth(reply));
        book.last_update_id = raw.sequence;
        book.bids = number_levels(raw.bids);
        book.asks = number_levels(raw.asks);
        book.timestamp = raw.ts / kNanosPerMilli;
        return book;
    }
    OLV_TRY(RawDepth raw, read_depth(reply));
    book.last_update_id = sequence_number(raw.sequence);
    OLV_TRY(book.bids, text_levels(raw.bids));
    OLV_TRY(book.asks, text_levels(raw.asks));
    book.timestamp = raw.time;
    return book;
}

}  // namespace olvane
