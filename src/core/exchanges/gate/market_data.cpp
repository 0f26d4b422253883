// Public market data: ticker, candles and order-book snapshot.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

namespace {

// The market's query pair: [currency_pair | contract]=BTC_USDT.
kit::ParamList market_param(const Symbol& market, MarketKind kind) {
    return {{std::string(gate::kMarketKey.of(kind)), gate::pair_text(market)}};
}

Result<std::vector<Candle>> spot_candles(const nlohmann::json& rows) {
    if (!rows.is_array()) return kit::invalid_type(rows, "a sequence");
    for (const auto& row : rows) {
        if (!row.is_array()) return kit::invalid_type(row, "a sequence");
        for (const auto& e : row)
            if (!e.is_string()) return kit::invalid_type(e, "a string");
    }
    std::vector<Candle> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        OLV_TRY(Candle c, gate::candle_from_row(row));
        out.push_back(c);
    }
    return out;
}

}  // namespace

Result<Ticker> GateClient::ticker(const Symbol& market) {
    OLV_TRY(kit::Document reply,
            public_call(gate::kTickers.of(market_kind), kit::encode_query(market_param(market, market_kind))));
    Ticker ticker;
    ticker.symbol = market;
    const auto none = [&market] { return ExchangeError::not_found("no ticker for " + market.to_string()); };
    if (!futures()) {
        OLV_TRY(std::vector<gate::RawTicker> rows, gate::read_tickers(reply));
        if (rows.empty()) return none();
        const gate::RawTicker& raw = rows.front();
        OLV_TRY(ticker.last, kit::parse_decimal(raw.last));
        OLV_TRY(ticker.bid, kit::parse_decimal(raw.highest_bid));
        OLV_TRY(ticker.ask, kit::parse_decimal(raw.lowest_ask));
        OLV_TRY(ticker.volume, kit::parse_quantity(raw.base_volume, "base_volume"));
        return ticker;
    }
    OLV_TRY(std::vector<gate::RawFuturesTicker> rows, gate::read_futures_tickers(reply));
    if (rows.empty()) return none();
    // The best bid and ask come from the top of the book.
    OLV_TRY(OrderBookSnapshot top, order_book(market, 1));
    OLV_TRY(ticker.last, kit::parse_decimal(rows.front().last));
    if (!top.bids.empty()) ticker.bid = top.bids.front().price;
    if (!top.asks.empty()) ticker.ask = top.asks.front().price;
    OLV_TRY(ticker.volume, kit::parse_quantity(rows.front().volume_24h_base, "volume_24h_base"));
    return ticker;
}

Result<std::vector<Candle>> GateClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                     std::uint32_t limit) {
    kit::ParamList params = market_param(market, market_kind);
    params.emplace_back("interval", interval == "1w" ? "7d" : interval);
    params.emplace_back("limit", std::to_string(limit));
    OLV_TRY(kit::Document reply, public_call(gate::kCandles.of(market_kind), kit::encode_query(params)));
    if (!futures()) return spot_candles(reply.root());
    OLV_TRY(std::vector<gate::RawFuturesCandle> rows, gate::read_futures_candles(reply));
    std::vector<Candle> out;
    out.reserve(rows.size());
    for (const auto& raw : rows) {
        OLV_TRY(Candle c, gate::futures_candle_from_raw(raw));
        out.push_back(c);
    }
    return out;
}

Result<OrderBookSnapshot> GateClient::order_book(const Symbol& market, std::uint32_t depth) {
    kit::ParamList params = market_param(market, market_kind);
    params.emplace_back("limit", std::to_string(depth));
    // Without it the venue sends no update id, only the times of the book.
    params.emplace_back("with_id", "true");
    OLV_TRY(kit::Document reply, public_call(gate::kOrderBook.of(market_kind), kit::encode_query(params)));
    OrderBookSnapshot book;
    book.symbol = market;
    if (!futures()) {
        OLV_TRY(gate::RawDepth raw, gate::read_depth(reply));
        book.last_update_id = raw.id;
        OLV_TRY(book.bids, kit::collect_book_levels(raw.bids));
        OLV_TRY(book.asks, kit::collect_book_levels(raw.asks));
        // "update" is when the book last changed, in milliseconds.
        book.timestamp = raw.update > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(raw.update);
        return book;
    }
    OLV_TRY(gate::RawFuturesDepth raw, gate::read_futures_depth(reply));
    const auto levels = [](const std::vector<gate::RawFuturesLevel>& side) -> Result<std::vector<BookLevel>> {
        std::vector<BookLevel> out;
        out.reserve(side.size());
        for (const auto& l : side) {
            OLV_TRY(BookLevel level, gate::futures_level_from_raw(l));
            out.push_back(std::move(level));
        }
        return out;
    };
    book.last_update_id = raw.id;
    OLV_TRY(book.bids, levels(raw.bids));
    OLV_TRY(book.asks, levels(raw.asks));
    return book;
}

}  // namespace olvane
