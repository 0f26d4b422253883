// Positions, leverage, margin mode and the reduce-only close.
#include <string>
#include <utility>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

namespace {

// The leverage a margin switch keeps when no position tells the current one.
constexpr std::string_view kDefaultLeverage = "10";

}  // namespace

Result<std::vector<Position>> BybitClient::positions(const std::optional<Symbol>& market) {
    kit::ParamList params{{"category", std::string(category())}};
    if (market) {
        params.emplace_back("symbol", bybit::market_id(*market));
    } else {
        params.emplace_back("settleCoin", bybit::kSettleCoin);
    }
    params.emplace_back("limit", bybit::kPositionPageLimit);
    std::vector<Position> out;
    OLV_CHECK(signed_pages(bybit::kPositionList, params, [&](const kit::Document& reply) -> Result<std::string> {
        OLV_TRY(bybit::PositionList page, bybit::read_position_list(bybit::result_of(reply), {&reply, true}));
        for (const bybit::RawPosition& raw : page.list) {
            OLV_TRY(std::optional<Position> position, bybit::position_from_raw(raw));
            if (position) out.push_back(std::move(*position));
        }
        return page.list.empty() ? std::string() : std::move(page.nextPageCursor);
    }));
    return out;
}

Status BybitClient::apply_leverage(const Symbol& market, std::uint32_t leverage) {
    const std::string text = std::to_string(leverage);
    OLV_TRY(kit::Document reply, signed_post(bybit::kSetLeverage, {{"category", category()},
                                                                   {"symbol", bybit::market_id(market)},
                                                                   {"buyLeverage", text},
                                                                   {"sellLeverage", text}}));
    (void)reply;
    return {};
}

Status BybitClient::set_margin_mode(const Symbol& market, MarginMode mode) {
    // The switch restates the leverage: the position's own, or the default.
    OLV_TRY(std::vector<Position> open, positions(market));
    const std::string leverage =
        open.empty() ? std::string(kDefaultLeverage) : kit::decimal_text(open.front().leverage);
    OLV_TRY(kit::Document reply, signed_post(bybit::kSwitchIsolated, {{"category", category()},
                                                                      {"symbol", bybit::market_id(market)},
                                                                      {"tradeMode", mode == MarginMode::Isolated ? 1 : 0},
                                                                      {"buyLeverage", leverage},
                                                                      {"sellLeverage", leverage}}));
    (void)reply;
    return {};
}

Result<Order> BybitClient::close_position(const Symbol& market) {
    OLV_TRY(std::vector<Position> open, positions(market));
    OLV_TRY(OrderRequest close, kit::closing_order(std::move(open), market));
    return place_order(close);
}

}  // namespace olvane
