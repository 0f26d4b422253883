#include "net/ws_transport.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/exchanges/kit/withheld.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "core/records.hpp"
#include "core/wsutil.hpp"
#include "net/test_hook.hpp"
#include "support/test_pki.hpp"
#include "support/ws_test_server.hpp"

namespace olvane::net {
namespace {

using namespace std::chrono_literals;
using olvane::test::WsPeer;
using olvane::test::WsServerOptions;
using olvane::test::WsTestServer;

constexpr auto kDeadline = 15s;

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = kDeadline) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Drained {
    std::vector<std::string> texts;
    std::optional<ExchangeError> error;
    bool ended = false;  // the handle turned not open
};

// Polls until the handle is no longer open, collecting everything.
Drained drain_to_end(WsConnection& conn) {
    Drained d;
    d.ended = eventually([&] {
        auto item = conn.try_recv();
        if (!item.ok()) {
            d.error = item.error();
        } else if (item.value()) {
            d.texts.push_back(std::move(*item.value()));
        }
        return !conn.is_open();
    });
    return d;
}

// Polls until `count` texts arrived (or the connection ended).
std::vector<std::string> receive(WsConnection& conn, std::size_t count) {
    std::vector<std::string> texts;
    eventually([&] {
        auto item = conn.try_recv();
        if (item.ok() && item.value()) texts.push_back(std::move(*item.value()));
        return texts.size() >= count || !conn.is_open();
    });
    return texts;
}

std::string gzip(const std::string& data) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9,
                           Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::unique_ptr<WsConnection> open(WsConnector& connector, const std::string& url) {
    auto conn = connector.connect(url);
    EXPECT_TRUE(conn.ok());
    return conn.ok() ? std::move(conn).value() : nullptr;
}

// A connection to a fresh `server` and the server's side of it, its first
// (null when either is missing).
struct Opened {
    std::unique_ptr<WsConnection> conn;
    WsPeer* peer = nullptr;
};
Opened open_peer(WsConnector& connector, WsTestServer& server, const WsOptions& options = {}) {
    auto conn = connector.connect(server.url(), options);
    EXPECT_TRUE(conn.ok());
    if (!conn.ok()) return {};
    WsPeer* peer = server.wait_peer();
    return {std::move(conn).value(), peer};
}

// A port on 127.0.0.1 that nothing listens on.
std::uint16_t closed_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// Connects and drains to the end: the connection must end with one network
// error and no text. Returns the error's text ("" when it did not fail so).
std::string network_failure(WsConnector& connector, const std::string& url) {
    auto conn = open(connector, url);
    if (!conn) return "";
    const Drained d = drain_to_end(*conn);
    EXPECT_TRUE(d.ended);
    EXPECT_TRUE(d.texts.empty());
    EXPECT_TRUE(d.error);
    if (!d.error) return "";
    EXPECT_EQ(d.error->kind(), ExchangeError::Kind::Network);
    return d.error->to_string();
}

class WsTransportTest : public ::testing::Test {
protected:
    void TearDown() override {
        testing::reset();
        // No connection thread may outlive its handle and its peer.
        EXPECT_TRUE(eventually([] { return testing::live_ws_workers() == 0; }))
            << testing::live_ws_workers() << " connection threads still running";
    }

    ThreadedWsConnector connector_;
};

// ---------------------------------------------------------------------------
// Frames from the peer

TEST_F(WsTransportTest, TextsArriveInOrderThenCloseEndsTheConnection) {
    WsTestServer server;
    server.on_connect([](WsPeer& peer) {
        peer.send_text("first");
        peer.send_text("");
        peer.send_text("{\"e\":\"trade\",\"p\":\"1.5\"}");
        peer.send_close();
    });
    auto conn = open(connector_, server.url());
    ASSERT_TRUE(conn);
    const Drained d = drain_to_end(*conn);
    ASSERT_TRUE(d.ended);
    EXPECT_EQ(d.texts, (std::vector<std::string>{"first", "", "{\"e\":\"trade\",\"p\":\"1.5\"}"}));
    EXPECT_FALSE(d.error) << d.error->to_string();
    EXPECT_FALSE(conn->is_open());
    auto later = conn->try_recv();
    ASSERT_TRUE(later.ok());
    EXPECT_FALSE(later.value());
    const Status sent = conn->send_text("too late");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().kind(), ExchangeError::Kind::NotConnected);
    EXPECT_EQ(sent.error().to_string(), "not connected");
}

