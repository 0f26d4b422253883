// Futures positions, leverage, margin mode and the reduce-only close of a
// position.
#include <string>
#include <utility>

#include "core/exchanges/gate/futures/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

namespace {

// A leverage of 0 is the venue's cross margin.
Status set_position_leverage(const GateClient& client, const Symbol& market, std::uint32_t leverage) {
    // Appended piece by piece: GCC 12 at -O2 misreads a chain of + here.
    std::string path(gate::kPositions);
    path += '/';
    path += gate::pair_segment(market);
    path += gate::kLeverageSuffix;
    OLV_TRY(kit::Document reply, client.signed_call(HttpMethod::Post, std::move(path),
                                                    kit::encode_query({{"leverage", std::to_string(leverage)}})));
    (void)reply;
    return {};
}

}  // namespace

Result<std::vector<Position>> GateFuturesClient::positions(const std::optional<Symbol>& market) {
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, std::string(gate::kPositions)));
    OLV_TRY(std::vector<gate::RawFuturesPosition> rows, gate::read_positions(reply));
    const std::optional<std::string> contract = market ? std::optional(gate::pair_text(*market)) : std::nullopt;
    std::vector<Position> out;
    for (const auto& row : rows) {
        if (row.size == 0 || (contract && row.contract != *contract)) continue;
        OLV_TRY(Position p, gate::position_from_raw(row));
        out.push_back(std::move(p));
    }
    return out;
}

Status GateFuturesClient::apply_leverage(const Symbol& market, std::uint32_t leverage) {
    OLV_CHECK(set_position_leverage(*this, market, leverage));
    // Kept only once the venue took it: a refused value is not the position's.
    leverage_cache = leverage;
    return {};
}

Status GateFuturesClient::set_margin_mode(const Symbol& market, MarginMode mode) {
    return set_position_leverage(*this, market, mode == MarginMode::Isolated ? leverage_cache : 0);
}

Result<Order> GateFuturesClient::close_position(const Symbol& market) {
    OLV_TRY(std::vector<Position> open, positions(market));
    OLV_TRY(OrderRequest close, kit::closing_order(std::move(open), market));
    // The one order that closes a whole hedge-mode side: the venue sizes it,
    // so a fill between the read and the order leaves nothing open.
    closing_whole_position = true;
    Result<Order> placed = place_order(close);
    closing_whole_position = false;
    return placed;
}

}  // namespace olvane
