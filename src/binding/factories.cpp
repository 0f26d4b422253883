/*
 * Turns a venue name, credentials and a ClientConfig into a live client seen through one trait
 * interface. The five public connect functions differ just in the trait they ask for and the
 * refusal text they pass on; connect_as does the shared work. Its order is route check,
 * transports, registry lookup, service check, connector check, testnet check and then
 * construction. A refusal at one of these steps returns an error before the venue's make runs, so
 * the credentials are handed on only once the checks have passed.
 */
#include "binding/factories.hpp"

#include <string>

#include "core/exchanges/registry.hpp"
#include "core/text.hpp"
#include "core/throttle.hpp"
#include "net/http_client.hpp"
#include "net/ws_transport.hpp"

namespace olvane::binding {

namespace {

// Replaces the first {} and leaves a pattern without one unchanged. With the value "Foo", "{} has
// no WebSocket order API" becomes "Foo has no WebSocket order API".
std::string fill(const char* pattern, std::string_view value) {
    std::string out(pattern);
    auto at = out.find("{}");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// Without a test environment a testnet request would silently reach the main
// one and trade real funds: refuse it.
Status check_testnet(const kit::Capabilities& venue, const ClientConfig& config) {
    // Of the four combinations, one is refused: testnet requested while has_testnet is false.
    if (!config.testnet || venue.has_testnet) return {};
    std::string m(venue.name);
    m += " has no test environment, so testnet=True would trade real funds on its main environment; "
         "connect with testnet=False to use the main environment deliberately";
    return ExchangeError::unsupported(std::move(m));
}

// Steps shared by the five factories. `refusal` is the service class's text
// for the spot-only venues (null for Exchange).
template <class Trait>
Result<std::unique_ptr<Trait>> connect_as(std::string_view name, Credentials credentials, const ClientConfig& config,
                                          const char* refusal) {
    // Lookups use the lower-cased name, while the service refusal below quotes the name as the
    // caller typed it.
    std::string lower = ascii_lower(name);
    // Runs ahead of build_transport, so a market kind that is not routed is refused without
    // building an HTTP client.
    OLV_CHECK(check_connect_route(lower, config.market_kind));
    // Because this comes before the registry lookup, a failure to build the HTTP client is
    // reported even when the venue name is unknown.
    OLV_TRY(TransportBundle bundle, build_transport(config));
    const kit::RegisteredVenue* venue = kit::find_venue(lower);
    if (!venue) return ExchangeError::unsupported_exchange(lower);
    // connect_exchange passes a null refusal and skips this test, so a venue that does not serve
    // services can still be reached through it.
    if (refusal && !venue->capabilities->serves_services)
        return ExchangeError::unsupported_exchange(fill(refusal, name));
    // The venue's connector is not part of this build yet.
    if (!venue->make) return ExchangeError::unsupported_exchange(lower);
    OLV_CHECK(check_testnet(*venue->capabilities, config));
    std::unique_ptr<LiveClient> client =
        venue->make(std::move(bundle.http), config, std::move(credentials), std::move(bundle.ws));
    // The conversion compiles only if LiveClient converts to Trait, so a new factory needs a trait
    // that LiveClient implements.
    return std::unique_ptr<Trait>(std::move(client));
}

}  // namespace

Status check_connect_route(std::string_view venue, MarketKind kind) {
    // A name no venue answers to passes for the two markets Python can ask
    // for, and is refused by name afterwards.
    const kit::RegisteredVenue* known = kit::find_venue(venue);
    const kit::MarketSet routes =
        known != nullptr ? known->capabilities->connect_routes : kit::kSpotAndUsdM;
    // For a known venue its own connect_routes decide; the fallback set applies just when the
    // lookup returned null.
    if (routes.contains(kind)) return {};
    std::string m(venue);
    m += ": ";
    m += variant_name(kind);
    m += " is not routed by this client; it would fall through to a different market's endpoints and trade the "
         "wrong instrument";
    return ExchangeError::unsupported(std::move(m));
}

Result<TransportBundle> build_transport(const ClientConfig& config) {
    OLV_TRY(std::unique_ptr<net::HttpClient> client, net::HttpClient::build(config));
    TransportBundle bundle;
    bundle.http = std::make_unique<ThrottledTransport>(std::move(client), RetryPolicy{});
    bundle.ws = std::make_unique<net::ThreadedWsConnector>();
    return bundle;
}

Result<std::unique_ptr<Venue>> connect_exchange(std::string_view name, Credentials credentials,
                                                const ClientConfig& config) {
    return connect_as<Venue>(name, std::move(credentials), config, nullptr);
}

Result<std::unique_ptr<UserDataStream>> connect_user_data(std::string_view name, Credentials credentials,
                                                          const ClientConfig& config) {
    return connect_as<UserDataStream>(name, std::move(credentials), config, "{} has no private user-data stream");
}

Result<std::unique_ptr<DerivativesTrading>> connect_derivatives(std::string_view name, Credentials credentials,
                                                                const ClientConfig& config) {
    return connect_as<DerivativesTrading>(name, std::move(credentials), config,
                                          "{} is spot-only (no derivatives market)");
}

Result<std::unique_ptr<WsTrading>> connect_ws_execution(std::string_view name, Credentials credentials,
                                                        const ClientConfig& config) {
    return connect_as<WsTrading>(name, std::move(credentials), config, "{} has no WebSocket order API");
}

Result<std::unique_ptr<AdvancedTrading>> connect_advanced_orders(std::string_view name, Credentials credentials,
                                                                 const ClientConfig& config) {
    return connect_as<AdvancedTrading>(name, std::move(credentials), config, "{} has no advanced-order surface");
}

}  // namespace olvane::binding
