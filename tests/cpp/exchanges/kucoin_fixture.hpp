// Shared set-up of the KuCoin tests: a client over the scripted transport and
// the fake connector with a fixed clock, venue reply texts, and read-back of
// what the client sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kucoin/client.hpp"
#include "support/fake_ws.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing {

inline constexpr std::string_view kKcKey = "6571f5b2c4e8a10001e1a3b7";
inline constexpr std::string_view kKcSecret = "f03a5284-5c39-4aaa-9b20-dea10bdcf8e3";
inline constexpr std::string_view kKcPassphrase = "kc-passphrase-1";
// In milliseconds since the epoch. The fixture and the conformance entry both freeze the client's
// clock at this instant.
inline constexpr std::int64_t kKcNow = 1700000000000;

// With `passphrase` false the member is absent, which is not the same as an empty passphrase: a
// test can show what the client does when none was given.
inline Credentials kucoin_credentials(bool passphrase = true) {
    return Credentials{SecretString(kKcKey), SecretString(kKcSecret),
                       passphrase ? std::optional<SecretString>(SecretString(kKcPassphrase)) : std::nullopt,
                       std::nullopt};
}

// The envelope of a successful reply around `data` (a JSON text).
inline std::string ok(std::string_view data) { return R"({"code":"200000","data":)" + std::string(data) + "}"; }

// A token reply naming one instance server.
inline std::string bullet(std::string_view token = "tok-1", std::string_view endpoint = "wss://ws-api-spot.kucoin.com/",
                          std::int64_t ping_interval = 18000) {
    // The interval is written as a JSON number, the token and the endpoint as texts. Neither text
    // is escaped, so they must hold no quotes or backslashes.
    return ok(R"({"token":")" + std::string(token) + R"(","instanceServers":[{"endpoint":")" + std::string(endpoint) +
              R"(","encrypt":true,"protocol":"websocket","pingInterval":)" + std::to_string(ping_interval) +
              R"(,"pingTimeout":10000}]})");
}

// The defaults describe a one-way spot client with complete credentials and a connector. A test
// names just the fields in which it differs, as futures() does.
struct KucoinOptions {
    MarketKind kind = MarketKind::Spot;
    bool credentials = true;
    // Has an effect only while `credentials` is true; without credentials make() does not look at
    // it.
    bool passphrase = true;
    PositionMode position_mode = PositionMode::OneWay;
    bool connector = true;
};

class KucoinTest : public ::testing::Test {
protected:
    // Both scripts belong to the test and are shared by the clients it makes. Requests of several
    // clients therefore run on in one list: after a spot client has sent two, a futures client's
    // first is requests[2].
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
    std::shared_ptr<WsHub> ws = std::make_shared<WsHub>();

    std::unique_ptr<KucoinClient> make(KucoinOptions o = {}) {
        ClientConfig config;
        config.market_kind = o.kind;
        config.position_mode = o.position_mode;
        auto client = std::make_unique<KucoinClient>(
            std::make_unique<ScriptedTransport>(http), config,
            o.credentials ? std::optional<Credentials>(kucoin_credentials(o.passphrase)) : std::nullopt);
        client->set_clock(fixed_clock(kKcNow));
        // With `connector` false the client keeps whatever it was built with, and `ws` sees
        // nothing of it.
        if (o.connector) client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        return client;
    }
    std::unique_ptr<KucoinClient> futures(PositionMode mode = PositionMode::OneWay) {
        return make({.kind = MarketKind::UsdMFutures, .position_mode = mode});
    }

    // Parsing drops the order of the members, so tests use this for single values and body_text()
    // when the exact text matters. A request without a body throws here, while body_text() gives
    // an empty text for it.
    nlohmann::json body_of(std::size_t i) const { return nlohmann::json::parse(http->requests.at(i).body.value()); }
    std::string body_text(std::size_t i) const { return http->requests.at(i).body.value_or(""); }
};

}  // namespace olvane::testing
