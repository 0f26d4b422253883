// Kraken's facts: names, markets and hosts. Data only. Kraken has no test
// environment.
#pragma once

#include "core/exchanges/kit/venue.hpp"

namespace olvane::kraken {

inline constexpr kit::Capabilities kCapabilities{
    .name = "kraken",
    .reports = "kraken",
    .display = "Kraken",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = false,
    .serves_services = true,
    .ws_place = {kit::kSpotOnly, {}},
    .ws_cancel = {kit::kSpotOnly, {}},
    .oco = {{}, "Kraken has no OCO order-list; use conditional-close orders"},
    .amend = {kit::kSpotAndUsdM, {}},
};

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.kraken.com", "wss://ws.kraken.com/v2", "wss://ws-auth.kraken.com/v2",
     "wss://ws-auth.kraken.com/v2"},
    {MarketKind::UsdMFutures, false, "https://futures.kraken.com", "wss://futures.kraken.com/ws/v1",
     "wss://futures.kraken.com/ws/v1", {}},
};

}  // namespace olvane::kraken
