// Kraken's two clients, one per API: KrakenSpotClient (spot/client.hpp) and
// KrakenFuturesClient (futures/client.hpp), and the one connect builds.
#pragma once

#include <memory>
#include <optional>

#include "core/exchanges/kraken/futures/client.hpp"
#include "core/exchanges/kraken/spot/client.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"

namespace olvane::kraken {

// The client of the configured market, given the connector: Kraken Futures
// for USD-margined futures, spot for every other kind (whose calls the
// routing check then refuses, as it refuses every market spot is not).
// Never fails, sends nothing.
std::unique_ptr<LiveClient> make_client(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                                        std::optional<Credentials> credentials,
                                        std::unique_ptr<WsConnector> connector);

}  // namespace olvane::kraken
