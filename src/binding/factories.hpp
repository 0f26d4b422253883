// Live-client factories: pick a venue connector by name and build it with its
// transports. Nothing here opens a connection or sends a request.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "core/exchanges/kit/client_base.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"

namespace olvane::binding {

struct TransportBundle {
    std::unique_ptr<HttpTransport> http;  // the throttle around the HTTP client
    std::unique_ptr<WsConnector> ws;
};

// HttpClient::build wrapped in the request throttle (default retry policy),
// and a threaded WebSocket connector.
Result<TransportBundle> build_transport(const ClientConfig& config);

// Asks every connection of a live client (its streams and order sessions,
// all made by its connector) to close. Safe from any thread: it raises the
// connections' atomic close flags and touches nothing else. Does nothing for
// a backend that is no live client.
template <class Trait>
void close_connections_from_any_thread(Trait* backend) noexcept {
    auto* client = dynamic_cast<kit::ClientBase*>(backend);
    if (client != nullptr && client->ws_connector) client->ws_connector->close_all();
}

// Refuses a market kind that the (lower-cased) venue does not route.
Status check_connect_route(std::string_view venue, MarketKind kind);

// `name` as the caller wrote it; the credentials are taken over.
Result<std::unique_ptr<Venue>> connect_exchange(std::string_view name, Credentials credentials,
                                                const ClientConfig& config);
Result<std::unique_ptr<UserDataStream>> connect_user_data(std::string_view name, Credentials credentials,
                                                          const ClientConfig& config);
Result<std::unique_ptr<DerivativesTrading>> connect_derivatives(std::string_view name, Credentials credentials,
                                                                const ClientConfig& config);
Result<std::unique_ptr<WsTrading>> connect_ws_execution(std::string_view name, Credentials credentials,
                                                        const ClientConfig& config);
Result<std::unique_ptr<AdvancedTrading>> connect_advanced_orders(std::string_view name, Credentials credentials,
                                                                 const ClientConfig& config);

}  // namespace olvane::binding
