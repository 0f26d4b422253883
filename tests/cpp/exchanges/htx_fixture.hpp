// Shared set-up of the HTX tests: a client over the scripted transport and
// the fake connector with a fixed clock, and the venue's reply shapes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/exchanges/htx/client.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "support/fake_ws.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing {

// The key pair of the venue's signing example (the secret is a placeholder
// of the same form); 2017-05-11T15:19:30 UTC.
inline constexpr std::string_view kHtxKey = "e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx";
inline constexpr std::string_view kHtxSecret = "b0xxxxxx-c6xxxxxx-94xxxxxx-dxxxx";
inline constexpr std::int64_t kHtxNow = 1494515970000;

inline Credentials htx_credentials() {
    return Credentials{SecretString(kHtxKey), SecretString(kHtxSecret), std::nullopt, std::nullopt};
}

inline std::string ok_data(const std::string& data) { return R"({"status":"ok","data":)" + data + "}"; }
// The swaps' v5 envelope of a success.
inline std::string v5(const std::string& data) {
    return R"({"code":200,"message":"Success","data":)" + data + R"(,"ts":1737020044270})";
}
inline const std::string kSpotAccounts = ok_data(R"([{"id":7,"type":"margin"},{"id":123,"type":"spot","state":"working"}])");

// The account streams' answers to an admitted authentication.
inline constexpr std::string_view kHtxSpotAuthOk = R"({"action":"req","code":200,"ch":"auth","data":{}})";
inline constexpr std::string_view kHtxSwapAuthOk = R"({"op":"auth","type":"api","err-code":0,"ts":1})";

// Connections on which the venue answers every authentication with `spot`
// and `swap` (an admission unless a test says otherwise).
inline void htx_answer_auth(WsHub& hub, std::string spot = std::string(kHtxSpotAuthOk),
                            std::string swap = std::string(kHtxSwapAuthOk)) {
    hub.on_connect = [spot, swap](WsLine& line) {
        line.on_send = [spot, swap](WsLine& l, const std::string& sent) {
            if (sent.starts_with(R"({"action":"req","ch":"auth")")) l.text(spot);
            if (sent.starts_with(R"({"op":"auth")")) l.text(swap);
        };
    };
}

class HtxTest : public ::testing::Test {
protected:
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
    std::shared_ptr<WsHub> ws = [] {
        auto hub = std::make_shared<WsHub>();
        htx_answer_auth(*hub);
        return hub;
    }();

    std::unique_ptr<HtxClient> make(MarketKind kind = MarketKind::Spot, bool credentials = true,
                                    bool connector = true) {
        ClientConfig config;
        config.market_kind = kind;
        auto client = std::make_unique<HtxClient>(std::make_unique<ScriptedTransport>(http), config,
                                                  credentials ? std::optional<Credentials>(htx_credentials())
                                                              : std::nullopt);
        client->set_clock(fixed_clock(kHtxNow));
        if (connector) client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        return client;
    }
    std::unique_ptr<HtxClient> swap() { return make(MarketKind::UsdMFutures); }
    // A spot client whose account id is known already.
    std::unique_ptr<HtxClient> spot() {
        auto client = make();
        client->spot_account_id = "123";
        return client;
    }
    const HttpRequest& last() const { return http->last(); }
    std::string body() const { return http->last().body.value_or("(none)"); }
};

namespace {

// The market the stream and conformance tests read, under its venue id.
const kit::VenueSymbolMap kBtc{{"btcusdt", Symbol("BTC", "USDT")}, {"BTC-USDT", Symbol("BTC", "USDT")}};

}  // namespace
}  // namespace olvane::testing
