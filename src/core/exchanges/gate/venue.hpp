// Gate's facts: names, markets and hosts. Data only. Gate has no test
// environment.
#pragma once

#include "core/exchanges/kit/venue.hpp"

namespace olvane::gate {

inline constexpr kit::Capabilities kCapabilities{
    .name = "gateio",
    .reports = "gate",
    .display = "Gate.io",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = false,
    .serves_services = true,
    .ws_place = {kit::kSpotAndUsdM, {}},
    .ws_cancel = {kit::kSpotAndUsdM, {}},
    .oco = {{}, "Gate has no OCO order-list; use price-triggered orders"},
    .amend = {kit::kSpotAndUsdM, {}},
};

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.gateio.ws", "wss://api.gateio.ws/ws/v4/", "wss://api.gateio.ws/ws/v4/",
     "wss://api.gateio.ws/ws/v4/"},
    {MarketKind::UsdMFutures, false, "https://api.gateio.ws", "wss://fx-ws.gateio.ws/v4/ws/usdt",
     "wss://fx-ws.gateio.ws/v4/ws/usdt", "wss://api.gateio.ws/ws/v4/"},
};

}  // namespace olvane::gate