// The reader takes what the worker queued in batches while the worker keeps
// queueing: nothing may be lost, repeated or reordered across the hand-overs.
TEST_F(WsTransportTest, ALongBurstReadWhileItArrivesKeepsEveryTextInOrder) {
    constexpr int kCount = 20000;
    WsTestServer server;
    server.on_connect([](WsPeer& peer) {
        for (int i = 0; i < kCount; ++i) peer.send_text(std::to_string(i));
        peer.send_close();
    });
    auto conn = open(connector_, server.url());
    ASSERT_TRUE(conn);
    std::vector<std::string> texts;
    bool failed = false;
    const bool ended = eventually([&] {
        for (;;) {  // everything queued so far, as a poll does
            auto item = conn->try_recv();
            if (!item.ok()) failed = true;
            if (!item.ok() || !item.value()) break;
            texts.push_back(std::move(*item.value()));
        }
        return !conn->is_open();
    });
    ASSERT_TRUE(ended);
    EXPECT_FALSE(failed);
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(texts[static_cast<std::size_t>(i)], std::to_string(i));
}

// The same burst drained a batch at a time, the texts read where the
// connection holds them, every few drains a single text taken by try_recv
// between them; texts of many lengths, so that a text read at another's
// bounds shows. The end (the peer's close) stops the drain.
TEST_F(WsTransportTest, ABurstDrainedWhileItArrivesIsHandedOverWholeAndInOrder) {
    constexpr int kCount = 20000;
    const auto text_of = [](int i) { return std::string(static_cast<std::size_t>(i % 41), 'x') + std::to_string(i); };
    WsTestServer server;
    server.on_connect([&](WsPeer& peer) {
        for (int i = 0; i < kCount; ++i) peer.send_text(text_of(i));
        peer.send_close();
    });
    auto conn = open(connector_, server.url());
    ASSERT_TRUE(conn);
    std::vector<std::string> texts;
    int drains = 0;
    bool failed = false;
    const bool ended = eventually([&] {
        if (++drains % 5 == 0) {
            auto item = conn->try_recv();
            if (item.ok() && item.value()) texts.push_back(std::move(*item.value()));
        }
        const std::size_t before = texts.size();
        const std::size_t handed = conn->drain_texts([&](std::string_view text) { texts.emplace_back(text); });
        failed = failed || handed != texts.size() - before;
        return !conn->is_open();
    });
    ASSERT_TRUE(ended);
    EXPECT_FALSE(failed);
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(texts[static_cast<std::size_t>(i)], text_of(i));
    EXPECT_EQ(conn->drain_texts([](std::string_view) {}), 0u);
    EXPECT_EQ(conn->send_text("x").error().kind(), ExchangeError::Kind::NotConnected);
}

TEST_F(WsTransportTest, BinaryFramesAreDecodedOrDropped) {
    const std::string json = "{\"ch\":\"market.btcusdt.trade.detail\",\"ts\":1700000000000}";
    WsTestServer server;
    server.on_connect([&](WsPeer& peer) {
        peer.send_binary(gzip(json));                       // gzip: inflated
        peer.send_binary("{\"plain\":true}");               // UTF-8: as is
        peer.send_binary(std::string("\xFF\xFE", 2));       // not UTF-8: dropped
        peer.send_binary("");                               // empty text
        peer.send_binary(std::string("\x1F\x8B\x08\x00garbage", 11));  // corrupt gzip: dropped
        peer.send_binary(gzip(std::string("\xC3\x28", 2))); // inflates to invalid UTF-8: dropped
        peer.send_binary("caf\xC3\xA9");                    // multi-byte UTF-8
        peer.send_text("end");
        peer.send_close();
    });
    auto conn = open(connector_, server.url());
    ASSERT_TRUE(conn);
    const Drained d = drain_to_end(*conn);
    ASSERT_TRUE(d.ended);
    EXPECT_FALSE(d.error);
    EXPECT_EQ(d.texts,
              (std::vector<std::string>{json, "{\"plain\":true}", "", "caf\xC3\xA9", "end"}));
}

TEST_F(WsTransportTest, GzipBombIsDroppedAndTheConnectionCarriesOn) {
    // 20 MiB of text compresses to a few kilobytes; inflating it whole would
    // hand the caller a frame beyond the cap.
    const std::string bomb = gzip(std::string(20u << 20, 'a'));
    ASSERT_LT(bomb.size(), 1u << 20);
    WsTestServer server;
    server.on_connect([&](WsPeer& peer) {
        peer.send_binary(bomb);
        peer.send_text("after");
    });
    auto conn = open(connector_, server.url());
    ASSERT_TRUE(conn);
    EXPECT_EQ(receive(*conn, 1), (std::vector<std::string>{"after"}));
    EXPECT_TRUE(conn->is_open());
}

TEST_F(WsTransportTest, PingIsAnsweredByOnePongWithItsPayloadAndYieldsNoItem) {
    WsTestServer server;
    auto [conn, peer] = open_peer(connector_, server);
    ASSERT_TRUE(conn && peer);
    peer->send_ping(std::string("\x01\x02", 2));
    peer->send_text("after ping");
    EXPECT_EQ(receive(*conn, 1), (std::vector<std::string>{"after ping"}));
    // The client writes in order: once this text is in, every pong it sent is too.
    ASSERT_TRUE(conn->send_text("marker").ok());
    ASSERT_TRUE(peer->wait_texts(1));
    EXPECT_EQ(peer->pongs(), (std::vector<std::string>{std::string("\x01\x02", 2)}));
    auto item = conn->try_recv();
    ASSERT_TRUE(item.ok());
    EXPECT_FALSE(item.value());
    EXPECT_TRUE(conn->is_open());
}

