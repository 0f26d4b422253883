/*
 * Runs one io_context on a single thread, where an accept loop starts one coroutine per connection
 * that reads the upgrade request by hand, records it, then refuses it or completes the WebSocket
 * handshake and reads messages. Two kinds of state are kept apart: recorded results sit behind one
 * mutex and are signalled through one condition variable, while sockets and streams are touched
 * only on the loop's thread. Calls that send therefore post to the loop and return at once, and
 * calls that query or wait take the lock. Shutdown follows a strict order: close the sockets, let
 * the coroutines end, join the thread, then free the connections.
 */
#include "support/ws_test_server.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace olvane::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using boost::system::error_code;

// The connection's I/O, behind the peer: the stream type differs for ws and wss.
struct WsPeer::Conn {
    virtual ~Conn() = default;
    // Drop is not a frame: it ends the TCP connection and, unlike the others, never enters the
    // write queue.
    enum class Kind { Text, Binary, Ping, Close, Drop };
    // Runs on the server's thread.
    virtual void enqueue(Kind kind, std::string data) = 0;
};

// Member order matters: guard and acceptor are built from *io, so io has to be declared before
// them. The members from mutex down to connect_handler are read and written under the lock once
// the loop runs.
struct WsTestServer::Impl {
    WsServerOptions options;
    std::optional<ssl::context> tls;  // outlives the loop and every stream
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>(1);
    // Keeps run() from returning while no work is pending; the destructor releases it so that the
    // loop can finish.
    asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(*io);
    tcp::acceptor acceptor{*io};
    std::uint16_t port = 0;
    std::thread thread;

    // Mutable, because the const queries lock and wait too.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::size_t accepted = 0;
    bool loop_done = false;  // the loop's thread has left run()
    // Held by pointer so that a WsPeer* given to a test or kept by a connection stays valid when
    // the vector grows. Entries are never removed while the server lives.
    std::vector<std::unique_ptr<WsPeer>> peers;  // handshake completed, in order
    std::vector<RecordedRequest> rejected;
    TextHandler text_handler;
    ConnectHandler connect_handler;

    // I/O objects; touched only on the loop's thread until it has been joined.
    std::vector<std::unique_ptr<WsPeer::Conn>> conns;
    std::vector<std::unique_ptr<tcp::socket>> silent_sockets;

    // Recording, from the loop's thread.
    WsPeer* add_peer(WsTestServer& owner, RecordedRequest request, WsPeer::Conn* conn,
                     ConnectHandler& on_connect) {
        // The peer gets its connection before the lock is released, so a test woken by wait_peer
        // can send at once. The connect handler is copied out under the same lock and left to the
        // caller to run, because a handler that queries the peer would otherwise lock the mutex
        // twice.
        WsPeer* peer = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            peers.push_back(std::make_unique<WsPeer>(owner, std::move(request)));
            peer = peers.back().get();
            peer->conn_ = conn;
            on_connect = connect_handler;
        }
        changed.notify_all();
        return peer;
    }
    // Returns a copy of the current handler for the caller to run after the lock is gone: a
    // handler may call texts() or on_text(), which take the same non-recursive mutex. The text is
    // stored first, so the handler already finds it in texts().
    TextHandler record_text(WsPeer& peer, const std::string& text) {
        TextHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            peer.texts_.push_back(text);
            handler = text_handler;
        }
        changed.notify_all();
        return handler;
    }
    // A Close frame reaches this too but changes nothing here; it is recorded by record_end when
    // the read loop stops.
    void record_control(WsPeer& peer, websocket::frame_type kind, std::string_view payload) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (kind == websocket::frame_type::pong) peer.pongs_.emplace_back(payload);
            if (kind == websocket::frame_type::ping) ++peer.pings_;
        }
        changed.notify_all();
    }
    // Both flags change under one lock, so a test that sees disconnected() become true can rely on
    // close_received() being final.
    void record_end(WsPeer& peer, bool close_frame) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (close_frame) peer.close_received_ = true;
            peer.disconnected_ = true;
        }
        changed.notify_all();
    }

    // A copy of recorded state, taken under the lock.
    template <class Read>
    auto read(Read r) const {
        // The result is returned by value, so the copy is complete before the lock is released.
        std::lock_guard<std::mutex> lock(mutex);
        return r();
    }

    // The predicate runs with the mutex held, so it must look at the fields directly and not go
    // through read(). On a time-out the result is the predicate's last value, so a condition met
    // at the last moment still counts as success.
    template <class Pred>
    bool wait_for(std::chrono::milliseconds timeout, Pred pred) const {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, pred);
    }
};

