// The Binance streams and the WebSocket order API over the real WebSocket
// transport (TLS, handshake, worker threads) against a loopback server that
// stands in for the venue's hosts.
#if __has_include("support/ws_test_server.hpp") && defined(OLVANE_NET_TEST_HOOK)

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchanges/binance_fixture.hpp"
#include "net/test_hook.hpp"
#include "net/ws_transport.hpp"
#include "support/test_pki.hpp"
#include "support/ws_test_server.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;

// Polls until `done` holds for the events collected so far, or 15 s pass.
bool poll_until(BinanceClient& client, std::vector<Event>& events,
                const std::function<bool(const std::vector<Event>&)>& done) {
    // The deadline comes from the steady clock, so a change of the wall clock cannot shorten or
    // stretch the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        // Events are appended to what the caller already holds and never cleared, so counts run
        // across successive calls. The predicate is tested once the whole batch is in, and it may
        // therefore see several new events at once.
        for (Event& e : client.poll_events()) events.push_back(std::move(e));
        if (done(events)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// T has to be one of Event's alternatives, or std::holds_alternative does not compile.
template <class T>
std::size_t count_of(const std::vector<Event>& events) {
    std::size_t n = 0;
    for (const Event& e : events) n += std::holds_alternative<T>(e) ? 1 : 0;
    return n;
}

class BinanceWsLoopbackTest : public BinanceRestTest {
protected:
    // The trusted CA and the host mappings are set through free functions rather than an object
    // the test owns. gtest runs TearDown even when an ASSERT leaves the test body early, so they
    // cannot leak into the next test.
    void TearDown() override { olvane::net::testing::reset(); }
};

TEST_F(BinanceWsLoopbackTest, StreamReconnectsAndOrderIsPlacedOverTls) {
    olvane::test::TestCa ca;
    olvane::test::WsServerOptions options;
    // One server plays both hosts, so its certificate has to carry both names for the client's TLS
    // checks.
    options.tls = ca.issue_server({"stream.binance.com", "ws-api.binance.com"});
    olvane::test::WsTestServer server(options);
    // The request target tells the two roles apart: the order API path gets order replies, and any
    // other connection is treated as a market stream.
    server.on_text([](olvane::test::WsPeer& peer, const std::string& text) {
        const json request = json::parse(text, nullptr, false);
        if (peer.request().target == "/ws-api/v3") {
            OrderJson order;
            order.client_id = request["params"].value("newClientOrderId", "");
            // This frame carries a foreign id and arrives first, so the order succeeds only if the
            // client skips it and waits for its own id.
            peer.send_text(R"({"id":"unrelated","status":200})");
            peer.send_text(json{{"id", request["id"]}, {"status", 200}, {"result", json::parse(order.dump())}}.dump());
        } else if (request.value("method", "") == "SUBSCRIBE") {
            peer.send_text(json{{"result", nullptr}, {"id", request["id"]}}.dump());
            // A trade is sent only in answer to SUBSCRIBE, so a trade on a connection proves that
            // the client subscribed there. With "m" true the buyer was the maker, which is why
            // Side::Sell is expected as the aggressor.
            peer.send_text(R"({"e":"trade","s":"BTCUSDT","p":"30000.5","q":"0.25","T":1700000000000,"m":true})");
        }
    });
    olvane::net::testing::add_trusted_ca_pem(ca.cert_pem());
    // Both venue ports lead to the same loopback port. The client still believes it talks to the
    // venue, as the Host header checked below shows.
    olvane::net::testing::map_host("stream.binance.com", 9443, "127.0.0.1", server.port());
    olvane::net::testing::map_host("ws-api.binance.com", 443, "127.0.0.1", server.port());

    auto client = make();
    client->with_ws_connector(std::make_unique<olvane::net::ThreadedWsConnector>());
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));

    std::vector<Event> events;
    ASSERT_TRUE(poll_until(*client, events, [](const auto& e) { return count_of<TradePrint>(e) == 1; }));
    const auto& trade = std::get<TradePrint>(events.at(0));
    EXPECT_EQ(trade.symbol, btc_usdt());
    EXPECT_EQ(trade.price, dec("30000.5"));
    EXPECT_EQ(trade.aggressor, Side::Sell);
    olvane::test::WsPeer* first = server.wait_peer(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->request().target, "/ws");
    EXPECT_EQ(first->request().value("Host"), "stream.binance.com:9443");

    // The venue drops the stream: it is reopened, the subscription replayed,
    // and trades flow again.
    first->drop();
    // Two means the trade from before the drop plus one from the new connection, because the
    // events vector is carried over.
    ASSERT_TRUE(poll_until(*client, events, [](const auto& e) { return count_of<TradePrint>(e) == 2; }));
    EXPECT_EQ(count_of<Disconnected>(events), 1u);
    EXPECT_EQ(count_of<Reconnected>(events), 1u);
    olvane::test::WsPeer* second = server.wait_peer(1);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->wait_texts(1));
    // Whole frames are compared, so the replayed subscription must match the first one to the
    // letter, its id included.
    EXPECT_EQ(second->texts(), first->texts());

    OrderRequest request = limit(Side::Buy, "1", "30000");
    request.client_order_id = "loop-1";
    const Result<Order> placed = client->place_order_ws(request);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->id, "42");
    EXPECT_EQ(placed->client_order_id, "loop-1");

    // Releasing the client ends its three connections; their threads finish
    // while the server still answers the Close frames.
    client.reset();
    // The worker count is polled because the threads may still be finishing when reset() returns.
    // The expectation after the loop tells a clean end from an expired deadline.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (olvane::net::testing::live_ws_workers() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(olvane::net::testing::live_ws_workers(), 0u);
}

}  // namespace
}  // namespace olvane::testing

#endif
