// Shared set-up of the Bybit tests: a client over a scripted transport and
// the fake WebSocket connector, with a fixed clock, and reply builders.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "support/fake_ws.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing::bybit_test {

inline constexpr std::string_view kKey = "bybitTestKey0001abcd";
inline constexpr std::string_view kSecret = "bybitTestSecret0002wxyz0123456789ABCD";
inline constexpr std::int64_t kNow = 1700000000000;

inline Credentials keys() { return Credentials{SecretString(kKey), SecretString(kSecret), std::nullopt, std::nullopt}; }

struct Options {
    MarketKind kind = MarketKind::Spot;
    bool credentials = true;
    PositionMode position_mode = PositionMode::OneWay;
    bool testnet = false;
    bool connector = true;
};

// {"retCode":0,"retMsg":"OK","result":<result>,"retExtInfo":{},"time":...}
inline std::string ok(std::string_view result, std::string_view ext = "{}") {
    return std::string(R"({"retCode":0,"retMsg":"OK","result":)") + std::string(result) + R"(,"retExtInfo":)" +
           std::string(ext) + R"(,"time":1700000000123})";
}

class BybitTest : public ::testing::Test {
protected:
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
    std::shared_ptr<WsHub> ws = std::make_shared<WsHub>();

    std::unique_ptr<BybitClient> make(Options o = {}) {
        ClientConfig config;
        config.market_kind = o.kind;
        config.position_mode = o.position_mode;
        config.testnet = o.testnet;
        auto client = std::make_unique<BybitClient>(std::make_unique<ScriptedTransport>(http), config,
                                                    o.credentials ? std::optional<Credentials>(keys()) : std::nullopt);
        client->set_clock(fixed_clock(kNow));
        if (o.connector) client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        client->trade_session.timeout = std::chrono::milliseconds(30);
        client->auth_timeout = std::chrono::milliseconds(30);
        return client;
    }
    std::unique_ptr<BybitClient> linear(PositionMode mode = PositionMode::OneWay) {
        return make({.kind = MarketKind::UsdMFutures, .position_mode = mode});
    }
    // The JSON body of request `i` (the last by default).
    nlohmann::json body(std::size_t i = SIZE_MAX) const {
        const HttpRequest& r = i == SIZE_MAX ? http->last() : http->requests.at(i);
        return nlohmann::json::parse(r.body.value_or("null"));
    }
    // The client order id `client` gives its next order without one.
    static std::string next_link(BybitClient& client) {
        return "olex-" + std::to_string(client.client_id_counter.next() + 1);
    }
};

// A placement text with the orderLinkId the client made up for it taken out
// ("olex-" and a number); the id goes to `link` when given.
inline std::string without_link(std::string_view text, std::string* link = nullptr) {
    nlohmann::json j = nlohmann::json::parse(text);
    nlohmann::json& object = j.contains("args") ? j["args"][0] : j;
    const std::string id = object.value("orderLinkId", "");
    EXPECT_EQ(id.rfind("olex-", 0), 0u) << text;
    object.erase("orderLinkId");
    if (link != nullptr) *link = id;
    return j.dump();
}

}  // namespace olvane::testing::bybit_test

namespace olvane::testing {
namespace {

// The market the stream and conformance tests read, under its venue id.
const kit::VenueSymbolMap kBtc{{"BTCUSDT", Symbol("BTC", "USDT")}};

}  // namespace
}  // namespace olvane::testing
