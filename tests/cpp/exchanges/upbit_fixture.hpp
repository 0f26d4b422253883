// Shared set-up of the Upbit tests: a client over a scripted transport and the
// fake WebSocket connector, with a fixed clock, and a reader of the token the
// client signs with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/encoding.hpp"
#include "core/exchanges/upbit/client.hpp"
#include "support/fake_ws.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing {

// Gives tests a client whose HTTP replies, socket traffic, clock and keys are under the test's
// control. A test queues replies on http, calls a client obtained from make, then inspects the
// recorded requests; claims decodes the token payload of one of them without checking its
// signature. The script and the hub belong to the fixture and are shared by the clients it makes,
// so request indexes count across clients until the list is cleared.
inline constexpr std::string_view kUpbitKey = "upbit-access-key";
inline constexpr std::string_view kUpbitSecret = "upbit-secret-key-0123456789";
// 2023-11-14T22:13:20.123Z; 0x18bcfe5687b.
inline constexpr std::int64_t kUpbitNow = 1700000000123;

inline Credentials upbit_credentials() {
    return Credentials{SecretString(kUpbitKey), SecretString(kUpbitSecret), std::nullopt, std::nullopt};
}

// Symbol takes the base first, while the venue's market code puts the quote first: this one is
// sent as "KRW-BTC".
inline Symbol btc_krw() { return Symbol("BTC", "KRW"); }

class UpbitTest : public ::testing::Test {
protected:
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
    std::shared_ptr<WsHub> ws = std::make_shared<WsHub>();

    std::unique_ptr<UpbitClient> make(MarketKind kind = MarketKind::Spot, bool credentials = true) {
        ClientConfig config;
        config.market_kind = kind;
        // The explicit optional gives both branches of the conditional a common type; Credentials
        // and nullopt alone have none.
        auto client = std::make_unique<UpbitClient>(
            std::make_unique<ScriptedTransport>(http), config,
            credentials ? std::optional<Credentials>(upbit_credentials()) : std::nullopt);
        client->set_clock(fixed_clock(kUpbitNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        return client;
    }

    // The claims of the bearer token of request `i`.
    nlohmann::json claims(std::size_t i) const {
        // at() throws when request `i` was never made, so a wrong index ends the test instead of
        // reading past the list.
        const std::string auth = header_of(http->requests.at(i), "Authorization");
        EXPECT_EQ(auth.rfind("Bearer ", 0), 0U) << auth;
        // Drops the seven characters of "Bearer ". The check above does not stop the test, so a
        // header shorter than that makes substr throw.
        const std::string token = auth.substr(7);
        // The payload is the text between the two dots: in "aa.bbb.cc" they are at 2 and 6, which
        // gives three characters from index 3.
        const auto first = token.find('.');
        const auto second = token.find('.', first + 1);
        std::string part = token.substr(first + 1, second - first - 1);
        // The token uses the URL form of base64 without padding. Its two special characters are
        // mapped back and "=" is added up to a multiple of four, so a part of six characters gets
        // two.
        for (char& c : part) c = c == '-' ? '+' : c == '_' ? '/' : c;
        while (part.size() % 4 != 0) part += '=';
        const auto payload = base64_decode(part);
        EXPECT_TRUE(payload.has_value()) << token;
        return nlohmann::json::parse(std::string(payload->begin(), payload->end()));
    }
};

}  // namespace olvane::testing