TEST_F(WsTransportTest, PeerDroppingTcpIsAnErrorThenNotOpen) {
    WsTestServer server;
    server.on_connect([](WsPeer& peer) {
        peer.send_text("last words");
        peer.drop();
    });
    auto conn = open(connector_, server.url());
    ASSERT_TRUE(conn);
    const Drained d = drain_to_end(*conn);
    ASSERT_TRUE(d.ended);
    EXPECT_EQ(d.texts, (std::vector<std::string>{"last words"}));
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->kind(), ExchangeError::Kind::Network);
    EXPECT_EQ(conn->send_text("x").error().kind(), ExchangeError::Kind::NotConnected);
}

TEST_F(WsTransportTest, SendFailsOnceTheWorkerEndedEvenBeforeTheEndIsDrained) {
    WsTestServer server;
    server.on_connect([](WsPeer& peer) { peer.send_close(); });
    auto conn = open(connector_, server.url());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(eventually([] { return testing::live_ws_workers() == 0; }));
    EXPECT_TRUE(conn->is_open());  // the end has not been taken yet
    EXPECT_EQ(conn->send_text("x").error().kind(), ExchangeError::Kind::NotConnected);
    auto item = conn->try_recv();
    ASSERT_TRUE(item.ok());
    EXPECT_FALSE(item.value());
    EXPECT_FALSE(conn->is_open());
}

// ---------------------------------------------------------------------------
// Frames to the peer, closing

TEST_F(WsTransportTest, TextsQueuedBeforeTheHandshakeAreSentInOrder) {
    WsTestServer server;
    auto conn = open(connector_, server.url());
    ASSERT_TRUE(conn);
    std::vector<std::string> sent;
    for (int i = 0; i < 50; ++i) {
        sent.push_back("{\"id\":" + std::to_string(i) + "}");
        ASSERT_TRUE(conn->send_text(sent.back()).ok());
    }
    WsPeer* peer = server.wait_peer();
    ASSERT_NE(peer, nullptr);
    // And after the connection stands, a large text as well.
    sent.push_back(std::string(1u << 20, 'x'));
    ASSERT_TRUE(conn->send_text(sent.back()).ok());
    ASSERT_TRUE(peer->wait_texts(sent.size()));
    EXPECT_EQ(peer->texts(), sent);
}

// A text written while the one before it is still unacknowledged must not
// wait for that acknowledgement: a peer that has just sent something delays
// its acknowledgements (by tens of milliseconds).
TEST_F(WsTransportTest, ATextRightAfterAnotherGoesOutAtOnce) {
    WsTestServer server;
    auto [conn, peer] = open_peer(connector_, server);
    ASSERT_TRUE(conn && peer);
    // Every round would take that long; the fastest shows it without load noise.
    auto fastest = std::chrono::steady_clock::duration::max();
    for (std::size_t i = 1; i <= 5; ++i) {
        peer->send_text("go");
        ASSERT_EQ(receive(*conn, 1), (std::vector<std::string>{"go"}));
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(conn->send_text("first").ok());
        ASSERT_TRUE(conn->send_text("second").ok());
        ASSERT_TRUE(peer->wait_texts(2 * i));
        fastest = std::min(fastest, std::chrono::steady_clock::now() - sent);
    }
    EXPECT_LT(fastest, 30ms);
}

TEST_F(WsTransportTest, DroppingAnIdleHandleSendsCloseAtOnce) {
    WsTestServer server;
    auto [conn, peer] = open_peer(connector_, server);
    ASSERT_TRUE(conn && peer);
    ASSERT_TRUE(conn->send_text("sent before the drop").ok());
    ASSERT_TRUE(peer->wait_texts(1));  // now nothing is pending: the drop alone must act
    conn.reset();
    EXPECT_TRUE(peer->wait_close_frame());
    EXPECT_EQ(peer->texts(), (std::vector<std::string>{"sent before the drop"}));
}

TEST_F(WsTransportTest, CloseTakesEffectAtTheNextEvent) {
    WsTestServer server;
    auto [conn, peer] = open_peer(connector_, server);
    ASSERT_TRUE(conn && peer);
    // Once a frame has arrived the client is open and idle.
    peer->send_text("ready");
    ASSERT_EQ(receive(*conn, 1), (std::vector<std::string>{"ready"}));
    conn->close();
    EXPECT_FALSE(conn->is_open());
    // Any frame from the peer, a ping included, lets the worker see the flag.
    peer->send_ping("wake");
    EXPECT_TRUE(peer->wait_close_frame());
    EXPECT_FALSE(conn->is_open());
}

