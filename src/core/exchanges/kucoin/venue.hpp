// KuCoin's facts: names, markets and hosts. Data only. KuCoin has no test
// environment; its stream endpoints come from a token request on the REST host.
#pragma once

#include "core/exchanges/kit/venue.hpp"

namespace olvane::kucoin {

inline constexpr kit::Capabilities kCapabilities{
    .name = "kucoin",
    .reports = "kucoin",
    .display = "KuCoin",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = false,
    .serves_services = true,
    .ws_place = {{}, "KuCoin has no WebSocket order-entry API; place orders over REST (POST /api/v1/orders)"},
    .ws_cancel = {{},
                  "KuCoin has no WebSocket order-entry API; cancel orders over REST (DELETE /api/v1/orders/{orderId})"},
    .oco = {kit::kSpotAndUsdM, {}},
    .amend = {{}, "KuCoin has no in-place amend; cancel and re-place the order"},
};

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.kucoin.com", {}, {}, {}},
    {MarketKind::UsdMFutures, false, "https://api-futures.kucoin.com", {}, {}, {}},
};

}  // namespace olvane::kucoin