namespace {

// One connection over Next, which is a plain tcp_stream for ws or an ssl_stream around one for
// wss. Everything in it runs on the loop's thread, so its queue and flags need no lock.
template <class Next>
class ConnImpl final : public WsPeer::Conn {
public:
    template <class... Args>
    ConnImpl(WsTestServer::Impl& server, Args&&... args)
        : server_(server), ws_(std::forward<Args>(args)...) {}

    // The whole life of a connection: TLS handshake if any, upgrade request, refusal or
    // acceptance, then the read loop. A failure before the WebSocket handshake completes ends it
    // without a WsPeer, so such a client shows up only in the accepted count.
    awaitable<void> run(WsTestServer& owner) {
        error_code ec;
        if constexpr (!std::is_same_v<Next, beast::tcp_stream>) {
            co_await ws_.next_layer().async_handshake(ssl::stream_base::server,
                                                      asio::redirect_error(use_awaitable, ec));
            if (ec) co_return;
        }
        beast::flat_buffer buffer;
        http::request<http::string_body> req;
        // The request is read as plain HTTP first, not by the WebSocket stream, so that its
        // headers can be recorded and a refusal with any status can be sent.
        co_await http::async_read(ws_.next_layer(), buffer, req,
                                  asio::redirect_error(use_awaitable, ec));
        if (ec) co_return;

        RecordedRequest recorded;
        recorded.method = std::string(req.method_string());
        recorded.target = std::string(req.target());
        for (const auto& field : req) {
            recorded.headers.emplace_back(std::string(field.name_string()),
                                          std::string(field.value()));
        }
        recorded.body = req.body();

        if (server_.options.reject_status != 0) {
            http::response<http::string_body> res{
                static_cast<http::status>(server_.options.reject_status), req.version()};
            res.set(http::field::connection, "close");
            res.body() = "refused";
            res.prepare_payload();
            // Recorded before the answer goes out: the client may look as soon
            // as it has read the refusal.
            {
                std::lock_guard<std::mutex> lock(server_.mutex);
                server_.rejected.push_back(std::move(recorded));
            }
            server_.changed.notify_all();
            co_await http::async_write(ws_.next_layer(), res,
                                       asio::redirect_error(use_awaitable, ec));
            beast::get_lowest_layer(ws_).close();
            co_return;
        }

        // Takes the request already parsed above; the stream must not try to read it from the
        // socket again.
        co_await ws_.async_accept(req, asio::redirect_error(use_awaitable, ec));
        if (ec) co_return;
        // Sends each message as one frame, however long it is.
        ws_.auto_fragment(false);
        // Beast calls this from within a read, so pings and pongs are recorded only while the loop
        // below is reading.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (peer_ != nullptr) server_.record_control(*peer_, kind, payload);
        });

        WsTestServer::ConnectHandler on_connect;
        peer_ = server_.add_peer(owner, std::move(recorded), this, on_connect);
        if (on_connect) on_connect(*peer_);

        // With a limit of 2, the loop reads two texts, runs the handler for the second and returns
        // at the top of the third round. That return skips record_end, so disconnected() stays
        // false; the socket stays open because the server's list still owns this object.
        const auto read_limit = server_.options.stop_reading_after;
        std::size_t texts_read = 0;
        buffer.clear();
        for (;;) {
            // Not reading at all is what keeps Beast from answering pings.
            if (read_limit && texts_read >= *read_limit) co_return;
            co_await ws_.async_read(buffer, asio::redirect_error(use_awaitable, ec));
            if (ec) break;
            // Binary messages are discarded: they are not recorded and do not count towards the
            // read limit.
            if (!ws_.got_text()) {
                buffer.clear();
                continue;
            }
            std::string text = beast::buffers_to_string(buffer.data());
            buffer.clear();
            ++texts_read;
            auto handler = server_.record_text(*peer_, text);
            if (handler) handler(*peer_, text);
        }
        // Beast reports error::closed when the closing handshake was carried out; another error,
        // such as a reset, marks the peer as disconnected without a Close frame.
        server_.record_end(*peer_, ec == websocket::error::closed);
    }

    // Starts a writer only when none is running, since Beast allows one message write at a time on
    // a stream. Drop acts at once, ahead of frames still waiting in the queue.
    void enqueue(Kind kind, std::string data) override {
        if (kind == Kind::Drop) {
            error_code ignored;
            beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(ws_).close();
            return;
        }
        out_.emplace_back(kind, std::move(data));
        if (!writing_) {
            writing_ = true;
            asio::co_spawn(ws_.get_executor(), write_loop(), asio::detached);
        }
    }

