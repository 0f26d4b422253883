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
#include "core/exchanges/kit/values.hpp"

namespace olvane {

namespace binance {

namespace {

Result<std::vector<BookLevel>> book_levels(const std::vector<RawLevel>& levels) {
    std::vector<kit::RawBookLevel> pairs;
    pairs.reserve(levels.size());
    for (const auto& level : levels) pairs.emplace_back(level.price, level.quantity);
    return kit::collect_book_levels(pairs);
}

}  // namespace

Result<double> kline_field(const nlohmann::json& value) {
    if (!value.is_string()) return ExchangeError::deserialization("kline field not a string");
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty())
        return ExchangeError::deserialization("kline field not a number: cannot parse float from empty string");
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

Result<Candle> parse_kline(const nlohmann::json& row) {
    if (row.size() < 6) return ExchangeError::deserialization("kline row too short");
    const std::optional<std::int64_t> open_time = kit::as_i64(row[0]);
    if (!open_time) return ExchangeError::deserialization("kline open time not an integer");
    double fields[5] = {};
    for (std::size_t i = 0; i < 5; ++i) {
        OLV_TRY(fields[i], kline_field(row[i + 1]));
    }
    auto candle = Candle::create({.open = fields[0],
                                  .high = fields[1],
                                  .low = fields[2],
                                  .close = fields[3],
                                  .volume = fields[4],
                                  .timestamp = *open_time});
    if (!candle) return ExchangeError::deserialization(candle.error().to_string());
    return std::move(candle).value();
}

}  // namespace binance

Result<Ticker> BinanceClient::ticker(const Symbol& market) {
    const std::string query = kit::encode_query({{"symbol", binance::market_id(market)}});
    binance::RawTicker raw;
    if (!futures()) {
        OLV_TRY(kit::Document reply, public_call(binance::kTicker.spot, query));
        OLV_TRY(raw, binance::read_raw_ticker(reply));
    } else {
        // Futures splits the ticker: last and volume from the day ticker, the
        // best bid and ask from the book ticker.
        OLV_TRY(kit::Document day_reply, public_call(binance::kTicker.futures, query));
        OLV_TRY(binance::RawFuturesTicker day, binance::read_raw_futures_ticker(day_reply));
        OLV_TRY(kit::Document book_reply, public_call(binance::kFuturesBookTicker, query));
        OLV_TRY(binance::RawBookTicker book, binance::read_raw_book_ticker(book_reply));
        raw = binance::RawTicker{std::move(day.lastPrice), std::move(book.bidPrice), std::move(book.askPrice),
                                 std::move(day.volume), day.closeTime};
    }
    Ticker ticker;
    ticker.symbol = market;
    OLV_TRY(ticker.last, kit::parse_decimal(raw.lastPrice));
    OLV_TRY(ticker.bid, kit::parse_decimal(raw.bidPrice));
    OLV_TRY(ticker.ask, kit::parse_decimal(raw.askPrice));
    OLV_TRY(ticker.volume, kit::parse_quantity(raw.volume, "volume"));
    ticker.timestamp = raw.closeTime;
    return ticker;
}

Result<std::vector<Candle>> BinanceClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                        std::uint32_t limit) {
    OLV_TRY(kit::Document reply,
            public_call(binance::kKlines.of(futures()),
                        kit::encode_query({{"symbol", binance::market_id(market)},
                                           {"interval", interval},
                                           {"limit", std::to_string(limit)}})));
    const nlohmann::json& value = reply.root();
    if (!value.is_array()) return ExchangeError::deserialization("klines reply is not an array");
    for (const auto& row : value) {
        if (!row.is_array()) return ExchangeError::deserialization("kline row is not an array");
    }
    std::vector<Candle> candles;
    candles.reserve(value.size());
    for (const auto& row : value) {
        OLV_TRY(Candle candle, binance::parse_kline(row));
        candles.push_back(candle);
    }
    return candles;
}

Result<OrderBookSnapshot> BinanceClient::order_book(const Symbol& market, std::uint32_t depth) {
    OLV_TRY(kit::Document reply,
            public_call(binance::kDepth.of(futures()),
                        kit::encode_query({{"symbol", binance::market_id(market)}, {"limit", std::to_string(depth)}})));
    OLV_TRY(binance::RawDepth raw, binance::read_raw_depth(reply));
    OrderBookSnapshot book;
    book.symbol = market;
    book.last_update_id = raw.lastUpdateId;
    OLV_TRY(book.bids, binance::book_levels(raw.bids));
    OLV_TRY(book.asks, binance::book_levels(raw.asks));
    book.timestamp = raw.T;
    return book;
}

}  // namespace olvane