// A connection is "connecting" until its handshakes are done, and only then:
// the reconnecting reader reports a recovery from that moment.
TEST_F(WsTransportTest, ConnectingUntilTheHandshakesAreDone) {
    WsServerOptions silent;
    silent.silent = true;
    WsTestServer never(silent);
    ThreadedWsConnector connector(300ms);
    auto waiting = open(connector, never.url());
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->is_open());
    EXPECT_TRUE(waiting->is_connecting());
    ASSERT_TRUE(never.wait_accepted(1));
    EXPECT_TRUE(waiting->is_connecting());
    (void)drain_to_end(*waiting);
    EXPECT_FALSE(waiting->is_connecting());  // ended without opening

    WsTestServer server;
    auto [conn, peer] = open_peer(connector, server);
    ASSERT_TRUE(conn && peer);
    EXPECT_TRUE(eventually([&] { return !conn->is_connecting(); }));
    EXPECT_TRUE(conn->is_open());
    conn->close();
    EXPECT_FALSE(conn->is_connecting());
}

// The one cross-thread operation: close_all raises every live connection's
// close flag, and each connection's thread then closes it at its next event,
// though nobody polls or releases the handles.
TEST_F(WsTransportTest, CloseAllFromAnotherThreadEndsEveryConnection) {
    WsTestServer server;
    auto connector = std::make_unique<ThreadedWsConnector>();
    auto first = open(*connector, server.url());
    auto second = open(*connector, server.url());
    ASSERT_TRUE(first && second);
    WsPeer* a = server.wait_peer(0);
    WsPeer* b = server.wait_peer(1);
    ASSERT_TRUE(a && b);
    std::thread([&connector] { connector->close_all(); }).join();
    // Frames still coming in are what the worker acts on.
    a->send_text("tick");
    b->send_text("tick");
    EXPECT_TRUE(a->wait_close_frame());
    EXPECT_TRUE(b->wait_close_frame());
    EXPECT_TRUE(eventually([] { return testing::live_ws_workers() == 0; }));
    EXPECT_FALSE(first->is_open());
    EXPECT_FALSE(second->is_open());
}

TEST_F(WsTransportTest, WorkerEndsWhenThePeerNeverAnswersOurClose) {
    WsServerOptions options;
    options.stop_reading_after = 0;
    WsTestServer server(options);
    ThreadedWsConnector connector(300ms);
    auto conn = open(connector, server.url());
    ASSERT_TRUE(conn);
    ASSERT_NE(server.wait_peer(), nullptr);
    conn.reset();
    // Bounded by the connector's time-out, not by the peer.
    EXPECT_TRUE(eventually([] { return testing::live_ws_workers() == 0; }, 10s));
}

// ---------------------------------------------------------------------------
// Opening failures: one Error item, never a failed connect

TEST_F(WsTransportTest, UnresolvableHostIsAnErrorItem) {
    auto conn = open(connector_, "wss://stream.olvane.invalid/ws?listenKey=SECRET123");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(eventually([] { return testing::live_ws_workers() == 0; }));
    EXPECT_TRUE(conn->is_open());  // until the failure is taken
    EXPECT_TRUE(conn->send_text("x").error().kind() == ExchangeError::Kind::NotConnected);
    const Drained d = drain_to_end(*conn);
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->kind(), ExchangeError::Kind::Network);
    EXPECT_NE(d.error->to_string().find("could not resolve to any address"), std::string::npos)
        << d.error->to_string();
    EXPECT_EQ(d.error->to_string().find("SECRET123"), std::string::npos);
    EXPECT_TRUE(d.texts.empty());
}

TEST_F(WsTransportTest, UnusableUrlsAreErrorItemsThatNeverQuoteTheUrl) {
    const std::string port = std::to_string(closed_port());
    const std::vector<std::string> urls = {
        "https://127.0.0.1:" + port + "/?token=SECRET123",  // another scheme
        "SECRET123",                                        // no scheme
        "ws:SECRET123",                                     // no authority
        "ws:///SECRET123",                                  // no host
        "ws://127.0.0.1:99999/SECRET123",                   // port out of range
        "ws://127.0.0.1:0/SECRET123",
        "ws://127.0.0.1:8x/SECRET123",
        "ws://user:SECRET123@127.0.0.1:" + port + "/",      // user information
        "ws://bad host/SECRET123",
        "ws://[::1/SECRET123",
        "ws://127.0.0.1:" + port + "/?token=SECRET123",     // nothing listening
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        const std::string text = network_failure(connector_, url);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("SECRET123"), std::string::npos) << text;
    }
}

TEST_F(WsTransportTest, OtherSchemeNamesTheUnsupportedScheme) {
    EXPECT_NE(network_failure(connector_, "http://127.0.0.1:1/").find("unsupported URL scheme"),
              std::string::npos);
}

