// The Binance REST client over the real transports (HTTPS client inside the
// request throttle) against a loopback server that stands in for the venue.
#if __has_include("support/loopback_server.hpp") && defined(OLVANE_NET_TEST_HOOK)

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/exchanges/binance/internal.hpp"
#include "core/throttle.hpp"
#include "exchanges/binance_fixture.hpp"
#include "net/http_client.hpp"
#include "net/test_hook.hpp"
#include "support/loopback_server.hpp"
#include "support/test_pki.hpp"

namespace olvane::testing {
namespace {

using olvane::test::RecordedRequest;
using olvane::test::ScriptedResponse;

// Runs the REST client through the real HTTPS transport and request throttle against a local
// server that answers under the venue's host name. A test certificate authority and a host mapping
// lead the client to that server, whose handler picks its answer by path, with the query cut off
// by target_path. One test fetches a ticker, places an order that is rate limited once, and asks
// for balances that are refused. It then compares the requests the server recorded with the exact
// signed text expected. The fixture removes the network hooks afterwards.
std::string target_path(const std::string& target) { return target.substr(0, target.find('?')); }

class BinanceLoopbackTest : public ::testing::Test {
protected:
    // The trusted certificate and the host mapping are set outside the fixture object, so they
    // would outlast the test. TearDown also runs after a failed ASSERT, so a test that stops early
    // still clears them.
    void TearDown() override { olvane::net::testing::reset(); }
};

TEST_F(BinanceLoopbackTest, MarketDataOrdersAndRateLimitOverHttps) {
    olvane::test::TestCa ca;
    int order_attempts = 0;
    std::mutex mu;
    olvane::test::LoopbackHttpServer server(
        ca.issue_server({"api.binance.com"}), [&](const RecordedRequest& r) -> ScriptedResponse {
            const std::string path = target_path(r.target);
            if (path == "/api/v3/ticker/24hr")
                return ScriptedResponse::json(
                    200, R"({"symbol":"BTCUSDT","lastPrice":"30000.10","bidPrice":"30000.00","askPrice":"30000.20",)"
                         R"("volume":"12.5","closeTime":1700000000000})");
            if (path == "/api/v3/order" && r.method == "POST") {
                std::lock_guard<std::mutex> lock(mu);
                // Attempt 1 gets the 429 and attempt 2 the order record, so success needs exactly
                // one resend.
                if (++order_attempts == 1) {
                    ScriptedResponse limited = ScriptedResponse::json(429, R"({"code":-1003,"msg":"Too many requests"})");
                    // A wait of zero seconds is still a wait handed to the sleep callback, which
                    // is what the test counts.
                    limited.headers.emplace_back("Retry-After", "0");
                    return limited;
                }
                return ScriptedResponse::json(200, OrderJson{}.dump());
            }
            if (path == "/api/v3/account")
                return ScriptedResponse::json(
                    400, R"({"code":-2010,"msg":"Order would immediately match and take."})");
            return ScriptedResponse::json(404, "{}");
        });
    // The client must trust the authority that signed the server certificate, or the handshake
    // would fail.
    olvane::net::testing::add_trusted_ca_pem(ca.cert_pem());
    olvane::net::testing::map_host("api.binance.com", 443, "127.0.0.1", server.port());

    ClientConfig config;
    auto http = olvane::net::HttpClient::build(config);
    ASSERT_TRUE(http.ok()) << http.error().to_string();
    // The sleep callback records the delay instead of waiting, so the test sees the throttle's
    // pauses without spending the time.
    std::vector<std::chrono::nanoseconds> slept;
    auto throttled = std::make_unique<ThrottledTransport>(
        std::move(http).value(), RetryPolicy{}, [&](std::chrono::nanoseconds d) { slept.push_back(d); },
        [] { return 0.0; });
    BinanceClient client(std::move(throttled), config, doc_credentials());
    client.set_clock(fixed_clock(kNow));

    const auto ticker = client.ticker(btc_usdt());
    ASSERT_TRUE(ticker.ok()) << ticker.error().to_string();
    EXPECT_EQ(ticker->last, dec("30000.1"));
    EXPECT_EQ(ticker->timestamp, 1700000000000);

    // The venue's 429 is waited out and the same signed order sent again.
    OrderRequest order = limit(Side::Buy, "1", "30000");
    order.client_order_id = "a b&c";
    const auto placed = client.place_order(order);
    ASSERT_TRUE(placed.ok()) << placed.error().to_string();
    EXPECT_EQ(placed->id, "42");
    EXPECT_EQ(slept.size(), 1u);

    // A venue error body reaches the caller as the venue's refusal.
    const auto balances = client.balances();
    ASSERT_FALSE(balances.ok());
    EXPECT_EQ(balances.error(),
              ExchangeError::order_rejected("-2010", "Order would immediately match and take."));

    // Four requests are expected: the ticker, the order twice and the account query. The checks
    // below rely on this order.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/api/v3/ticker/24hr?symbol=BTCUSDT");
    EXPECT_FALSE(seen[0].has("X-MBX-APIKEY"));
    // Both attempts must carry the same text. With the clock fixed at 1499827319559 the timestamp,
    // and so the signature, does not change between them.
    for (std::size_t i : {1u, 2u}) {
        const RecordedRequest& r = seen[i];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.value("X-MBX-APIKEY"), kApiKey);
        EXPECT_TRUE(r.body.empty());
        const std::string signed_text =
            "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=1&price=30000&timeInForce=GTC&newClientOrderId=a%20b%26c"
            "&newOrderRespType=RESULT&recvWindow=5000&timestamp=1499827319559";
        // The signature covers the query as sent, already percent-encoded, so "a b&c" is signed as
        // a%20b%26c. The signature itself comes last and is not part of the signed text.
        EXPECT_EQ(r.target, "/api/v3/order?" + signed_text + "&signature=" +
                                binance::sign_payload(kDocSecret, signed_text));
    }
    EXPECT_EQ(seen[3].method, "GET");
    EXPECT_EQ(target_path(seen[3].target), "/api/v3/account");
}

}  // namespace
}  // namespace olvane::testing

#endif
