// Upbit's facts: names, market and hosts. Data only. A spot-only venue (KRW
// markets) without a test environment.
#pragma once

#include "core/exchanges/kit/venue.hpp"

namespace olvane::upbit {

inline constexpr kit::Capabilities kCapabilities{
    .name = "upbit",
    .reports = "upbit",
    .display = "Upbit",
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
    {MarketKind::Spot, false, "https://api.upbit.com", "wss://api.upbit.com/websocket/v1", {}, {}},
};

}  // namespace olvane::upbit