// An order session over the real transport whose peer takes the order text
// and then drops the connection, or never answers it: the order went out
// once, and the error says it may stand. A peer that is not there says
// nothing of the kind.
TEST_F(WsTransportTest, AnOrderSessionThatLosesItsReplySaysTheOutcomeIsUnknown) {
    const std::string order = R"({"id":"1","method":"order.place"})";
    const auto place = [&](kit::WsSession& session, const std::string& url) {
        return session.request(&connector_, url, {}, {}, order, kit::reply_with_id("id", "1"), kit::Withheld{},
                               [](const nlohmann::json&) -> Status { return {}; });
    };
    for (const bool answer_nothing : {false, true}) {
        SCOPED_TRACE(answer_nothing ? "silent" : "dropped");
        WsTestServer server;
        server.on_text([answer_nothing](WsPeer& peer, const std::string&) {
            if (!answer_nothing) peer.drop();
        });
        kit::WsSession session;
        session.timeout = 300ms;
        const Status lost = place(session, server.url());
        ASSERT_FALSE(lost);
        EXPECT_TRUE(lost.error().outcome_unknown()) << lost.error().to_string();
        EXPECT_EQ(lost.error().kind(), answer_nothing ? ExchangeError::Kind::Timeout : ExchangeError::Kind::Network);
        WsPeer* peer = server.wait_peer();
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(peer->texts(), (std::vector<std::string>{order}));
        EXPECT_EQ(server.peer_count(), 1u);
        session.close();
    }
    std::string gone;
    {
        WsTestServer closed;
        gone = closed.url();
    }
    kit::WsSession session;
    const Status refused = place(session, gone);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().outcome_unknown()) << refused.error().to_string();
}

TEST_F(WsTransportTest, SilentPeerFailsAfterTheHandshakeTimeout) {
    WsServerOptions options;
    options.silent = true;
    WsTestServer server(options);
    ThreadedWsConnector connector(300ms);
    // A peer that never answers must not keep the connection open.
    const std::string text = network_failure(connector, server.url());
    EXPECT_NE(text.find("timed out"), std::string::npos) << text;
    EXPECT_EQ(server.accepted(), 1u);
}

TEST_F(WsTransportTest, UpgradeRefusedByHttpStatusIsAnError) {
    WsServerOptions options;
    options.reject_status = 403;
    WsTestServer server(options);
    EXPECT_FALSE(network_failure(connector_, server.url()).empty());
    EXPECT_EQ(server.rejected_requests().size(), 1u);
    EXPECT_EQ(server.peer_count(), 0u);
}

// ---------------------------------------------------------------------------
// The upgrade request

TEST_F(WsTransportTest, RequestTargetCarriesPathAndQueryAndHostCarriesTheOddPort) {
    WsTestServer server;
    auto conn = open(connector_, server.url("/stream?streams=btcusdt@trade/ethusdt@depth&x=1#frag"));
    ASSERT_TRUE(conn);
    WsPeer* peer = server.wait_peer();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->request().target, "/stream?streams=btcusdt@trade/ethusdt@depth&x=1");
    EXPECT_EQ(peer->request().value("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(peer->request().value("Sec-WebSocket-Version"), "13");
    EXPECT_FALSE(peer->request().has("Sec-WebSocket-Extensions"));
    EXPECT_FALSE(peer->request().has("Sec-WebSocket-Protocol"));
}

TEST_F(WsTransportTest, TargetBytesThatCouldBreakTheRequestAreEncoded) {
    WsTestServer server;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "/"},
        {"?a=1", "/?a=1"},
        {"/a b?c d", "/a%20b?c%20d"},
        {"/x?k=v\r\nX-Injected: 1", "/x?k=v%0D%0AX-Injected:%201"},
        {"/%41?q=%2F", "/%41?q=%2F"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        auto conn = open(connector_, server.url(cases[i].first));
        ASSERT_TRUE(conn);
        WsPeer* peer = server.wait_peer(i);
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(peer->request().target, cases[i].second);
        EXPECT_FALSE(peer->request().has("X-Injected"));
    }
}

TEST_F(WsTransportTest, DefaultPortIsLeftOutOfTheHostHeader) {
    WsTestServer server;
    testing::map_host("stream.example.test", 80, "127.0.0.1", server.port());
    auto conn = open(connector_, "ws://Stream.Example.TEST/ws");
    ASSERT_TRUE(conn);
    WsPeer* peer = server.wait_peer();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->request().value("Host"), "stream.example.test");
    EXPECT_EQ(peer->request().target, "/ws");
}

// ---------------------------------------------------------------------------
// TLS

class WssTest : public WsTransportTest {
protected:
    olvane::test::TestCa ca_;
    WsServerOptions tls_options(const std::vector<std::string>& names) {
        WsServerOptions options;
        options.tls = ca_.issue_server(names);
        return options;
    }
};

