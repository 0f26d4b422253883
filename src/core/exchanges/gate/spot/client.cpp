/*
 * Ties the shared GateClient to the spot capability set and names the private spot channels for
 * the account stream: orders and price-triggered orders across all markets, plus balances.
 */
#include "core/exchanges/gate/spot/client.hpp"

#include <utility>

#include "core/exchanges/gate/venue.hpp"

namespace olvane {

GateSpotClient::GateSpotClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                               std::optional<Credentials> credentials_in)
    : GateClient(gate::kSpotCapabilities, std::move(transport_in), config, std::move(credentials_in)) {}

Result<std::vector<GateClient::Subscription>> GateSpotClient::account_subscriptions() {
    // One payload serves both order channels, so no list of pairs has to be kept up to date;
    // balances name no market and get an empty array.
    const nlohmann::json all = nlohmann::json::array({gate::kAllMarkets});
    return std::vector<Subscription>{
        {gate::kOrdersChannel.spot, all},
        {gate::kPriceOrdersChannel.spot, all},
        {gate::kBalancesChannel.spot, nlohmann::json::array()},
    };
}

}  // namespace olvane
