// Public market data: 24-hour ticker, candles and order-book snapshot.
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/mod.hpp"

namespace olvane {

namespace binance {

namespace {

bool futures(MarketKind kind) { return kind == MarketKind::UsdMFutures; }

Result<std::vector<BookLevel>> book_levels(const std::vector<RawLevel>& levels) {
    std::vector<RawBookLevel> pairs;
    pairs.reserve(levels.size());
    for (const auto& level : levels) pairs.emplace_back(level.price, level.quantity);
    return collect_book_levels(pairs);
}

}  // namespace

// A candle price or volume: a JSON string holding a float.
Result<double> binance_kline_field(const nlohmann::json& value) {
    if (!value.is_string()) return ExchangeError::deserialization("kline field not a string");
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty()) return ExchangeError::deserialization("kline field not a number: cannot parse float from empty string");
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes no leading '+'; a single one is allowed before the number.
    if (*first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+') ++first;
    double out = 0;
    const auto [end, ec] = std::from_chars(first, last, out, std::chars_format::general);
    if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return ExchangeError::deserialization("kline field not a number: invalid float literal");
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the parse itself is valid; a
        // magnitude beyond the range reads as infinity, one below as zero,
        // and the candle check refuses what is not finite.
        const bool negative = text.front() == '-';
        bool tiny = false;
        // An exponent below zero means underflow.
        const auto e = text.find_first_of("eE");
        if (e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-') tiny = true;
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return out;
}

Result<Candle> binance_parse_kline(const std::vector<nlohmann::json>& row) {
    if (row.size() < 6) return ExchangeError::deserialization("kline row too short");
    const auto& open_time = row[0];
    std::int64_t timestamp = 0;
    if (open_time.is_number_unsigned()) {
        const auto u = open_time.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return ExchangeError::deserialization("kline open time not an integer");
        timestamp = static_cast<std::int64_t>(u);
    } else if (open_time.is_number_integer()) {
        timestamp = open_time.get<std::int64_t>();
    } else {
        return ExchangeError::deserialization("kline open time not an integer");
    }
    double fields[5] = {};
    for (std::size_t i = 0; i < 5; ++i) {
        OLV_TRY(fields[i], binance_kline_field(row[i + 1]));
    }
    auto candle = Candle::create({.open = fields[0],
                                  .high = fields[1],
                                  .low = fields[2],
                                  .close = fields[3],
                                  .volume = fields[4],
                                  .timestamp = timestamp});
    if (!candle) return ExchangeError::deserialization(candle.error().to_string());
    return std::move(candle).value();
}

}  // namespace binance

Result<Ticker> BinanceClient::binance_ticker(const Symbol& market) const {
    const std::string query = binance::encode_query({{"symbol", binance::market_id(market)}});
    binance::RawTicker raw;
    if (!binance::futures(market_kind)) {
        OLV_TRY(std::string body, binance_public_get("/api/v3/ticker/24hr", query));
        OLV_TRY(raw, binance::read_raw_ticker(body));
    } else {
        // Futures splits the ticker: last and volume from the day ticker, the
        // best bid and ask from the book ticker.
        OLV_TRY(std::string day_body, binance_public_get("/fapi/v1/ticker/24hr", query));
        OLV_TRY(binance::RawFuturesTicker day, binance::read_raw_futures_ticker(day_body));
        OLV_TRY(std::string book_body, binance_public_get("/fapi/v1/ticker/bookTicker", query));
        OLV_TRY(binance::RawBookTicker book, binance::read_raw_book_ticker(book_body));
        raw = binance::RawTicker{std::move(day.lastPrice), std::move(book.bidPrice), std::move(book.askPrice),
                                 std::move(day.volume), day.closeTime};
    }
    Ticker ticker;
    ticker.symbol = market;
    OLV_TRY(ticker.last, parse_decimal(raw.lastPrice));
    OLV_TRY(ticker.bid, parse_decimal(raw.bidPrice));
    OLV_TRY(ticker.ask, parse_decimal(raw.askPrice));
    OLV_TRY(ticker.volume, parse_decimal(raw.volume));
    ticker.timestamp = raw.closeTime;
    return ticker;
}

Result<std::vector<Candle>> BinanceClient::binance_klines(const Symbol& market, const std::string& interval,
                                                          std::uint32_t limit) const {
    const std::string query = binance::encode_query(
        {{"symbol", binance::market_id(market)}, {"interval", interval}, {"limit", std::to_string(limit)}});
    OLV_TRY(std::string body,
            binance_public_get(binance::futures(market_kind) ? "/fapi/v1/klines" : "/api/v3/klines", query));
    OLV_TRY(nlohmann::json value, binance::binance_parse_json_body(body));
    if (!value.is_array()) return ExchangeError::deserialization("klines reply is not an array");
    for (const auto& row : value) {
        if (!row.is_array()) return ExchangeError::deserialization("kline row is not an array");
    }
    std::vector<Candle> candles;
    candles.reserve(value.size());
    for (const auto& row : value) {
        OLV_TRY(Candle candle, binance::binance_parse_kline(row.get<std::vector<nlohmann::json>>()));
        candles.push_back(candle);
    }
    return candles;
}

Result<OrderBookSnapshot> BinanceClient::binance_order_book(const Symbol& market, std::uint32_t depth) const {
    const std::string query =
        binance::encode_query({{"symbol", binance::market_id(market)}, {"limit", std::to_string(depth)}});
    OLV_TRY(std::string body,
            binance_public_get(binance::futures(market_kind) ? "/fapi/v1/depth" : "/api/v3/depth", query));
    OLV_TRY(binance::RawDepth raw, binance::read_raw_depth(body));
    OrderBookSnapshot book;
    book.symbol = market;
    book.last_update_id = raw.lastUpdateId;
    OLV_TRY(book.bids, binance::book_levels(raw.bids));
    OLV_TRY(book.asks, binance::book_levels(raw.asks));
    book.timestamp = raw.T;
    return book;
}

}  // namespace olvane