TEST_F(WssTest, TrustedCaAndMatchingNameConnect) {
    WsTestServer server(tls_options({"stream.example.test"}));
    server.on_text([](WsPeer& peer, const std::string& text) { peer.send_text("echo " + text); });
    testing::add_trusted_ca_pem(ca_.cert_pem());
    testing::map_host("stream.example.test", 443, "127.0.0.1", server.port());
    auto conn = open(connector_, "wss://stream.example.test/ws?listenKey=abc");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->send_text("hello").ok());
    EXPECT_EQ(receive(*conn, 1), (std::vector<std::string>{"echo hello"}));
    WsPeer* peer = server.wait_peer();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->request().value("Host"), "stream.example.test");
    EXPECT_EQ(peer->request().target, "/ws?listenKey=abc");
    conn.reset();
    EXPECT_TRUE(peer->wait_close_frame());
}

TEST_F(WssTest, AddressLiteralIsCheckedAgainstTheCertificateAddress) {
    WsTestServer server(tls_options({"stream.example.test"}));  // and IP 127.0.0.1
    testing::add_trusted_ca_pem(ca_.cert_pem());
    auto conn = open(connector_, server.url("/"));
    ASSERT_TRUE(conn);
    ASSERT_NE(server.wait_peer(), nullptr);
    EXPECT_TRUE(conn->is_open());
}

TEST_F(WssTest, UnknownCaAndWrongNameBothFail) {
    WsTestServer server(tls_options({"stream.example.test"}));
    testing::map_host("stream.example.test", 443, "127.0.0.1", server.port());
    testing::map_host("other.example.test", 443, "127.0.0.1", server.port());
    // Not trusted: only the built-in roots are. Each failure names the host
    // it failed for.
    const std::string untrusted = network_failure(connector_, "wss://stream.example.test/");
    EXPECT_NE(untrusted.find("TLS with stream.example.test failed: "), std::string::npos) << untrusted;
    // Trusted CA, but the certificate is not for this name.
    testing::add_trusted_ca_pem(ca_.cert_pem());
    const std::string wrong_name = network_failure(connector_, "wss://other.example.test/");
    EXPECT_NE(wrong_name.find("TLS with other.example.test failed: "), std::string::npos) << wrong_name;
    EXPECT_EQ(server.peer_count(), 0u);
}

// ---------------------------------------------------------------------------
// Liveness: a peer that goes silent without closing

// Short bounds for tests: ping after 200 ms of silence, give up 200 ms later.
constexpr WsLiveness kQuickLiveness{200ms, 200ms};
constexpr auto kQuickBound = 400ms;

using Clock = std::chrono::steady_clock;

TEST_F(WsTransportTest, SilentPeerIsReportedOnceWithinTheBoundLikeAnyDrop) {
    WsServerOptions options;
    options.stop_reading_after = 1;  // takes the subscription, then vanishes
    WsTestServer server(options);
    server.on_text([](WsPeer& peer, const std::string&) { peer.send_text("ack"); });
    ThreadedWsConnector connector(300ms, kQuickLiveness);
    auto conn = open(connector, server.url("/ws?listenKey=SECRET123"));
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->send_text("subscribe").ok());
    WsPeer* peer = server.wait_peer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->wait_texts(1));
    const auto silent_since = Clock::now();  // "ack" is the last frame

    const Drained d = drain_to_end(*conn);
    const auto took = Clock::now() - silent_since;
    ASSERT_TRUE(d.ended);
    EXPECT_EQ(d.texts, (std::vector<std::string>{"ack"}));
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->kind(), ExchangeError::Kind::Network);
    EXPECT_EQ(d.error->to_string(), "network error: no data or pong from the peer within 0.4 s");
    // Not before the peer had its ping and the wait after it, and not long after.
    EXPECT_GE(took, kQuickBound - 150ms);
    EXPECT_LT(took, kQuickBound + 2s);
    EXPECT_FALSE(peer->disconnected());  // the peer never closed: we did

    auto later = conn->try_recv();  // the failure comes once
    ASSERT_TRUE(later.ok());
    EXPECT_FALSE(later.value());
    EXPECT_EQ(conn->send_text("x").error().kind(), ExchangeError::Kind::NotConnected);
}

