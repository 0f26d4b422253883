// Positions, leverage, margin mode and reduce-only close.
#include <string>
#include <utility>

#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

// Exactly "isolated", letters in any case.
bool is_isolated(std::string_view text) { return ascii_lower(text) == "isolated"; }

// None for a flat entry (whatever else it holds).
Result<std::optional<Position>> position_from_raw(const okx::RawOkxPosition& raw) {
    // In long/short mode "posSide" is the side and "pos" a size, never
    // negative; in net mode the sign of "pos" is the side.
    const bool sided = raw.posSide == "long" || raw.posSide == "short";
    OLV_TRY(Decimal pos, sided ? kit::parse_quantity(raw.pos, "pos") : kit::parse_decimal(raw.pos));
    if (pos.is_zero()) return std::optional<Position>();
    Position p;
    p.side = raw.posSide == "short" || pos.is_negative() ? PositionSide::Short : PositionSide::Long;
    p.symbol = okx::symbol_of_inst_id(raw.instId);
    OLV_TRY(p.entry_price, kit::parse_decimal(raw.avgPx));
    OLV_TRY(p.mark_price, kit::parse_decimal(raw.markPx));
    OLV_TRY(p.leverage, kit::parse_decimal(raw.lever));
    OLV_TRY(p.unrealized_pnl, kit::parse_decimal(raw.upl));
    p.margin_mode = is_isolated(raw.mgnMode) ? MarginMode::Isolated : MarginMode::Cross;
    p.quantity = pos.abs();
    return std::optional<Position>(std::move(p));
}

}  // namespace

Result<std::vector<Position>> OkxClient::positions(const std::optional<Symbol>& market) {
    kit::ParamList params{{"instType", std::string(inst_type())}};
    if (market) params.emplace_back("instId", inst_id(*market));
    OLV_TRY(json data, signed_request(HttpMethod::Get, okx::kPositions, kit::encode_query(params)));
    OLV_TRY(std::vector<okx::RawOkxPosition> raws, okx::read_positions(data));
    std::vector<Position> out;
    for (const okx::RawOkxPosition& raw : raws) {
        OLV_TRY(std::optional<Position> p, position_from_raw(raw));
        if (p) out.push_back(std::move(*p));
    }
    return out;
}

namespace {

std::string_view margin_text(MarginMode mode) { return mode == MarginMode::Isolated ? "isolated" : "cross"; }

}  // namespace

// Leverage and margin mode travel together: each is sent with the other as
// the open position has it.
Status OkxClient::apply_leverage(const Symbol& market, std::uint32_t leverage) {
    OLV_TRY(std::vector<Position> open, positions(market));
    const MarginMode mode = open.empty() ? MarginMode::Cross : open.front().margin_mode;
    return post_set_leverage(market, std::to_string(leverage), mode);
}

Status OkxClient::set_margin_mode(const Symbol& market, MarginMode mode) {
    OLV_TRY(std::vector<Position> open, positions(market));
    const std::string lever = open.empty() ? std::string("3") : kit::decimal_text(open.front().leverage);
    OLV_CHECK(post_set_leverage(market, lever, mode));
    if (market_kind != MarketKind::Spot) td_mode = margin_text(mode);
    return {};
}

Status OkxClient::post_set_leverage(const Symbol& market, const std::string& lever, MarginMode mode) {
    std::optional<std::string> body =
        kit::write_json(json{{"instId", inst_id(market)}, {"lever", lever}, {"mgnMode", margin_text(mode)}});
    if (!body) return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    OLV_TRY(json data, signed_request(HttpMethod::Post, okx::kSetLeverage, {}, std::move(*body)));
    (void)data;
    return {};
}

Result<Order> OkxClient::close_position(const Symbol& market) {
    OLV_TRY(std::vector<Position> open, positions(market));
    OLV_TRY(OrderRequest close, kit::closing_order(std::move(open), market));
    return place_order(close);
}

}  // namespace olvane
