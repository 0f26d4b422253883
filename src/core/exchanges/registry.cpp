#include "core/exchanges/registry.hpp"

#include <array>
#include <utility>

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

template <class Client>
std::unique_ptr<LiveClient> make(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                                 std::optional<Credentials> credentials, std::unique_ptr<WsConnector> connector) {
    auto client = std::make_unique<Client>(std::move(transport), config, std::move(credentials));
    client->with_ws_connector(std::move(connector));
    return client;
}

// In the order the Python API lists the venues.
constexpr std::array<RegisteredVenue, 10> kVenues{{
    {&binance::kCapabilities, &make<BinanceClient>},
    {&bybit::kCapabilities, &make<BybitClient>},
    {&okx::kCapabilities, &make<OkxClient>},
    {&bitget::kCapabilities, &make<BitgetClient>},
    {&kucoin::kCapabilities, &make<KucoinClient>},
    {&htx::kCapabilities, &make<HtxClient>},
    {&kraken::kCapabilities, &kraken::make_client},
    {&gate::kCapabilities, &make<GateClient>},
    {&coinbase::kCapabilities, &make<CoinbaseClient>},
    {&upbit::kCapabilities, &make<UpbitClient>},
}};

}  // namespace

std::span<const RegisteredVenue> venues() noexcept { return kVenues; }

const RegisteredVenue* find_venue(std::string_view name) noexcept {
    for (const RegisteredVenue& v : kVenues) {
        if (v.capabilities->name == name) return &v;
    }
    return nullptr;
}

}  // namespace olvane::kit
