// Public market data: 24-hour ticker, candles and order-book snapshot.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

namespace binance {

Result<OrderBookSnapshot> depth_from_document(const kit::Document& reply) {
    OLV_TRY(RawDepth raw, read_raw_depth(reply));
    return kit::text_book(raw.lastUpdateId, raw.bids, raw.asks, raw.T);
}

Result<std::vector<Candle>> klines_from_document(const kit::Document& reply) {
    const nlohmann::json& value = reply.root();
    if (!value.is_array()) return ExchangeError::deserialization("klines reply is not an array");
    for (const auto& row : value) {
        // Rows are checked here because parse_kline tests only the size and then indexes by
        // number: an object with six members would pass that test, and nlohmann::json throws when
        // an object is indexed that way.
        if (!row.is_array()) return ExchangeError::deserialization("kline row is not an array");
    }
    return kit::collect_each(value, parse_kline);
}

Result<Candle> parse_kline(const nlohmann::json& row) {
    // Guards the indexes 0 to 5 read below, since reading past the end of a const JSON array is
    // undefined. Further elements of a longer row are ignored.
    if (row.size() < 6) return ExchangeError::deserialization("kline row too short");
    // The open time is a JSON integer, the five figures are texts.
    const std::optional<std::int64_t> open_time = kit::as_i64(row[0]);
    if (!open_time) return ExchangeError::deserialization("kline open time not an integer");
    // The open time is turned back into text so that candle_from_row gets one uniform list of six:
    // 1700000000000 followed by five strings becomes six strings in the same order.
    std::vector<std::string> texts{std::to_string(*open_time)};
    for (std::size_t i = 1; i < 6; ++i) {
        // The type is tested first because get would throw on anything but a string; a figure sent
        // as a bare number such as 1.5 is therefore returned as a deserialization error.
        if (!row[i].is_string()) return ExchangeError::deserialization("kline field not a string");
        texts.push_back(row[i].get<std::string>());
    }
    return kit::candle_from_row(texts, "open time");
}

}  // namespace binance

Result<Ticker> BinanceClient::ticker(const Symbol& market) {
    const std::string query = kit::encode_query({{"symbol", binance::market_id(market)}});
    binance::RawTicker raw;
    // Both branches fill the same raw record, so the conversion at the end is shared. Spot needs
    // one request, futures two.
    if (!futures()) {
        OLV_TRY(kit::Document reply, public_call(binance::kTicker.spot, query));
        OLV_TRY(raw, binance::read_raw_ticker(reply));
    } else {
        // Futures splits the ticker: last and volume from the day ticker, the
        // best bid and ask from the book ticker.
        OLV_TRY(kit::Document day_reply, public_call(binance::kTicker.futures, query));
        OLV_TRY(binance::RawFuturesTicker day, binance::read_raw_futures_ticker(day_reply));
        // This second request is part of the result: if it fails, the whole ticker fails, even
        // though the day ticker was already read.
        OLV_TRY(kit::Document book_reply, public_call(binance::kFuturesBookTicker, query));
        OLV_TRY(binance::RawBookTicker book, binance::read_raw_book_ticker(book_reply));
        // The two replies come from separate requests, so last price and best bid and ask can
        // belong to slightly different moments. The time kept is the day ticker's closeTime.
        raw = binance::RawTicker{std::move(day.lastPrice), std::move(book.bidPrice), std::move(book.askPrice),
                                 std::move(day.volume), day.closeTime};
    }
    return kit::ticker_from_texts(market, {raw.lastPrice, raw.bidPrice, raw.askPrice, raw.volume, "volume"},
                                  raw.closeTime);
}

Result<std::vector<Candle>> BinanceClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                        std::uint32_t limit) {
    // The path follows the market kind of this client, while interval and limit go out as given,
    // without a range check here. Both readers are passed to call_read, one scanning and one
    // working on a parsed document.
    return call_read({HttpMethod::Get, std::string(binance::kKlines.of(market_kind)),
                      kit::encode_query({{"symbol", binance::market_id(market)},
                                         {"interval", interval},
                                         {"limit", std::to_string(limit)}}),
                      {}, kit::Auth::Public},
                     binance::scan_klines, binance::klines_from_document);
}

Result<OrderBookSnapshot> BinanceClient::order_book(const Symbol& market, std::uint32_t depth) {
    OLV_TRY(OrderBookSnapshot book,
            call_read({HttpMethod::Get, std::string(binance::kDepth.of(market_kind)),
                       kit::encode_query({{"symbol", binance::market_id(market)}, {"limit", std::to_string(depth)}}),
                       {}, kit::Auth::Public},
                      binance::scan_depth, binance::depth_from_document));
    // The readers are not given the market, so the book gets its symbol here, and only after a
    // successful read.
    book.symbol = market;
    return book;
}

}  // namespace olvane
