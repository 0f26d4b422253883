// USD-M futures positions, leverage, margin type and reduce-only close.
#include <string>
#include <utility>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/mod.hpp"
#include "core/text.hpp"

namespace olvane {

Result<std::vector<Position>> BinanceClient::binance_positions(const std::optional<Symbol>& market) const {
    const std::string query = market ? binance::encode_query({{"symbol", binance::market_id(*market)}}) : "";
    OLV_TRY(std::string body, binance_signed_request(HttpMethod::Get, "/fapi/v2/positionRisk", query));
    OLV_TRY(std::vector<binance::RawPosition> rows, binance::read_raw_positions(body));
    std::vector<Position> out;
    for (const auto& row : rows) {
        OLV_TRY(Decimal amount, parse_decimal(row.positionAmt));
        if (amount.is_zero()) continue;  // a flat row is no position
        Position p;
        p.symbol = binance::binance_split_symbol(row.symbol);
        p.side = amount.is_negative() ? PositionSide::Short : PositionSide::Long;
        p.quantity = amount.abs();
        OLV_TRY(p.entry_price, parse_decimal(row.entryPrice));
        OLV_TRY(p.mark_price, parse_decimal(row.markPrice));
        OLV_TRY(p.leverage, parse_decimal(row.leverage));
        OLV_TRY(p.unrealized_pnl, parse_decimal(row.unRealizedProfit));
        p.margin_mode = ascii_lower(row.marginType) == "isolated" ? MarginMode::Isolated : MarginMode::Cross;
        out.push_back(std::move(p));
    }
    return out;
}

Status BinanceClient::binance_set_leverage(const Symbol& market, std::uint32_t leverage) const {
    const std::string query =
        binance::encode_query({{"symbol", binance::market_id(market)}, {"leverage", std::to_string(leverage)}});
    OLV_TRY(std::string body, binance_signed_request(HttpMethod::Post, "/fapi/v1/leverage", query));
    (void)body;
    return {};
}

Status BinanceClient::binance_set_margin_mode(const Symbol& market, MarginMode mode) const {
    const std::string query = binance::encode_query(
        {{"symbol", binance::market_id(market)}, {"marginType", mode == MarginMode::Isolated ? "ISOLATED" : "CROSSED"}});
    OLV_TRY(std::string body, binance_signed_request(HttpMethod::Post, "/fapi/v1/marginType", query));
    (void)body;
    return {};
}

Result<Order> BinanceClient::binance_close_position(const Symbol& market) const {
    OLV_TRY(std::vector<Position> positions, binance_positions(market));
    std::optional<Position> position = take_position_for(std::move(positions), market);
    if (!position) return ExchangeError::not_found("no open position for " + market.to_string());
    OrderRequest close;
    close.market = market;
    close.side = position->side == PositionSide::Long ? Side::Sell : Side::Buy;
    close.type = OrderType::Market;
    close.quantity = position->quantity;
    close.reduce_only = true;
    return binance_place_order(close);
}

}  // namespace olvane
