/*
 * Holds the compile-time table of venues and serves it in three forms: the whole table as a span,
 * one row by exact name, and the table as JSON text. Two checks walk the same table during
 * compilation, so a routed market without a REST host or a repeated name stops the build. A caller
 * takes a row and calls its constructor pointer, which for most rows is one template that builds
 * the client and then hands it the WebSocket connector. The table never changes at run time, so
 * the functions share no mutable state and can be called in any order.
 */
#include "core/exchanges/registry.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_write.hpp"

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/venue.hpp"
#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/coinbase/client.hpp"
#include "core/exchanges/coinbase/venue.hpp"
#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/htx/client.hpp"
#include "core/exchanges/htx/venue.hpp"
#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/venue.hpp"
#include "core/exchanges/kucoin/client.hpp"
#include "core/exchanges/kucoin/venue.hpp"
#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/venue.hpp"
#include "core/exchanges/upbit/client.hpp"
#include "core/exchanges/upbit/venue.hpp"

namespace olvane::kit {

namespace {

// Each instance has the signature of MakeClient whatever the client type, so its address fits a
// table row.
template <class Client>
std::unique_ptr<LiveClient> make(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                                 std::optional<Credentials> credentials, std::unique_ptr<WsConnector> connector) {
    auto client = std::make_unique<Client>(std::move(transport), config, std::move(credentials));
    // The connector is set after construction and before the client is returned, so a caller never
    // holds a client that still lacks the connector it passed.
    client->with_ws_connector(std::move(connector));
    return client;
}

// One row a venue: adding a venue is adding its row (and its two includes).
// The constructor stays one callable, so a venue that picks its client by
// market kind changes only that.
constexpr RegisteredVenue kVenues[] = {
    {&binance::kCapabilities, binance::kHosts, &make<BinanceClient>},
    {&bybit::kCapabilities, bybit::kHosts, &make<BybitClient>},
    {&okx::kCapabilities, okx::kHosts, &make<OkxClient>},
    {&bitget::kCapabilities, bitget::kHosts, &make<BitgetClient>},
    {&kucoin::kCapabilities, kucoin::kHosts, &make<KucoinClient>},
    {&htx::kCapabilities, htx::kHosts, &make<HtxClient>},
    {&kraken::kCapabilities, kraken::kHosts, &kraken::make_client},
    {&gate::kCapabilities, gate::kHosts, &gate::make_client},
    {&coinbase::kCapabilities, coinbase::kHosts, &make<CoinbaseClient>},
    {&upbit::kCapabilities, upbit::kHosts, &make<UpbitClient>},
};

// hosts_complete and kinds_json look only at the kinds listed here: one left out would be neither
// checked for hosts nor written to the JSON. The order here is also the order of kinds in that
// JSON.
constexpr MarketKind kKinds[] = {MarketKind::Spot, MarketKind::UsdMFutures, MarketKind::CoinMFutures,
                                 MarketKind::Margin};

// Every market a venue routes has a REST host of its own in each environment
// it serves: without one, hosts_for would hand that market another market's
// hosts and its requests would reach the wrong instrument.
constexpr bool hosts_complete(const RegisteredVenue& v) {
    // A venue that routes two kinds and has a testnet needs four matching rows, one for each kind
    // in each environment; without a testnet two are enough. Only the REST host is tested, so a
    // row with an empty stream or order host still passes.
    for (const MarketKind kind : kKinds) {
        if (!v.capabilities->routed.contains(kind)) continue;
        for (const bool testnet : {false, true}) {
            if (testnet && !v.capabilities->has_testnet) continue;
            const bool found = std::ranges::any_of(v.hosts, [&](const HostRow& row) {
                return row.market == kind && row.testnet == testnet && !row.rest.empty();
            });
            if (!found) return false;
        }
    }
    return true;
}

// find_venue answers with the first row of a name, so a second would never be reached.
constexpr bool names_distinct() {
    // Each pair is compared once, since j starts past i: ten rows take 45 comparisons.
    for (std::size_t i = 0; i < std::size(kVenues); ++i) {
        for (std::size_t j = i + 1; j < std::size(kVenues); ++j) {
            if (kVenues[i].capabilities->name == kVenues[j].capabilities->name) return false;
        }
    }
    return true;
}

static_assert(std::ranges::all_of(kVenues, hosts_complete), "a routed market lacks its host row");
static_assert(names_distinct(), "two venues share an accepted name");

nlohmann::ordered_json kinds_json(MarketSet set) {
    // An explicit array makes an empty set come out as [], where a default-constructed value would
    // be written as null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const MarketKind kind : kKinds) {
        if (set.contains(kind)) out.push_back(variant_name(kind));
    }
    return out;
}

}  // namespace

std::span<const RegisteredVenue> venues() noexcept { return kVenues; }

// The pointer leads into the static table, so it stays valid for the whole run and must not be
// freed. An unknown name gives null, which the caller has to test.
const RegisteredVenue* find_venue(std::string_view name) noexcept {
    for (const RegisteredVenue& v : kVenues) {
        if (v.capabilities->name == name) return &v;
    }
    return nullptr;
}

std::optional<std::string> venues_json() {
    // The ordered type keeps members as they are inserted below; plain json would sort them by
    // key.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const RegisteredVenue& v : kVenues) {
        const Capabilities& c = *v.capabilities;
        nlohmann::ordered_json hosts = nlohmann::ordered_json::array();
        for (const HostRow& row : v.hosts) {
            nlohmann::ordered_json entry = {{"market", variant_name(row.market)},
                                            {"testnet", row.testnet},
                                            {"rest", row.rest},
                                            {"stream", row.stream},
                                            {"private_stream", row.private_stream},
                                            {"orders", row.orders}};
            hosts.push_back(std::move(entry));
        }
        nlohmann::ordered_json venue = {{"name", c.name},
                                        {"reports", c.reports},
                                        {"display", c.display},
                                        {"routed", kinds_json(c.routed)},
                                        {"ws_place", kinds_json(c.ws_place.markets)},
                                        {"serves_services", c.serves_services},
                                        {"has_testnet", c.has_testnet},
                                        {"built", v.make != nullptr},
                                        {"hosts", std::move(hosts)}};
        out.push_back(std::move(venue));
    }
    return write_json(out);
}

}  // namespace olvane::kit
