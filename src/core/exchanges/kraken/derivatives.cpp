// Kraken Futures positions, leverage, margin mode and reduce-only close.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/records.hpp"

namespace olvane {

namespace {

// A spot client would send these futures requests to the spot host, signed
// the spot way.
ExchangeError spot_refusal() { return ExchangeError::unsupported(std::string(kraken::kSpotDerivativesRefusal)); }

}  // namespace

Result<std::vector<Position>> KrakenClient::positions(const std::optional<Symbol>& market) {
    if (!futures()) return spot_refusal();
    // The request names no market, so the filter is applied to the reply below.
    OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kOpenPositions, {}, kit::Auth::Signed));
    const nlohmann::json* entries = kit::member(reply.root(), "openPositions");
    // A missing or malformed list is an error, not an empty result, so that an unexpected reply is
    // not taken for having no positions.
    if (entries == nullptr || !entries->is_array())
        return ExchangeError::deserialization("missing openPositions");
    std::vector<Position> out;
    for (const nlohmann::json& entry : *entries) {
        const nlohmann::json* symbol = kit::member(entry, "symbol");
        // With a market given, an entry without a string symbol is skipped; without one, every
        // entry goes to futures_position.
        if (market && (symbol == nullptr || !symbol->is_string() ||
                       !kraken::same_product(symbol->get_ref<const std::string&>(), *market)))
            continue;
        // An entry that cannot be read fails the whole call, so a caller never gets a partial
        // list. The leverage passed in is the client's own member, which apply_leverage sets.
        OLV_TRY(Position p, kraken::futures_position(entry, leverage, kit::ReadContext{&reply}));
        out.push_back(std::move(p));
    }
    return out;
}

Status KrakenClient::apply_leverage(const Symbol& market, std::uint32_t value) {
    if (!futures()) return spot_refusal();
    OLV_TRY(kit::Document reply,
            request(HttpMethod::Put, kraken::kLeveragePreferences,
                    {{"symbol", kraken::futures_symbol(market)}, {"maxLeverage", std::to_string(value)}},
                    kit::Auth::Signed));
    (void)reply;
    // Only a leverage the venue took is reported on positions.
    leverage = value;
    return {};
}

Status KrakenClient::set_margin_mode(const Symbol&, MarginMode mode) {
    // Answered without a request and without the futures() check the other methods make, so a spot
    // client gets the same answer.
    if (mode == MarginMode::Cross) return {};
    return ExchangeError::unsupported(std::string(kraken::kIsolatedRefusal));
}

Result<Order> KrakenClient::close_position(const Symbol& market) {
    if (!futures()) return spot_refusal();
    // Refused before the positions are fetched, so hedge mode sends nothing.
    if (position_mode == PositionMode::Hedge) return kraken::hedge_refusal();
    OLV_TRY(std::vector<Position> open, positions(market));
    for (const Position& p : open) {
        // The position's symbol is turned back into the futures form first, the form in which
        // same_product is given the venue's symbols in positions.
        if (!kraken::same_product(kraken::futures_symbol(p.symbol), market)) continue;
        OrderRequest close;
        close.market = market;
        // The order takes the opposite side at the full size: a long of 3 is closed by selling 3,
        // a short of 3 by buying 3.
        close.side = p.side == PositionSide::Long ? Side::Sell : Side::Buy;
        close.type = OrderType::Market;
        close.quantity = p.quantity;
        // The position may shrink between the reading and the order. If 3 was read and 1 is left,
        // reduce-only keeps the rest from opening a position the other way.
        close.reduce_only = true;
        // The first match ends the loop, so one call places at most one order.
        return place_order(close);
    }
    return ExchangeError::not_found("no open position for " + market.to_string());
}

}  // namespace olvane
