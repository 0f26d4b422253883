// Coinbase Advanced Trade's facts: names, market and hosts. Data only. A
// spot-only venue without a test environment.
#pragma once

#include "core/exchanges/kit/venue.hpp"

namespace olvane::coinbase {

inline constexpr kit::Capabilities kCapabilities{
    .name = "coinbase",
    .reports = "coinbase",
    .display = "Coinbase",
    .routed = kit::kSpotOnly,
    .connect_routes = kit::kSpotOnly,
    .has_testnet = false,
    .serves_services = false,
    .ws_place = {},
    .ws_cancel = {},
    .oco = {},
    .amend = {},
};

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.coinbase.com", "wss://advanced-trade-ws.coinbase.com", {}, {}},
};

}  // namespace olvane::coinbase
