// Kraken Futures positions, leverage, margin mode and reduce-only close.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kraken/futures/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/records.hpp"

namespace olvane {

// The request names no market, so the filtering is done here on the full list.
Result<std::vector<Position>> KrakenFuturesClient::positions(const std::optional<Symbol>& market) {
    OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kOpenPositions, {}, kit::Auth::Signed));
    const nlohmann::json* entries = kit::member(reply.root(), "openPositions");
    if (entries == nullptr || !entries->is_array()) return kraken::fail("missing openPositions");
    std::vector<Position> out;
    for (const nlohmann::json& entry : *entries) {
        const nlohmann::json* symbol = kit::member(entry, "symbol");
        // With a market given, an entry without a text symbol is skipped like one of another
        // market. Without a market each entry is read, and one that fails to read fails the whole
        // call.
        if (market && (symbol == nullptr || !symbol->is_string() ||
                       !kraken::same_product(symbol->get_ref<const std::string&>(), *market)))
            continue;
        OLV_TRY(Position p, kraken::futures_position(entry, leverage, kit::ReadContext{&reply}));
        out.push_back(std::move(p));
    }
    return out;
}

Status KrakenFuturesClient::apply_leverage(const Symbol& market, std::uint32_t value) {
    OLV_TRY(kit::Document reply,
            request(HttpMethod::Put, kraken::kLeveragePreferences,
                    {{"symbol", kraken::futures_symbol(market)}, {"maxLeverage", std::to_string(value)}},
                    kit::Auth::Signed));
    (void)reply;
    // Only a leverage the venue took is reported on positions.
    leverage = value;
    return {};
}

Status KrakenFuturesClient::set_margin_mode(const Symbol&, MarginMode mode) { return kraken::cross_margin_only(mode); }

Result<Order> KrakenFuturesClient::close_position(const Symbol& market) {
    // Refused before the positions are requested, so hedge mode costs no call.
    if (position_mode == PositionMode::Hedge) return kraken::hedge_refusal();
    OLV_TRY(std::vector<Position> open, positions(market));
    for (const Position& p : open) {
        // The symbol is turned back into a product id before comparing, because USDT is written
        // USD there: a position held as BTC/USD becomes PF_XBTUSD and so matches a caller's
        // BTC/USDT.
        if (!kraken::same_product(kraken::futures_symbol(p.symbol), market)) continue;
        OrderRequest close;
        close.market = market;
        // The opposite side closes: a long of 2 is sold with quantity 2, a short of 2 is bought
        // back.
        close.side = p.side == PositionSide::Long ? Side::Sell : Side::Buy;
        close.type = OrderType::Market;
        close.quantity = p.quantity;
        // The position may shrink between the read and the order; reduce-only keeps the rest of
        // the order from opening a position the other way.
        close.reduce_only = true;
        return place_order(close);
    }
    return ExchangeError::not_found("no open position for " + market.to_string());
}

}  // namespace olvane
