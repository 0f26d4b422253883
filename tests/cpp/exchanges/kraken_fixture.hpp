// Shared set-up of the Kraken client tests: a client over the scripted
// transport and the fake connector with a fixed clock, the venue's published
// example secret, and read-back helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/exchanges/kraken/client.hpp"
#include "support/fake_ws.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing {

// The secret of the venue's published signing example.
inline constexpr std::string_view kKrakenSecret =
    "kQH5HW/8p1uGOVjbgWA7FunAmGO8lsSUXNsu3eow76sz84Q18fWxnyRzBHCd3pd5nE9qa99HAZtuZuj6F1huXg==";
inline constexpr std::string_view kKrakenKey = "kraken-test-api-key-0123456789";
inline constexpr std::int64_t kKrakenNow = 1616492376594;

inline Credentials kraken_credentials() {
    return Credentials{SecretString(kKrakenKey), SecretString(kKrakenSecret), std::nullopt, std::nullopt};
}

struct KrakenOptions {
    bool credentials = true;
    PositionMode position_mode = PositionMode::OneWay;
};

class KrakenTest : public ::testing::Test {
protected:
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
    std::shared_ptr<WsHub> ws = std::make_shared<WsHub>();

    // A spot client; its order-session requests wait at most 200 ms.
    std::unique_ptr<KrakenSpotClient> make(KrakenOptions o = {}) {
        auto client = build<KrakenSpotClient>(MarketKind::Spot, o);
        client->order_session.timeout = std::chrono::milliseconds(200);
        return client;
    }
    // A Kraken Futures client; the challenge of its private stream waits at most 200 ms.
    std::unique_ptr<KrakenFuturesClient> futures(KrakenOptions o) {
        auto client = build<KrakenFuturesClient>(MarketKind::UsdMFutures, o);
        client->challenge_timeout = std::chrono::milliseconds(200);
        return client;
    }
    std::unique_ptr<KrakenFuturesClient> futures(PositionMode mode = PositionMode::OneWay) {
        return futures({.position_mode = mode});
    }
    // The client of `kind`, as connect picks it.
    std::unique_ptr<kit::ClientBase> make(MarketKind kind, KrakenOptions o = {}) {
        if (kind == MarketKind::UsdMFutures) return futures(o);
        return make(o);
    }

    // A spot reply {"error":[],"result":<result>}.
    void spot_ok(const std::string& result) { http->ok(R"({"error":[],"result":)" + result + "}"); }
    // The body of the last request without its leading nonce.
    std::string form() const {
        const std::string& body = *http->last().body;
        const auto amp = body.find('&');
        return body.rfind("nonce=", 0) == 0 ? (amp == std::string::npos ? "" : body.substr(amp + 1)) : body;
    }

private:
    template <class Client>
    std::unique_ptr<Client> build(MarketKind kind, const KrakenOptions& o) {
        ClientConfig config;
        config.market_kind = kind;
        config.position_mode = o.position_mode;
        auto client = std::make_unique<Client>(
            std::make_unique<ScriptedTransport>(http), config,
            o.credentials ? std::optional<Credentials>(kraken_credentials()) : std::nullopt);
        client->set_clock(fixed_clock(kKrakenNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        return client;
    }
};

namespace {

const Symbol kBtcUsd("BTC", "USD");

}  // namespace
}  // namespace olvane::testing
