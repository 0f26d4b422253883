// Positions, leverage, margin mode and reduce-only close.
#include <algorithm>
#include <iterator>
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

// A position of long/short mode, which names its side.
bool sided(const okx::RawOkxPosition& raw) { return raw.posSide == "long" || raw.posSide == "short"; }

// None for a flat entry (whatever else it holds).
Result<std::optional<Position>> position_from_raw(const okx::RawOkxPosition& raw) {
    // In long/short mode "posSide" is the side and "pos" a size, never
    // negative; in net mode the sign of "pos" is the side.
    OLV_TRY(Decimal pos, sided(raw) ? kit::parse_quantity(raw.pos, "pos") : kit::parse_decimal(raw.pos));
    if (pos.is_zero()) return std::optional<Position>();
    Position p;
    p.side = raw.posSide == "short" || pos.is_negative() ? PositionSide::Short : PositionSide::Long;
    p.symbol = okx::symbol_of_inst_id(raw.instId);
    OLV_CHECK(kit::read_position_figures(p, {raw.avgPx, raw.markPx, raw.lever, raw.upl}));
    p.margin_mode = is_isolated(raw.mgnMode) ? MarginMode::Isolated : MarginMode::Cross;
    p.quantity = pos.abs();
    return std::optional<Position>(std::move(p));
}

struct Held {
    Position position;
    const okx::RawOkxPosition* raw;
};

// The first open position of `raws`, of `market` when one is given.
Result<std::optional<Held>> first_held(const std::vector<okx::RawOkxPosition>& raws, const Symbol* market) {
    for (const okx::RawOkxPosition& raw : raws) {
        OLV_TRY(std::optional<Position> p, position_from_raw(raw));
        if (!p) continue;
        if (market != nullptr && (p->symbol.base != market->base || p->symbol.quote != market->quote)) continue;
        return std::optional<Held>(Held{std::move(*p), &raw});
    }
    return std::optional<Held>();
}

std::string_view margin_text(MarginMode mode) { return mode == MarginMode::Isolated ? "isolated" : "cross"; }

}  // namespace

Result<std::vector<okx::RawOkxPosition>> OkxClient::raw_positions(const std::optional<Symbol>& market) {
    kit::ParamList params{{"instType", std::string(inst_type())}};
    if (market) params.emplace_back("instId", inst_id(*market));
    OLV_TRY(json data, signed_request(HttpMethod::Get, okx::kPositions, kit::encode_query(params)));
    return okx::read_positions(data);
}

Result<std::vector<Position>> OkxClient::positions(const std::optional<Symbol>& market) {
    OLV_TRY(std::vector<okx::RawOkxPosition> raws, raw_positions(market));
    std::vector<Position> out;
    for (const okx::RawOkxPosition& raw : raws) {
        OLV_TRY(std::optional<Position> p, position_from_raw(raw));
        if (p) out.push_back(std::move(*p));
    }
    return out;
}

bool OkxClient::long_short(const std::vector<okx::RawOkxPosition>& open) const {
    return hedge() || std::any_of(open.begin(), open.end(), sided);
}

// Leverage and margin mode travel together: each is sent with the other as
// the open position has it. Without a position, leverage is set for the
// margin mode this client's orders trade in.
Status OkxClient::apply_leverage(const Symbol& market, std::uint32_t leverage) {
    OLV_TRY(std::vector<okx::RawOkxPosition> raws, raw_positions(market));
    OLV_TRY(std::optional<Held> held, first_held(raws, nullptr));
    const MarginMode mode = held                   ? held->position.margin_mode
                            : td_mode == "isolated" ? MarginMode::Isolated
                                                    : MarginMode::Cross;
    return post_set_leverage(market, std::to_string(leverage), mode, long_short(raws));
}

Status OkxClient::set_margin_mode(const Symbol& market, MarginMode mode) {
    OLV_TRY(std::vector<okx::RawOkxPosition> raws, raw_positions(market));
    OLV_TRY(std::optional<Held> held, first_held(raws, nullptr));
    const std::string lever = held ? kit::decimal_text(held->position.leverage) : std::string("3");
    OLV_CHECK(post_set_leverage(market, lever, mode, long_short(raws)));
    if (market_kind != MarketKind::Spot) td_mode = margin_text(mode);
    return {};
}

Status OkxClient::post_set_leverage(const Symbol& market, const std::string& lever, MarginMode mode, bool sides) {
    // The venue takes isolated leverage of a long/short account one position
    // side at a time (and refuses it without one): both sides are set, so
    // that whichever the next order opens trades at it.
    static constexpr std::string_view kSides[] = {"long", "short"};
    const bool per_side = sides && mode == MarginMode::Isolated && market_kind != MarketKind::Spot;
    for (std::size_t i = 0; i < (per_side ? std::size(kSides) : 1); ++i) {
        json o{{"instId", inst_id(market)}, {"lever", lever}, {"mgnMode", margin_text(mode)}};
        if (per_side) o["posSide"] = kSides[i];
        std::optional<std::string> body = kit::write_json(o);
        if (!body) return ExchangeError::invalid_symbol("market names must be valid UTF-8");
        OLV_TRY(json data, signed_request(HttpMethod::Post, okx::kSetLeverage, {}, std::move(*body)));
        (void)data;
    }
    return {};
}

// Flattens the position in its own modes: an isolated position on a cross
// client is closed as isolated, a long/short one by its side.
Result<Order> OkxClient::close_position(const Symbol& market) {
    OLV_TRY(std::vector<okx::RawOkxPosition> raws, raw_positions(market));
    OLV_TRY(std::optional<Held> held, first_held(raws, &market));
    const Held* h = held ? &*held : nullptr;
    const MarginMode mode = h != nullptr ? h->position.margin_mode : MarginMode::Cross;
    const bool named = h != nullptr && sided(*h->raw);
    const std::string side = named ? h->raw->posSide : std::string();
    std::vector<Position> open;
    if (held) open.push_back(std::move(held->position));
    OLV_TRY(OrderRequest close, kit::closing_order(std::move(open), market));
    OLV_CHECK(check_spot_reduce_only(close.reduce_only));
    OLV_CHECK(close.validate());
    // A close is found again by its own id, like every order placed here.
    if (client_id_form() != nullptr) {
        OLV_TRY(close.client_order_id, next_client_id());
    }
    const PositionTarget target{margin_text(mode), named ? std::optional<std::string_view>(side) : std::nullopt};
    Result<Order> placed = place_plain(close, &target);
    if (!placed) return close_told(std::move(placed).error(), close);
    return placed;
}

}  // namespace olvane
