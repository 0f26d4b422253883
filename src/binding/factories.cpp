#include "binding/factories.hpp"

#include <array>
#include <string>

#include "core/exchanges/binance/client.hpp"
#include "core/text.hpp"
#include "core/throttle.hpp"
#include "net/http_client.hpp"
#include "net/ws_transport.hpp"

namespace olvane::binding {

namespace {

// One entry per accepted name. A connector joins by filling in its constructor.
constexpr std::array<VenueEntry, 10> kVenues{{
    {"binance", true, true,
     [](std::unique_ptr<HttpTransport> http, const ClientConfig& config, std::optional<Credentials> credentials,
        std::unique_ptr<WsConnector> ws) -> std::unique_ptr<LiveClient> {
         auto client = std::make_unique<BinanceClient>(std::move(http), config, std::move(credentials));
         client->with_ws_connector(std::move(ws));
         return client;
     },
     nullptr},
    {"bybit", true, true, nullptr, nullptr},
    {"okx", true, true, nullptr, nullptr},
    {"bitget", false, true, nullptr, nullptr},
    {"kucoin", false, true, nullptr, nullptr},
    {"htx", false, true, nullptr, nullptr},
    {"kraken", false, true, nullptr, nullptr},
    {"gateio", false, true, nullptr, nullptr},
    {"coinbase", false, false, nullptr, nullptr},
    {"upbit", false, false, nullptr, nullptr},
}};

std::string fill(const char* pattern, std::string_view value) {
    std::string out(pattern);
    auto at = out.find("{}");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// Without a test environment a testnet request would silently reach the main
// one and trade real funds: refuse it.
Status check_testnet(const VenueEntry& venue, const ClientConfig& config) {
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
    std::string lower = ascii_lower(name);
    OLV_CHECK(check_connect_route(lower, config.market_kind));
    OLV_TRY(TransportBundle bundle, build_transport(config));
    const VenueEntry* venue = find_venue(lower);
    if (!venue) return ExchangeError::unsupported_exchange(lower);
    if (refusal && !venue->serves_services) return ExchangeError::unsupported_exchange(fill(refusal, name));
    if (venue->make_live) {
        OLV_CHECK(check_testnet(*venue, config));
        std::unique_ptr<LiveClient> client =
            venue->make_live(std::move(bundle.http), config, std::move(credentials), std::move(bundle.ws));
        return std::unique_ptr<Trait>(std::move(client));
    }
    if constexpr (std::is_same_v<Trait, Venue>) {
        if (venue->make_spot) {
            OLV_CHECK(check_testnet(*venue, config));
            return venue->make_spot(std::move(bundle.http), config, std::move(credentials), std::move(bundle.ws));
        }
    }
    // The venue's connector is not part of this build yet.
    return ExchangeError::unsupported_exchange(lower);
}

}  // namespace

std::span<const VenueEntry> venue_table() noexcept { return kVenues; }

const VenueEntry* find_venue(std::string_view lower_name) noexcept {
    for (const VenueEntry& v : kVenues) {
        if (v.name == lower_name) return &v;
    }
    return nullptr;
}

Status check_connect_route(std::string_view venue, MarketKind kind) {
    bool spot_only = venue == "upbit" || venue == "coinbase";
    bool routed = false;
    switch (kind) {
        case MarketKind::Spot: routed = true; break;
        case MarketKind::UsdMFutures: routed = !spot_only; break;
        case MarketKind::CoinMFutures: routed = venue == "okx" || venue == "bybit"; break;
        case MarketKind::Margin: routed = false; break;
    }
    if (routed) return {};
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
