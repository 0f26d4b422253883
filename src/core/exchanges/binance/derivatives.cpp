// USD-M futures positions, leverage, margin type and reduce-only close.
#include <string>
#include <utility>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane {

// Without a market the query stays empty and the rows of all markets in the reply are read. One
// row that fails to parse fails the whole call, so a caller never gets a silently shortened list.
Result<std::vector<Position>> BinanceClient::positions(const std::optional<Symbol>& market) {
    std::string query = market ? kit::encode_query({{"symbol", binance::market_id(*market)}}) : "";
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, binance::kPositionRisk, std::move(query)));
    OLV_TRY(std::vector<binance::RawPosition> rows, binance::read_raw_positions(reply));
    std::vector<Position> out;
    for (const auto& row : rows) {
        OLV_TRY(Decimal amount, kit::parse_decimal(row.positionAmt));
        if (amount.is_zero()) continue;  // a flat row is no position
        Position p;
        p.symbol = binance::split_market_id(row.symbol);
        // The sign of the amount gives the side and the quantity is stored without it: -0.5
        // becomes Short with quantity 0.5.
        p.side = amount.is_negative() ? PositionSide::Short : PositionSide::Long;
        p.quantity = amount.abs();
        OLV_CHECK(kit::read_position_figures(p, {row.entryPrice, row.markPrice, row.leverage, row.unRealizedProfit}));
        // Lower-casing makes the match independent of case; any text other than isolated reads as
        // Cross.
        p.margin_mode = ascii_lower(row.marginType) == "isolated" ? MarginMode::Isolated : MarginMode::Cross;
        out.push_back(std::move(p));
    }
    return out;
}

Status BinanceClient::apply_leverage(const Symbol& market, std::uint32_t leverage) {
    return signed_perform(
        HttpMethod::Post, binance::kLeverage,
        kit::encode_query({{"symbol", binance::market_id(market)}, {"leverage", std::to_string(leverage)}}));
}

Status BinanceClient::set_margin_mode(const Symbol& market, MarginMode mode) {
    // This call needs its own reply reader, because check_status would turn every non-2xx reply
    // into an error, including the one that means the mode is already set.
    const auto read = [](const HttpResponse& response) -> Status {
        if (kit::is_2xx(response)) return {};
        // A market that already has the mode asked for is answered with a
        // refusal that means there was nothing to do.
        if (const auto refusal = binance::read_binance_error(response.body);
            refusal && !kit::map_venue_error(binance::kMarginTypeErrors, std::to_string(refusal->code), refusal->msg))
            return {};
        // Reached when the body holds no readable error or when kMarginTypeErrors maps the code to
        // a real one; error_of then builds the result from the general table.
        return error_of(response);
    };
    return exchange({HttpMethod::Post, std::string(binance::kMarginType),
                     kit::encode_query({{"symbol", binance::market_id(market)},
                                        {"marginType", mode == MarginMode::Isolated ? "ISOLATED" : "CROSSED"}}),
                     {}, kit::Auth::Signed},
                    read);
}

// Reads the market's positions, lets closing_order derive the order from them and sends it through
// place_order like any other order. A failure in either of the first two steps returns before an
// order is placed.
Result<Order> BinanceClient::close_position(const Symbol& market) {
    OLV_TRY(std::vector<Position> open, positions(market));
    OLV_TRY(OrderRequest close, kit::closing_order(std::move(open), market));
    return place_order(close);
}

}  // namespace olvane
