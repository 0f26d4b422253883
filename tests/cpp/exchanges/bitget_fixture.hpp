// Shared set-up of the Bitget tests: a client over a scripted transport and
// the fake WebSocket connector, with a fixed clock, and the venue's replies.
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

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "support/fake_ws.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing::bitget_test {

inline constexpr std::string_view kKey = "bg_0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kSecret = "bitget-test-secret-0123456789abcdef";
inline constexpr std::string_view kPassphrase = "pass-phrase-42";
inline constexpr std::int64_t kNow = 1700000000123;

inline Credentials credentials(bool passphrase = true) {
    return Credentials{SecretString(kKey), SecretString(kSecret),
                       passphrase ? std::optional<SecretString>(SecretString(kPassphrase)) : std::nullopt,
                       std::nullopt};
}

struct Options {
    MarketKind kind = MarketKind::Spot;
    bool credentials = true;
    bool passphrase = true;
    PositionMode position_mode = PositionMode::OneWay;
    MarginMode margin_mode = MarginMode::Cross;
};

inline std::unique_ptr<BitgetClient> make_client(const Options& o, std::shared_ptr<HttpScript> http,
                                                 std::shared_ptr<WsHub> ws) {
    ClientConfig config;
    config.market_kind = o.kind;
    config.position_mode = o.position_mode;
    config.margin_mode = o.margin_mode;
    auto client = std::make_unique<BitgetClient>(
        std::make_unique<ScriptedTransport>(std::move(http)), config,
        o.credentials ? std::optional<Credentials>(credentials(o.passphrase)) : std::nullopt);
    client->set_clock(fixed_clock(kNow));
    client->with_ws_connector(std::make_unique<FakeWsConnector>(std::move(ws)));
    // A login left unanswered fails a test at once rather than after the
    // venue's own wait.
    client->login_timeout = std::chrono::milliseconds(100);
    return client;
}

inline const std::string kLoginAck = R"({"event":"login","code":0,"msg":""})";

class BitgetTest : public ::testing::Test {
protected:
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
    std::shared_ptr<WsHub> ws = std::make_shared<WsHub>();

    std::unique_ptr<BitgetClient> make(Options o = {}) { return make_client(o, http, ws); }
    std::unique_ptr<BitgetClient> futures(PositionMode mode = PositionMode::OneWay) {
        return make({.kind = MarketKind::UsdMFutures, .position_mode = mode});
    }
    // A successful envelope around `data` (a JSON text).
    HttpScript& ok(std::string_view data) {
        return http->ok(R"({"code":"00000","msg":"success","requestTime":1700000000000,"data":)" + std::string(data) +
                        "}");
    }
    // Every connection opened from now on answers a login sent on it with
    // `verdict`, as the venue does before anything else.
    void answer_logins(std::string verdict = kLoginAck) {
        ws->on_connect = [verdict](WsLine& line) {
            line.on_send = [verdict](WsLine& l, const std::string& text) {
                if (text.find(R"("op":"login")") != std::string::npos) l.text(verdict);
            };
        };
    }
    nlohmann::json sent_body(std::size_t i) const { return nlohmann::json::parse(*http->requests.at(i).body); }
    nlohmann::json last_body() const { return nlohmann::json::parse(*http->last().body); }
};

}  // namespace olvane::testing::bitget_test

namespace olvane::testing {
namespace {

// The market the stream and conformance tests read, under its venue id.
const kit::VenueSymbolMap kBtc{{"BTCUSDT", Symbol("BTC", "USDT")}};

}  // namespace
}  // namespace olvane::testing
