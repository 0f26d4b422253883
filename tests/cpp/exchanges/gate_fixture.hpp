// Shared set-up of the Gate client tests: a client over the scripted
// transport and the scripted WebSocket connector, with a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/futures/client.hpp"
#include "core/exchanges/gate/spot/client.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "support/fake_ws.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing {

inline constexpr std::string_view kGateKey = "gate-test-key-0123456789";
inline constexpr std::string_view kGateSecret = "gate-test-secret-9876543210abcdef";
// 2023-11-14T22:13:20.999Z: whole seconds 1700000000.
inline constexpr std::int64_t kGateNow = 1700000000999;

inline Credentials gate_credentials() {
    return Credentials{SecretString(kGateKey), SecretString(kGateSecret), std::nullopt, std::nullopt};
}

struct GateOptions {
    MarketKind kind = MarketKind::Spot;
    bool credentials = true;
    PositionMode position_mode = PositionMode::OneWay;
};

class GateTest : public ::testing::Test {
protected:
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
    std::shared_ptr<WsHub> ws = std::make_shared<WsHub>();

    // A spot client (built for `o.kind`: another market than spot it does not
    // route); its order-API requests wait at most 200 ms.
    std::unique_ptr<GateSpotClient> make(GateOptions o = {}) {
        auto client = build<GateSpotClient>(o);
        client->ws_api.timeout = std::chrono::milliseconds(200);
        return client;
    }
    std::unique_ptr<GateFuturesClient> futures(PositionMode mode = PositionMode::OneWay) {
        return build<GateFuturesClient>({.kind = MarketKind::UsdMFutures, .position_mode = mode});
    }
    // The client of `kind`, as connect picks it.
    std::unique_ptr<GateClient> make(MarketKind kind) {
        if (kind == MarketKind::UsdMFutures) return futures();
        return make({.kind = kind});
    }

    // The body of the last request, parsed.
    nlohmann::json body() const { return nlohmann::json::parse(http->last().body.value_or("null")); }
    // The same with the order text the client made up ("t-olex-<n>") checked
    // and taken out, in an order or in each leg of a batch.
    nlohmann::json body_without_made_up_text() const {
        nlohmann::json b = body();
        const auto strip = [](nlohmann::json& order) {
            const std::string text = order.value("text", "");
            EXPECT_EQ(text.rfind("t-olex-", 0), 0u) << order.dump();
            EXPECT_EQ(text.find_first_not_of("0123456789", 7), std::string::npos) << text;
            EXPECT_LE(text.size(), 30u) << text;
            order.erase("text");
        };
        if (b.is_array()) {
            for (auto& leg : b) strip(leg);
        } else {
            strip(b);
        }
        return b;
    }
    // The venue accepts every subscription on every new connection.
    void accept_subscriptions() {
        ws->on_connect = [](WsLine& line) {
            line.on_send = [](WsLine& l, const std::string& sent) {
                const auto message = nlohmann::json::parse(sent);
                if (message.value("event", "") != "subscribe") return;
                l.text(nlohmann::json{{"time", message.at("time")},
                                      {"channel", message.at("channel")},
                                      {"event", "subscribe"},
                                      {"error", nullptr},
                                      {"result", {{"status", "success"}}}}
                           .dump());
            };
        };
    }
    std::string method() const { return std::string(method_text(http->last().method)); }

private:
    template <class Client>
    std::unique_ptr<Client> build(const GateOptions& o) {
        ClientConfig config;
        config.market_kind = o.kind;
        config.position_mode = o.position_mode;
        auto client = std::make_unique<Client>(
            std::make_unique<ScriptedTransport>(http), config,
            o.credentials ? std::optional<Credentials>(gate_credentials()) : std::nullopt);
        client->set_clock(fixed_clock(kGateNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        client->user_stream_timeout = std::chrono::milliseconds(200);
        return client;
    }
};

// A spot order record as the venue sends it; override fields with `with`.
inline nlohmann::json spot_order(nlohmann::json with = nlohmann::json::object()) {
    nlohmann::json o{{"id", "12345"},          {"text", "t-abc"},   {"currency_pair", "BTC_USDT"},
                     {"type", "limit"},        {"account", "spot"}, {"side", "buy"},
                     {"amount", "0.5"},        {"price", "30000"},  {"time_in_force", "gtc"},
                     {"left", "0.5"},          {"filled_amount", "0"}, {"avg_deal_price", "0"},
                     {"status", "open"},       {"create_time_ms", 1700000000000}};
    for (auto it = with.begin(); it != with.end(); ++it) {
        if (it.value().is_null()) {
            o.erase(it.key());
        } else {
            o[it.key()] = it.value();
        }
    }
    return o;
}

inline nlohmann::json futures_order(nlohmann::json with = nlohmann::json::object()) {
    nlohmann::json o{{"id", 4872460}, {"contract", "BTC_USDT"}, {"size", 3},          {"left", 3},
                     {"price", "25.5"}, {"fill_price", "0"},    {"status", "open"},   {"finish_as", ""},
                     {"text", "t-abc"}, {"tif", "gtc"},         {"create_time", 1.7e9}};
    for (auto it = with.begin(); it != with.end(); ++it) {
        if (it.value().is_null()) {
            o.erase(it.key());
        } else {
            o[it.key()] = it.value();
        }
    }
    return o;
}

namespace {

// The market the stream and conformance tests read, under its venue id.
const kit::VenueSymbolMap kBtc{{"BTC_USDT", Symbol("BTC", "USDT")}};

}  // namespace
}  // namespace olvane::testing
