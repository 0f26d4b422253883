// Bybit's facts: names, markets and hosts. Data only.
#pragma once

#include "core/exchanges/kit/venue.hpp"

namespace olvane::bybit {

inline constexpr kit::Capabilities kCapabilities{
    .name = "bybit",
    .reports = "bybit",
    .display = "Bybit",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = {MarketKind::Spot, MarketKind::UsdMFutures, MarketKind::CoinMFutures},
    .has_testnet = true,
    .serves_services = true,
    .ws_place = {kit::kSpotAndUsdM, {}},
    .ws_cancel = {kit::kSpotAndUsdM, {}},
    .oco = {{}, "Bybit has no OCO order-list; attach takeProfit/stopLoss to the order"},
    .amend = {kit::kSpotAndUsdM, {}},
};

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.bybit.com", "wss://stream.bybit.com/v5/public/spot",
     "wss://stream.bybit.com/v5/private", "wss://stream.bybit.com/v5/trade"},
    {MarketKind::UsdMFutures, false, "https://api.bybit.com", "wss://stream.bybit.com/v5/public/linear",
     "wss://stream.bybit.com/v5/private", "wss://stream.bybit.com/v5/trade"},
    {MarketKind::Spot, true, "https://api-testnet.bybit.com", "wss://stream-testnet.bybit.com/v5/public/spot",
     "wss://stream-testnet.bybit.com/v5/private", "wss://stream-testnet.bybit.com/v5/trade"},
    {MarketKind::UsdMFutures, true, "https://api-testnet.bybit.com", "wss://stream-testnet.bybit.com/v5/public/linear",
     "wss://stream-testnet.bybit.com/v5/private", "wss://stream-testnet.bybit.com/v5/trade"},
};

}  // namespace olvane::bybit
