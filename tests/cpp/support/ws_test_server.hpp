// A scriptable WebSocket server for transport and venue stream tests. It runs
// on a thread of its own, listens on 127.0.0.1 at a port the system picks, and
// records what each client sent; a test drives every connection from its own
// thread (send text, binary or ping frames, close, drop) or answers texts from
// a handler on the server's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.hpp"
#include "support/test_pki.hpp"

namespace olvane::test {

inline constexpr std::chrono::milliseconds kWsWait{15000};

struct WsServerOptions {
    // wss when set: TLS with this certificate before the upgrade.
    std::optional<CertAndKey> tls;
    // Accept TCP connections and then neither read nor write: a peer that never
    // answers the opening handshake.
    bool silent = false;
    // When not 0, answer the upgrade request with this HTTP status and close.
    std::uint16_t reject_status = 0;
    // When set, the server stops reading once this many texts have come in on
    // a connection (0: right after the handshake; the text handler still runs
    // for the last one). From then on it answers neither pings nor a Close
    // frame and sends nothing unless the test does, yet keeps the connection
    // open: a peer that vanished without closing.
    std::optional<std::size_t> stop_reading_after;
};

class WsPeer;

class WsTestServer {
public:
    explicit WsTestServer(WsServerOptions options = {});
    ~WsTestServer();
    WsTestServer(const WsTestServer&) = delete;
    WsTestServer& operator=(const WsTestServer&) = delete;

    std::uint16_t port() const noexcept;
    // "ws://127.0.0.1:<port>" (or wss) followed by `path_and_query`.
    std::string url(std::string_view path_and_query = "/") const;

    // The index-th connection (0 = first) whose WebSocket handshake completed;
    // nullptr when none arrives within the time-out.
    WsPeer* wait_peer(std::size_t index = 0, std::chrono::milliseconds timeout = kWsWait);
    std::size_t peer_count() const;
    // TCP connections accepted, handshake or not.
    std::size_t accepted() const;
    bool wait_accepted(std::size_t count, std::chrono::milliseconds timeout = kWsWait) const;
    // Upgrade requests answered with `reject_status`.
    std::vector<RecordedRequest> rejected_requests() const;

    // Runs on the server's thread for every text a client sends, after it is
    // recorded; it may call the peer's send methods (to answer a request).
    using TextHandler = std::function<void(WsPeer&, const std::string&)>;
    void on_text(TextHandler handler);
    // Runs on the server's thread once a connection's handshake is done,
    // before anything is read from it.
    using ConnectHandler = std::function<void(WsPeer&)>;
    void on_connect(ConnectHandler handler);

    struct Impl;

private:
    friend class WsPeer;
    std::unique_ptr<Impl> impl_;
};

// One accepted WebSocket connection, seen from the server. Owned by the
// server; valid until the server is destroyed. Every method may be called
// from any thread.
class WsPeer {
public:
    // The client's upgrade request (target with query, headers in wire order).
    const RecordedRequest& request() const noexcept { return request_; }

    // Queue one frame; frames go out in the order queued.
    void send_text(std::string text);
    void send_binary(std::string bytes);
    void send_ping(std::string payload);
    // A Close frame with status 1000 (normal closure).
    void send_close();
    // Ends the TCP connection at once, without a Close frame.
    void drop();

    // Text frames the client sent, in arrival order.
    std::vector<std::string> texts() const;
    bool wait_texts(std::size_t count, std::chrono::milliseconds timeout = kWsWait) const;
    // Payloads of the client's Pong frames, in arrival order.
    std::vector<std::string> pongs() const;
    bool wait_pongs(std::size_t count, std::chrono::milliseconds timeout = kWsWait) const;
    // Ping frames the client sent (each answered while the server reads).
    std::size_t pings() const;
    // The client's Close frame arrived (and was answered).
    bool close_received() const;
    bool wait_close_frame(std::chrono::milliseconds timeout = kWsWait) const;
    // The connection has ended, in whatever way.
    bool disconnected() const;
    bool wait_disconnected(std::chrono::milliseconds timeout = kWsWait) const;

    struct Conn;
    WsPeer(WsTestServer& server, RecordedRequest request);
    ~WsPeer();
    WsPeer(const WsPeer&) = delete;
    WsPeer& operator=(const WsPeer&) = delete;

private:
    friend class WsTestServer;
    friend struct WsTestServer::Impl;
    WsTestServer& server_;
    RecordedRequest request_;
    Conn* conn_ = nullptr;  // owned by the server
    std::vector<std::string> texts_;
    std::vector<std::string> pongs_;
    std::size_t pings_ = 0;
    bool close_received_ = false;
    bool disconnected_ = false;
};

}  // namespace olvane::test
