// The client connect builds for a venue whose spot and USD-margined futures
// are two APIs, each with a client of its own (Kraken, Gate).
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "core/exchanges/kit/client_base.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"

namespace olvane::kit {

// `Futures` for USD-margined futures, `Spot` for every other kind (whose
// calls the routing check then refuses, as it refuses every market spot is
// not), given the connector. Never fails, sends nothing.
template <class Spot, class Futures>
std::unique_ptr<LiveClient> client_per_api(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                                           std::optional<Credentials> credentials,
                                           std::unique_ptr<WsConnector> connector) {
    std::unique_ptr<ClientBase> client;
    if (config.market_kind == MarketKind::UsdMFutures) {
        client = std::make_unique<Futures>(std::move(transport), config, std::move(credentials));
    } else {
        client = std::make_unique<Spot>(std::move(transport), config, std::move(credentials));
    }
    client->with_ws_connector(std::move(connector));
    return client;
}

}  // namespace olvane::kit