private:
    awaitable<void> write_loop() {
        while (!out_.empty()) {
            // Moves the entry into the coroutine's own frame: the buffer has to outlive the
            // asynchronous write, and enqueue may add to the queue meanwhile.
            auto [kind, data] = std::move(out_.front());
            out_.pop_front();
            error_code ec;
            switch (kind) {
                case Kind::Text:
                case Kind::Binary:
                    // The text or binary mode belongs to the stream and not to the message, so it
                    // is set before each write.
                    ws_.binary(kind == Kind::Binary);
                    co_await ws_.async_write(asio::buffer(data),
                                             asio::redirect_error(use_awaitable, ec));
                    break;
                case Kind::Ping:
                    co_await ws_.async_ping(websocket::ping_data(data.data(), data.size()),
                                            asio::redirect_error(use_awaitable, ec));
                    break;
                case Kind::Close:
                    co_await ws_.async_close(websocket::close_code::normal,
                                             asio::redirect_error(use_awaitable, ec));
                    break;
                case Kind::Drop:
                    break;
            }
            // After a failed write the frames still queued are thrown away, which also ends the
            // loop.
            if (ec) out_.clear();
        }
        // Nothing suspends between finding the queue empty and this line, so on the single loop
        // thread no frame can be queued in between and left without a writer.
        writing_ = false;
    }

    WsTestServer::Impl& server_;
    websocket::stream<Next> ws_;
    WsPeer* peer_ = nullptr;
    std::deque<std::pair<Kind, std::string>> out_;
    bool writing_ = false;
};