// A peer that is quiet but answers pings, that keeps talking, or that keeps
// pinging us, is kept for many bounds; only the quiet one is pinged at all.
TEST_F(WsTransportTest, LivePeersAreKeptAndOnlyAQuietOneIsPinged) {
    enum class Peer { Quiet, Talks, Pings };
    for (const Peer kind : {Peer::Quiet, Peer::Talks, Peer::Pings}) {
        SCOPED_TRACE(static_cast<int>(kind));
        WsTestServer server;  // reads, so Beast answers every ping
        ThreadedWsConnector connector(300ms, kQuickLiveness);
        auto [conn, peer] = open_peer(connector, server);
        ASSERT_TRUE(conn && peer);
        const auto until = Clock::now() + (kind == Peer::Quiet ? 3 * kQuickBound : 3 * kQuickBound / 2);
        while (Clock::now() < until) {
            if (kind == Peer::Talks) peer->send_text("tick");
            if (kind == Peer::Pings) peer->send_ping("");
            std::this_thread::sleep_for(40ms);
            for (;;) {
                auto item = conn->try_recv();
                ASSERT_TRUE(item.ok()) << item.error().to_string();
                if (!item.value()) break;
                EXPECT_EQ(*item.value(), "tick");
            }
        }
        EXPECT_TRUE(conn->is_open());
        if (kind == Peer::Quiet) {
            EXPECT_GE(peer->pings(), 3u);
        } else {
            EXPECT_EQ(peer->pings(), 0u);
        }
        ASSERT_TRUE(conn->send_text("still here").ok());
        ASSERT_TRUE(peer->wait_texts(1));
        EXPECT_FALSE(peer->disconnected());
    }
}

// The reconnecting reader sees a silent drop as it sees a closed peer: it
// reports it, reconnects (here to another server) and replays every
// subscription in order.
TEST_F(WsTransportTest, ReaderRestoresASilentlyDroppedStreamOnAFreshServer) {
    WsServerOptions vanishing;
    vanishing.stop_reading_after = 2;
    WsTestServer first(vanishing);
    first.on_text([](WsPeer& peer, const std::string& text) { peer.send_text("ack " + text); });
    WsTestServer fresh;
    fresh.on_text([](WsPeer& peer, const std::string& text) { peer.send_text("ack " + text); });
    testing::map_host("stream.example.test", 80, "127.0.0.1", first.port());

    const std::string url = "ws://stream.example.test/ws";
    const std::vector<std::string> subscriptions = {"{\"sub\":\"a\"}", "{\"sub\":\"b\"}"};
    ThreadedWsConnector connector(300ms, kQuickLiveness);
    std::unique_ptr<WsConnection> slot = open(connector, url);
    ASSERT_TRUE(slot);
    for (const auto& s : subscriptions) ASSERT_TRUE(slot->send_text(s).ok());
    WsPeer* gone = first.wait_peer();
    ASSERT_NE(gone, nullptr);
    ASSERT_TRUE(gone->wait_texts(2));
    const auto silent_since = Clock::now();
    testing::map_host("stream.example.test", 80, "127.0.0.1", fresh.port());

    std::vector<std::string> texts;
    std::vector<Event> events;
    std::optional<Clock::duration> reported_after;
    ReconnectingStream recovery;
    const auto started = Clock::now();
    const bool restored = eventually([&] {
        for (;;) {
            auto item = slot->try_recv();
            if (!item.ok() || !item.value()) break;
            texts.push_back(std::move(*item.value()));
        }
        const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        recovery.poll(slot, now_ms, events, [&](std::unique_ptr<WsConnection>& s) {
            return ReconnectingStream::reopen(connector, url, {}, s, subscriptions);
        });
        if (!events.empty() && !reported_after) reported_after = Clock::now() - silent_since;
        return texts.size() == 4;
    });
    ASSERT_TRUE(restored) << texts.size() << " texts";
    EXPECT_EQ(texts, (std::vector<std::string>{"ack {\"sub\":\"a\"}", "ack {\"sub\":\"b\"}",
                                               "ack {\"sub\":\"a\"}", "ack {\"sub\":\"b\"}"}));
    EXPECT_EQ(events, (std::vector<Event>{Disconnected{}, Reconnected{}}));
    ASSERT_TRUE(reported_after);
    EXPECT_GE(*reported_after, kQuickBound - 150ms);
    EXPECT_LT(*reported_after, kQuickBound + 2s);
    WsPeer* restored_peer = fresh.wait_peer();
    ASSERT_NE(restored_peer, nullptr);
    EXPECT_EQ(restored_peer->texts(), subscriptions);
    EXPECT_EQ(fresh.peer_count(), 1u);
    EXPECT_TRUE(slot->is_open());
}

// ---------------------------------------------------------------------------
// What a venue asks of an open connection: keep-alive texts and answers

// Arrival times of the texts a server receives, kept by its handler.
struct Arrivals {
    std::mutex mutex;
    std::vector<std::pair<std::string, Clock::time_point>> texts;
    void record(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        texts.emplace_back(text, Clock::now());
    }
    std::vector<Clock::time_point> of(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Clock::time_point> times;
        for (const auto& [t, at] : texts)
            if (t == text) times.push_back(at);
        return times;
    }
    std::vector<std::string> except(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> rest;
        for (const auto& entry : texts)
            if (entry.first != text) rest.push_back(entry.first);
        return rest;
    }
};

