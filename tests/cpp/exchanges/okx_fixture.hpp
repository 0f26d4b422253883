// Shared set-up of the OKX tests: a client over a scripted transport and the
// fake WebSocket connector, with a fixed clock, and reply builders.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/okx/client.hpp"
#include "support/fake_ws.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing {

inline constexpr std::string_view kOkxKey = "okx-api-key-0123456789";
inline constexpr std::string_view kOkxSecret = "okx-api-secret-ABCDEF0123456789";
inline constexpr std::string_view kOkxPassphrase = "okx-passphrase-42";
// 2023-11-14T22:13:20.123Z
inline constexpr std::int64_t kOkxNow = 1700000000123;

inline Credentials okx_credentials(bool passphrase = true) {
    return Credentials{SecretString(kOkxKey), SecretString(kOkxSecret),
                       passphrase ? std::optional<SecretString>(SecretString(kOkxPassphrase)) : std::nullopt,
                       std::nullopt};
}

struct OkxOptions {
    MarketKind kind = MarketKind::Spot;
    bool credentials = true;
    bool passphrase = true;
    PositionMode position_mode = PositionMode::OneWay;
    MarginMode margin_mode = MarginMode::Cross;
    bool testnet = false;
};

// {"code":"0","msg":"","data":<data>}
inline std::string okx_ok(const nlohmann::json& data) {
    return nlohmann::json{{"code", "0"}, {"msg", ""}, {"data", data}}.dump();
}
inline std::string okx_envelope(std::string_view code, std::string_view msg, const nlohmann::json& data) {
    return nlohmann::json{{"code", code}, {"msg", msg}, {"data", data}}.dump();
}
// One per-order result.
inline nlohmann::json okx_result(std::string_view ord_id, std::string_view s_code = "0",
                                 std::string_view s_msg = "", std::string_view cl_ord_id = "") {
    return nlohmann::json{{"clOrdId", cl_ord_id}, {"ordId", ord_id}, {"sCode", s_code}, {"sMsg", s_msg},
                          {"tag", ""}, {"ts", "1695190491421"}};
}

// Whether `id` is of the form of the client order ids the client makes up:
// "olex" and digits, at most 32 characters.
inline bool okx_made_id(std::string_view id) {
    if (id.size() > 32 || id.size() <= 4 || id.substr(0, 4) != "olex") return false;
    return id.substr(4).find_first_not_of("0123456789") == std::string_view::npos;
}

// `body` without the client order id the client made up for it under `key`,
// which must be there and of the venue's form.
inline nlohmann::json without_made_id(nlohmann::json body, const std::string& key = "clOrdId") {
    const auto found = body.find(key);
    EXPECT_TRUE(found != body.end() && found->is_string() && okx_made_id(found->get<std::string>())) << body.dump();
    if (found != body.end()) body.erase(found);
    return body;
}

class OkxTest : public ::testing::Test {
protected:
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
    std::shared_ptr<WsHub> ws = std::make_shared<WsHub>();

    std::unique_ptr<OkxClient> make(OkxOptions o = {}) {
        ClientConfig config;
        config.market_kind = o.kind;
        config.position_mode = o.position_mode;
        config.margin_mode = o.margin_mode;
        config.testnet = o.testnet;
        auto client = std::make_unique<OkxClient>(
            std::make_unique<ScriptedTransport>(http), config,
            o.credentials ? std::optional<Credentials>(okx_credentials(o.passphrase)) : std::nullopt);
        client->set_clock(fixed_clock(kOkxNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        client->order_session.timeout = std::chrono::milliseconds(100);
        client->login_timeout = std::chrono::milliseconds(100);
        return client;
    }
    std::unique_ptr<OkxClient> swap(PositionMode mode = PositionMode::OneWay) {
        return make({.kind = MarketKind::UsdMFutures, .position_mode = mode});
    }
    nlohmann::json body(std::size_t i) const { return nlohmann::json::parse(*http->requests.at(i).body); }
    nlohmann::json last_body() const { return nlohmann::json::parse(*http->last().body); }
    // Empty listings of the two kinds of algo orders open_orders reads after the plain ones.
    void no_algo_orders() { http->ok(okx_ok(nlohmann::json::array())).ok(okx_ok(nlohmann::json::array())); }
};

namespace {

// The venue's answer to a good login.
constexpr std::string_view kLoginOk = R"({"event":"login","code":"0","msg":"","connId":"a4d3ae55"})";

}  // namespace
}  // namespace olvane::testing
