// Public market data over REST: ticker, candles and the order book.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "core/exchanges/bitget/venue.hpp"

namespace olvane {

namespace {

std::string granularity(std::string_view interval, MarketKind kind) {
    for (const bitget::Granularity& g : bitget::kGranularities)
        if (g.interval == interval) return std::string(g.text.of(kind));
    return std::string(interval);
}

using bitget::in;

}  // namespace

Result<Ticker> BitgetClient::ticker(const Symbol& market) {
    kit::ParamList params{{"symbol", bitget::market_id(market)}};
    if (futures()) params.emplace_back("productType", bitget::kProductType);
    OLV_TRY(kit::Document reply, public_call(bitget::kTicker.of(market_kind), kit::encode_query(params)));
    OLV_TRY(std::vector<bitget::RawTicker> rows, bitget::read_tickers(data_of(reply), in(reply)));
    if (rows.empty()) return ExchangeError::not_found("no ticker for " + market.to_string());
    return bitget::ticker_from_raw(rows.front(), market);
}

Result<std::vector<Candle>> BitgetClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                       std::uint32_t limit) {
    kit::ParamList params{{"symbol", bitget::market_id(market)},
                          {"granularity", granularity(interval, market_kind)},
                          {"limit", std::to_string(limit)}};
    if (futures()) params.emplace_back("productType", bitget::kProductType);
    OLV_TRY(kit::Document reply, public_call(bitget::kCandles.of(market_kind), kit::encode_query(params)));
    const nlohmann::json& rows = data_of(reply);
    if (!rows.is_array()) return kit::invalid_type(rows, "a sequence");
    std::vector<Candle> candles;
    candles.reserve(rows.size());
    for (const nlohmann::json& row : rows) {
        OLV_TRY(Candle candle, bitget::kline_row(row));
        candles.push_back(candle);
    }
    return candles;
}

Result<OrderBookSnapshot> BitgetClient::order_book(const Symbol& market, std::uint32_t depth) {
    kit::ParamList params{{"symbol", bitget::market_id(market)}};
    if (futures()) params.emplace_back("productType", bitget::kProductType);
    params.emplace_back("limit", std::to_string(depth));
    OLV_TRY(kit::Document reply, public_call(bitget::kBook.of(market_kind), kit::encode_query(params)));
    OLV_TRY(bitget::RawDepth raw, bitget::read_depth(data_of(reply), in(reply)));
    OrderBookSnapshot book;
    book.symbol = market;
    book.bids = std::move(raw.bids);
    book.asks = std::move(raw.asks);
    book.last_update_id = bitget::update_id_text(raw.ts);
    book.timestamp = bitget::time_text(raw.ts);
    return book;
}

}  // namespace olvane
