/*
 * Sets up the futures client with its own capabilities and names the account streams it subscribes
 * to, reading the user id those payloads need over signed REST on the first call and keeping it
 * for later ones.
 */
#include "core/exchanges/gate/futures/client.hpp"

#include <utility>

#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/venue.hpp"

namespace olvane {

GateFuturesClient::GateFuturesClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                                     std::optional<Credentials> credentials_in)
    : GateClient(gate::kFuturesCapabilities, std::move(transport_in), config, std::move(credentials_in)) {}

Result<std::vector<GateClient::Subscription>> GateFuturesClient::account_subscriptions() {
    // Every futures payload opens with the account's user id.
    if (!futures_user_id) {
        // A failure here or a reply without the id leaves futures_user_id empty, so the next call
        // asks again.
        OLV_TRY(kit::Document account, signed_call(HttpMethod::Get, std::string(gate::kAccounts.futures)));
        futures_user_id = gate::id_text(account.root(), "user");
        if (!futures_user_id) return ExchangeError::deserialization("futures account has no user id");
    }
    const nlohmann::json all = nlohmann::json::array({*futures_user_id, gate::kAllMarkets});
    return std::vector<Subscription>{
        {gate::kOrdersChannel.futures, all},
        {gate::kPriceOrdersChannel.futures, all},
        {gate::kBalancesChannel.futures, nlohmann::json::array({*futures_user_id})},
    };
}

}  // namespace olvane
