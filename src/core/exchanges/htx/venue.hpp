// HTX's facts: names, markets and hosts. Data only. HTX has no test
// environment.
#pragma once

#include "core/exchanges/kit/venue.hpp"

namespace olvane::htx {

inline constexpr kit::Capabilities kCapabilities{
    .name = "htx",
    .reports = "htx",
    .display = "HTX",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = false,
    .serves_services = true,
    .ws_place = {{}, "HTX has no WebSocket order-entry API; place orders over REST (POST /v1/order/orders/place)"},
    .ws_cancel = {{},
                  "HTX has no WebSocket order-entry API; cancel orders over REST (POST "
                  "/v1/order/orders/{id}/submitcancel)"},
    .oco = {{}, "HTX has no OCO order-list"},
    .amend = {{}, "HTX has no in-place amend; cancel and re-place the order"},
};

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.huobi.pro", "wss://api.huobi.pro/ws", "wss://api.huobi.pro/ws/v2", {}},
    {MarketKind::UsdMFutures, false, "https://api.hbdm.com", "wss://api.hbdm.com/linear-swap-ws",
     "wss://api.hbdm.com/linear-swap-notification", {}},
};

}  // namespace olvane::htx
