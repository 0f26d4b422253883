// Bitget's facts: names, markets and hosts. Data only. Bitget has no test
// environment.
#pragma once

#include "core/exchanges/kit/venue.hpp"

namespace olvane::bitget {

inline constexpr kit::Capabilities kCapabilities{
    .name = "bitget",
    .reports = "bitget",
    .display = "Bitget",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = false,
    .serves_services = true,
    .ws_place = {{},
                 "Bitget has no WebSocket order-entry API; place orders over REST (POST "
                 "/api/v2/spot/trade/place-order)"},
    .ws_cancel = {{},
                  "Bitget has no WebSocket order-entry API; cancel orders over REST (POST "
                  "/api/v2/spot/trade/cancel-order)"},
    .oco = {{}, "Bitget has no OCO order-list; use plan/trigger orders"},
    .amend = {{}, "Bitget has no in-place amend; cancel and re-place the order"},
};

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.bitget.com", "wss://ws.bitget.com/v2/ws/public",
     "wss://ws.bitget.com/v2/ws/private", {}},
    {MarketKind::UsdMFutures, false, "https://api.bitget.com", "wss://ws.bitget.com/v2/ws/public",
     "wss://ws.bitget.com/v2/ws/private", {}},
};

}  // namespace olvane::bitget
