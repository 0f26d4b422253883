// How often a venue client reconnects to a stream whose peer keeps failing:
// a Binance client subscribed to trades over the real WebSocket transport,
// its stream host mapped to a loopback server that either shows a
// certificate for another host or refuses the WebSocket handshake, polled
// every 10 ms for 5 s. Counts the TCP connections the server accepted (one
// per attempt) and the Disconnected and Reconnected events the caller saw.
//
// Run by hand: bench_reconnect_storm_bench [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/exchanges/binance/client.hpp"
#include "net/test_hook.hpp"
#include "net/ws_transport.hpp"
#include "support/scripted_http.hpp"
#include "support/test_pki.hpp"
#include "support/ws_test_server.hpp"

namespace {

using namespace olvane;

struct Outcome {
    std::size_t attempts = 0;
    std::size_t disconnected = 0;
    std::size_t reconnected = 0;
};

Outcome run(test::WsTestServer& server, std::chrono::milliseconds span) {
    net::testing::map_host("stream.binance.com", 9443, "127.0.0.1", server.port());
    BinanceClient client(std::make_unique<testing::ScriptedTransport>(std::make_shared<testing::HttpScript>()),
                         ClientConfig{}, std::nullopt);
    client.with_ws_connector(std::make_unique<net::ThreadedWsConnector>());
    Outcome out;
    if (!client.subscribe_trades(Symbol("BTC", "USDT"))) {
        std::fprintf(stderr, "subscribe failed\n");
        return out;
    }
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        for (const Event& e : client.poll_events()) {
            if (std::holds_alternative<Disconnected>(e)) ++out.disconnected;
            if (std::holds_alternative<Reconnected>(e)) ++out.reconnected;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    out.attempts = server.accepted();
    return out;
}

void print(const char* what, const Outcome& o, std::chrono::milliseconds span) {
    std::printf("%-34s %4zu connection attempts in %lld s, %3zu Disconnected, %3zu Reconnected\n", what, o.attempts,
                static_cast<long long>(span.count() / 1000), o.disconnected, o.reconnected);
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::milliseconds span(1000 * (argc > 1 ? std::max(1, std::atoi(argv[1])) : 5));
    test::TestCa ca;
    net::testing::add_trusted_ca_pem(ca.cert_pem());
    {
        test::WsServerOptions wrong_host;
        wrong_host.tls = ca.issue_server({"other.example.test"});
        test::WsTestServer server(wrong_host);
        print("certificate for another host:", run(server, span), span);
    }
    {
        test::WsServerOptions refusing;
        refusing.tls = ca.issue_server({"stream.binance.com"});
        refusing.reject_status = 403;
        test::WsTestServer server(refusing);
        print("WebSocket handshake refused (403):", run(server, span), span);
    }
    // Connection threads end on their own; let them before the process does.
    for (int i = 0; i < 500 && net::testing::live_ws_workers() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    net::testing::reset();
    return 0;
}
