// OKX's facts: names, markets and hosts. Data only.
#pragma once

#include "core/exchanges/kit/venue.hpp"

namespace olvane::okx {

inline constexpr kit::Capabilities kCapabilities{
    .name = "okx",
    .reports = "okx",
    .display = "OKX",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = {MarketKind::Spot, MarketKind::UsdMFutures, MarketKind::CoinMFutures},
    .has_testnet = true,
    .serves_services = true,
    .ws_place = {kit::kSpotAndUsdM, {}},
    .ws_cancel = {kit::kSpotAndUsdM, {}},
    .oco = {kit::kSpotAndUsdM, {}},
    .amend = {kit::kSpotAndUsdM, {}},
};

// One REST host for both environments (demo trading is a header); the
// WebSocket port is 443.
inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://www.okx.com", "wss://ws.okx.com:443/ws/v5/public",
     "wss://ws.okx.com:443/ws/v5/private", "wss://ws.okx.com:443/ws/v5/private"},
    {MarketKind::UsdMFutures, false, "https://www.okx.com", "wss://ws.okx.com:443/ws/v5/public",
     "wss://ws.okx.com:443/ws/v5/private", "wss://ws.okx.com:443/ws/v5/private"},
    {MarketKind::Spot, true, "https://www.okx.com", "wss://wspap.okx.com:443/ws/v5/public",
     "wss://wspap.okx.com:443/ws/v5/private", "wss://wspap.okx.com:443/ws/v5/private"},
    {MarketKind::UsdMFutures, true, "https://www.okx.com", "wss://wspap.okx.com:443/ws/v5/public",
     "wss://wspap.okx.com:443/ws/v5/private", "wss://wspap.okx.com:443/ws/v5/private"},
};

}  // namespace olvane::okx