TEST_F(WsTransportTest, KeepAliveGoesOutAtItsIntervalBesideTheCallersTextsUntilClose) {
    WsTestServer server;
    Arrivals arrivals;
    server.on_text([&](WsPeer&, const std::string& text) { arrivals.record(text); });
    std::atomic<int> made{0};
    WsOptions options;
    options.keepalive = [&] {
        ++made;
        return std::string("ping");
    };
    options.keepalive_interval = 100ms;
    auto [conn, peer] = open_peer(connector_, server, options);
    ASSERT_TRUE(conn && peer);
    const auto stood = Clock::now();
    for (const char* text : {"a", "b", "c"}) ASSERT_TRUE(conn->send_text(text).ok());
    ASSERT_TRUE(eventually([&] { return arrivals.of("ping").size() >= 4; }));

    const auto pings = arrivals.of("ping");
    EXPECT_GE(pings.front() - stood, 50ms);           // one interval after the opening,
    EXPECT_GE(pings[3] - pings[0], 200ms);            // then one each interval
    EXPECT_LT(pings[3] - pings[0], 3 * 100ms + 2s);
    EXPECT_EQ(arrivals.except("ping"), (std::vector<std::string>{"a", "b", "c"}));

    // The close is seen at the next interval at the latest; nothing is made after it.
    conn->close();
    ASSERT_TRUE(peer->wait_close_frame(2s));
    const int made_at_close = made.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(made.load(), made_at_close);
    EXPECT_EQ(arrivals.of("ping").size(), static_cast<std::size_t>(made_at_close));
}

TEST_F(WsTransportTest, KeepAliveWithAZeroIntervalIsNeverMade) {
    WsTestServer server;
    std::atomic<int> made{0};
    WsOptions options;
    options.keepalive = [&] {
        ++made;
        return std::string("ping");
    };
    auto [conn, peer] = open_peer(connector_, server, options);
    ASSERT_TRUE(conn && peer);
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(conn->send_text("marker").ok());
    ASSERT_TRUE(peer->wait_texts(1));
    EXPECT_EQ(peer->texts(), (std::vector<std::string>{"marker"}));
    EXPECT_EQ(made.load(), 0);
}

TEST_F(WsTransportTest, AnswerToTheVenuesPingGoesOutWithoutPollingAndThePingIsStillDelivered) {
    WsTestServer server;
    std::atomic<int> calls{0};
    WsOptions options;
    options.reply_to = [&](std::string_view text) -> std::optional<std::string> {
        ++calls;
        if (text == "boom") throw std::runtime_error("venue text the answer cannot handle");
        constexpr std::string_view kPing = "{\"ping\":";
        if (text.substr(0, kPing.size()) != kPing) return std::nullopt;
        return "{\"pong\":" + std::string(text.substr(kPing.size()));
    };
    auto [conn, peer] = open_peer(connector_, server, options);
    ASSERT_TRUE(conn && peer);
    const std::vector<std::string> sent = {"{\"ping\":1}", "{\"data\":1}", "boom", "{\"ping\":2}"};
    for (const auto& text : sent) peer->send_text(text);

    // Answered before the caller has taken anything.
    ASSERT_TRUE(peer->wait_texts(2));
    EXPECT_EQ(peer->texts(), (std::vector<std::string>{"{\"pong\":1}", "{\"pong\":2}"}));
    EXPECT_EQ(receive(*conn, sent.size()), sent);
    EXPECT_EQ(calls.load(), 4);
    EXPECT_TRUE(conn->is_open());

    // After close the connection answers nothing more.
    conn->close();
    peer->send_text("{\"ping\":3}");
    ASSERT_TRUE(peer->wait_close_frame());
    EXPECT_EQ(calls.load(), 4);
    EXPECT_EQ(peer->texts().size(), 2u);
}

// ---------------------------------------------------------------------------
// Binary frame decoding at its limits

TEST(DecodeBinaryFrame, InflationIsCappedExactlyAtTheLimit) {
    const std::string at_cap(kMaxInflatedFrame, 'z');
    auto ok = decode_binary_frame(gzip(at_cap));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), kMaxInflatedFrame);
    EXPECT_FALSE(decode_binary_frame(gzip(at_cap + "z")));
}

TEST(DecodeBinaryFrame, GzipStreamShapes) {
    const std::string a = gzip("{\"a\":1}");
    const std::string b = gzip("{\"b\":2}");
    EXPECT_EQ(decode_binary_frame(a + b), "{\"a\":1}{\"b\":2}");  // concatenated members
    EXPECT_FALSE(decode_binary_frame(a.substr(0, a.size() - 4)));  // truncated trailer
    EXPECT_FALSE(decode_binary_frame(a + "junk"));                 // trailing garbage
    EXPECT_EQ(decode_binary_frame(gzip("")), "");
    EXPECT_EQ(decode_binary_frame("\x1F"), "\x1F");  // one byte: not the magic
    EXPECT_FALSE(decode_binary_frame(std::string("\x1F\x8B", 2)));
}

}  // namespace
}  // namespace olvane::net