// Runs until accepting fails, which is how closing the acceptor in the destructor ends it. Each
// connection is counted before any handshake.
awaitable<void> accept_loop(WsTestServer::Impl& impl, WsTestServer& owner) {
    for (;;) {
        error_code ec;
        tcp::socket socket = co_await impl.acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
        if (ec) co_return;
        {
            std::lock_guard<std::mutex> lock(impl.mutex);
            ++impl.accepted;
        }
        impl.changed.notify_all();
        if (impl.options.silent) {
            // Storing the socket keeps the connection open; destroying it here would close it and
            // the client would see an end instead of silence.
            impl.silent_sockets.push_back(std::make_unique<tcp::socket>(std::move(socket)));
            continue;
        }
        if (impl.tls) {
            using Next = beast::ssl_stream<beast::tcp_stream>;
            auto conn = std::make_unique<ConnImpl<Next>>(impl, beast::tcp_stream(std::move(socket)),
                                                         *impl.tls);
            auto* raw = conn.get();
            // The server takes ownership before the coroutine starts and keeps the object after
            // run() ends, so the raw pointers held by the coroutine and the WsPeer stay valid
            // until shutdown.
            impl.conns.push_back(std::move(conn));
            asio::co_spawn(*impl.io, raw->run(owner), asio::detached);
        } else {
            auto conn = std::make_unique<ConnImpl<beast::tcp_stream>>(impl, std::move(socket));
            auto* raw = conn.get();
            impl.conns.push_back(std::move(conn));
            asio::co_spawn(*impl.io, raw->run(owner), asio::detached);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------

WsPeer::WsPeer(WsTestServer& server, RecordedRequest request)
    : server_(server), request_(std::move(request)) {}
WsPeer::~WsPeer() = default;

namespace {
// Hands the frame to the loop's thread and returns without waiting for it to be written. Even a
// call from a handler on that thread is posted and not run inline, so calls made one after another
// keep their order.
void post_to(WsTestServer::Impl& impl, WsPeer::Conn* conn, WsPeer::Conn::Kind kind,
             std::string data) {
    asio::post(*impl.io, [conn, kind, data = std::move(data)]() mutable {
        conn->enqueue(kind, std::move(data));
    });
}
}  // namespace

void WsPeer::send_text(std::string text) {
    post_to(*server_.impl_, conn_, Conn::Kind::Text, std::move(text));
}
void WsPeer::send_binary(std::string bytes) {
    post_to(*server_.impl_, conn_, Conn::Kind::Binary, std::move(bytes));
}
// A control frame carries at most 125 bytes, so the payload has to fit in that.
void WsPeer::send_ping(std::string payload) {
    post_to(*server_.impl_, conn_, Conn::Kind::Ping, std::move(payload));
}
void WsPeer::send_close() { post_to(*server_.impl_, conn_, Conn::Kind::Close, {}); }
void WsPeer::drop() { post_to(*server_.impl_, conn_, Conn::Kind::Drop, {}); }

std::vector<std::string> WsPeer::texts() const {
    return server_.impl_->read([&] { return texts_; });
}
// Counts all texts since the connection began, not those since the last call: after two texts,
// waiting for one more means passing 3.
bool WsPeer::wait_texts(std::size_t count, std::chrono::milliseconds timeout) const {
    return server_.impl_->wait_for(timeout, [&] { return texts_.size() >= count; });
}
std::vector<std::string> WsPeer::pongs() const {
    return server_.impl_->read([&] { return pongs_; });
}
std::size_t WsPeer::pings() const {
    return server_.impl_->read([&] { return pings_; });
}
bool WsPeer::wait_pongs(std::size_t count, std::chrono::milliseconds timeout) const {
    return server_.impl_->wait_for(timeout, [&] { return pongs_.size() >= count; });
}
bool WsPeer::close_received() const {
    return server_.impl_->read([&] { return close_received_; });
}
bool WsPeer::wait_close_frame(std::chrono::milliseconds timeout) const {
    return server_.impl_->wait_for(timeout, [&] { return close_received_; });
}
bool WsPeer::disconnected() const {
    return server_.impl_->read([&] { return disconnected_; });
}
bool WsPeer::wait_disconnected(std::chrono::milliseconds timeout) const {
    return server_.impl_->wait_for(timeout, [&] { return disconnected_; });
}

// ---------------------------------------------------------------------------

WsTestServer::WsTestServer(WsServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    // The context is filled before the accept loop can run; whether it is set later decides
    // between wss and ws, both for new connections and in url().
    if (impl_->options.tls) {
        impl_->tls.emplace(ssl::context::tls_server);
        impl_->tls->use_certificate_chain(asio::buffer(impl_->options.tls->cert_pem));
        impl_->tls->use_private_key(asio::buffer(impl_->options.tls->key_pem),
                                    ssl::context::pem);
    }
    // Port 0 lets the system choose a free port, which is read back after bind. Listening already
    // starts in the constructor, so a client may connect as soon as it returns.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(*impl_->io, accept_loop(*impl_, *this), asio::detached);
    impl_->thread = std::thread([impl = impl_.get()] {
        // An exception leaves run() but does not stop the io_context, so calling run() again
        // carries on with the remaining work. A normal return means that the work has run out or
        // the loop was stopped.
        for (;;) {
            try {
                impl->io->run();
                break;
            } catch (...) {
                // a test handler's failure must not end the server
            }
        }
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            impl->loop_done = true;
        }
        impl->changed.notify_all();
    });
}

WsTestServer::~WsTestServer() {
    // Close every socket on the loop's thread and let the coroutines end
    // before the loop goes. A websocket read parked inside its stream (waiting
    // for a write to finish) keeps that stream alive through its own frame:
    // destroying the loop with the read still parked would leak both. A loop
    // that does not drain in time is stopped as before.
    asio::post(*impl_->io, [impl = impl_.get()] {
        error_code ignored;
        impl->acceptor.close(ignored);
        for (auto& conn : impl->conns) conn->enqueue(WsPeer::Conn::Kind::Drop, {});
        for (auto& socket : impl->silent_sockets) socket->close(ignored);
    });
    // Released only after the closing work is posted, so the loop cannot run dry before that work
    // has been done.
    impl_->guard.reset();
    impl_->wait_for(std::chrono::seconds(5), [&] { return impl_->loop_done; });
    // Coroutines hold plain pointers into the connections: stop before freeing.
    impl_->io->stop();
    // The connections may be freed only after the join, since until then the loop's thread could
    // still be using them.
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->conns.clear();
    impl_->silent_sockets.clear();
    error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->io.reset();  // and with it every coroutine still suspended
}

std::uint16_t WsTestServer::port() const noexcept { return impl_->port; }

std::string WsTestServer::url(std::string_view path_and_query) const {
    std::string url = impl_->tls ? "wss://127.0.0.1:" : "ws://127.0.0.1:";
    url += std::to_string(impl_->port);
    url += path_and_query;
    return url;
}

// Index 1 needs two completed handshakes. The lock is given up between the wait and the lookup,
// which does no harm because the list only grows.
WsPeer* WsTestServer::wait_peer(std::size_t index, std::chrono::milliseconds timeout) {
    if (!impl_->wait_for(timeout, [&] { return impl_->peers.size() > index; })) return nullptr;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->peers[index].get();
}

std::size_t WsTestServer::peer_count() const {
    return impl_->read([&] { return impl_->peers.size(); });
}

std::size_t WsTestServer::accepted() const {
    return impl_->read([&] { return impl_->accepted; });
}

bool WsTestServer::wait_accepted(std::size_t count, std::chrono::milliseconds timeout) const {
    return impl_->wait_for(timeout, [&] { return impl_->accepted >= count; });
}

std::vector<RecordedRequest> WsTestServer::rejected_requests() const {
    return impl_->read([&] { return impl_->rejected; });
}

// Takes effect from the next text recorded; a call already under way keeps its own copy of the
// former handler.
void WsTestServer::on_text(TextHandler handler) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->text_handler = std::move(handler);
}

// Has to be set before the client connects to be sure to see it: connections whose handshake is
// already recorded are not reported again.
void WsTestServer::on_connect(ConnectHandler handler) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->connect_handler = std::move(handler);
}

}  // namespace olvane::test
