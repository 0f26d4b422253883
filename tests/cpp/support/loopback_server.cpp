#include "support/loopback_server.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace olvane::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

bool iequals(std::string_view a, std::string_view b) {
    // The lengths are compared first because this form of std::equal would read past the end of a
    // shorter b. The lambda takes unsigned char since tolower is undefined for negative values.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// One io_context on one thread. Coroutines keep plain pointers to their owner:
// the owner stops the loop, joins the thread and destroys the loop (and with it
// every pending coroutine) before anything else of it goes away.
class Runner {
public:
    // The work guard keeps run() from returning while no connection is pending.
    Runner() : ioc_(std::make_unique<asio::io_context>(1)), guard_(asio::make_work_guard(*ioc_)) {}
    ~Runner() {
        halt();
        destroy();
    }
    asio::io_context& ioc() { return *ioc_; }
    void start() {
        thread_ = std::thread([this] {
            for (;;) {
                try {
                    // An exception leaving run() does not stop the context, so the loop enters it
                    // again without restart() and the remaining work goes on. A normal return
                    // comes after halt().
                    ioc_->run();
                    return;
                } catch (...) {
                    // a test handler's failure must not end the server
                }
            }
        });
    }
    // Ends the loop's thread; pending work stays until destroy().
    void halt() {
        // Once destroy() has run there is nothing to stop, so the destructor may follow an
        // explicit shut_down(). The join waits for a handler that is still running, so this must
        // be called from a thread other than the loop's.
        if (!ioc_) return;
        guard_.reset();
        ioc_->stop();
        if (thread_.joinable()) thread_.join();
    }
    // Destroys the loop and every coroutine still waiting in it. I/O objects
    // living outside the coroutines must be gone before this.
    void destroy() { ioc_.reset(); }

private:
    std::unique_ptr<asio::io_context> ioc_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

tcp::acceptor listen_on_loopback(asio::io_context& ioc) {
    tcp::acceptor acceptor(ioc);
    // Port 0 lets the system pick a free port; callers read the chosen one from local_endpoint().
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    return acceptor;
}

std::string reason_for(std::uint16_t status) {
    const auto text = http::obsolete_reason(static_cast<http::status>(status));
    // Beast gives "<unknown-status>" for a code it has no phrase for; such a status line ends in
    // the word "Status" instead.
    return text.empty() || text == "<unknown-status>" ? std::string("Status") : std::string(text);
}

std::string response_head(const ScriptedResponse& r) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " +
                       (r.reason.empty() ? reason_for(r.status) : r.reason) + "\r\n";
    // A length or transfer encoding among the scripted headers suppresses the computed one, so a
    // test can announce a framing that differs from the body. Otherwise status 404 with body "hi"
    // and no reason gives "404 Not Found" and "Content-Length: 2".
    bool has_length = false;
    for (const auto& [name, value] : r.headers) {
        if (iequals(name, "content-length") || iequals(name, "transfer-encoding")) has_length = true;
        head += name + ": " + value + "\r\n";
    }
    if (!has_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    if (r.close_after) head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

// Suspends the calling coroutine alone; other connections on the loop thread keep running
// meanwhile. Redirecting the error keeps a cancelled wait from throwing.
awaitable<void> sleep_for(std::chrono::milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(d);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
}

}  // namespace

std::vector<std::string> RecordedRequest::values(std::string_view name) const {
    std::vector<std::string> out;
    // Repeated headers each give an entry, in the order they arrived.
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) out.push_back(v);
    return out;
}

std::string RecordedRequest::value(std::string_view name) const {
    auto all = values(name);
    // An absent header and one with an empty value both come back as an empty string.
    return all.empty() ? std::string() : all.front();
}

ScriptedResponse ScriptedResponse::json(std::uint16_t status, std::string body) {
    ScriptedResponse r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(body);
    return r;
}

ScriptedResponse ScriptedResponse::redirect(std::uint16_t status, std::string location) {
    ScriptedResponse r;
    r.status = status;
    r.headers = {{"Location", std::move(location)}};
    return r;
}

// ---- HTTP(S) server ----

struct LoopbackHttpServer::State {
    // Coroutines hold a plain pointer to this State, so it has to outlive the loop; shut_down()
    // sees to that.
    Runner runner;
    std::unique_ptr<ssl::context> tls;
    std::optional<tcp::acceptor> acceptor;
    std::uint16_t port = 0;

    // Guards the handler, the recorded requests and both counters, which the loop thread and the
    // test's thread share. The port and the TLS context are set before the thread starts and need
    // no lock.
    mutable std::mutex mutex;
    Handler handler;
    std::vector<RecordedRequest> requests;
    std::size_t connections = 0;
    std::size_t failed_handshakes = 0;

    ScriptedResponse answer(const RecordedRequest& request) {
        // The handler is copied under the lock and called outside it, so it may itself call
        // set_handler() or requests() without deadlocking. The request is recorded first and thus
        // counts even if the handler throws. The call runs on the loop thread, so a handler that
        // blocks holds up the other connections too.
        Handler h;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
            h = handler;
        }
        try {
            if (h) return h(request);
        } catch (...) {
        }
        // Reached when the handler threw and also when none is set.
        ScriptedResponse r;
        r.status = 500;
        r.body = "handler failed";
        return r;
    }

    template <class Stream>
    awaitable<void> serve(Stream& stream) {
        // Lives across requests because a read may take in bytes of the next one; a buffer made
        // anew per request would lose them.
        beast::flat_buffer buffer;
        for (;;) {
            // A Beast parser handles a single message, so each request gets a new one. The limits
            // are 64 MiB for the body and 1 MiB for the header.
            http::request_parser<http::string_body> parser;
            parser.body_limit(64u << 20);
            parser.header_limit(1u << 20);
            boost::system::error_code ec;
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
            // A client closing an idle connection also arrives here as an error, and ends the
            // session without a reply.
            if (ec) co_return;
            const auto& message = parser.get();
            RecordedRequest request;
            request.method = std::string(message.method_string());
            request.target = std::string(message.target());
            for (const auto& field : message)
                request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            request.body = message.body();
            const bool keep_alive = message.keep_alive();

            ScriptedResponse response = answer(request);
            // The stall comes before the drop test, so a response with both keeps the client
            // waiting and then closes without sending a byte.
            if (response.stall == ScriptedResponse::Stall::BeforeHead) co_await sleep_for(response.stall_for);
            if (response.drop) co_return;
            std::string first = response.raw_prefix + response_head(response);
            std::string rest;
            if (response.stall == ScriptedResponse::Stall::InBody) {
                // The head already announces the full length, so the client waits for the rest: a
                // 5-byte body goes out as 2 bytes, then 3 after the stall.
                const std::size_t half = response.body.size() / 2;
                first += response.body.substr(0, half);
                rest = response.body.substr(half);
            } else {
                first += response.body;
            }
            co_await asio::async_write(stream, asio::buffer(first), asio::redirect_error(use_awaitable, ec));
            if (ec) co_return;
            if (response.stall == ScriptedResponse::Stall::InBody) {
                co_await sleep_for(response.stall_for);
                co_await asio::async_write(stream, asio::buffer(rest), asio::redirect_error(use_awaitable, ec));
                if (ec) co_return;
            }
            if (response.close_after || !keep_alive) co_return;
        }
    }

    awaitable<void> session(tcp::socket socket) {
        if (!tls) {
            co_await serve(socket);
            // Errors are ignored here, as the client may already have gone.
            boost::system::error_code ec;
            socket.shutdown(tcp::socket::shutdown_both, ec);
            co_return;
        }
        ssl::stream<tcp::socket> stream(std::move(socket), *tls);
        boost::system::error_code ec;
        co_await stream.async_handshake(ssl::stream_base::server, asio::redirect_error(use_awaitable, ec));
        if (ec) {
            // accept_loop() has already counted this connection, so a failed handshake shows in
            // both counters.
            std::lock_guard<std::mutex> lock(mutex);
            ++failed_handshakes;
            co_return;
        }
        co_await serve(stream);
        stream.next_layer().shutdown(tcp::socket::shutdown_both, ec);
    }

    awaitable<void> accept_loop() {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(use_awaitable, ec));
            if (ec) co_return;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Counts accepted TCP connections, not requests: three requests over one
                // kept-alive connection add 1 here and 3 to the recorded requests.
                ++connections;
            }
            asio::co_spawn(runner.ioc(), session(std::move(socket)), asio::detached);
        }
    }

    void shut_down() {
        // The order matters: with the thread joined nothing uses the acceptor any more, and it
        // must go before the loop it is registered with. Destroying the loop then frees the
        // suspended coroutines while this State still exists.
        runner.halt();
        acceptor.reset();
        runner.destroy();
    }

    void start() {
        // The socket is listening before the constructor returns, so a client may connect at once;
        // the system queues it until the loop accepts.
        acceptor.emplace(listen_on_loopback(runner.ioc()));
        port = acceptor->local_endpoint().port();
        asio::co_spawn(runner.ioc(), accept_loop(), asio::detached);
        runner.start();
    }
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    state_->start();
}

LoopbackHttpServer::LoopbackHttpServer(const CertAndKey& certificate, Handler handler)
    : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    // The context must be in place before start(), since session() chooses between plain and TLS
    // by testing it. Asio throws on PEM text it cannot load, and construction then fails before
    // the thread exists.
    state_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    state_->tls->use_certificate_chain(asio::buffer(certificate.cert_pem));
    state_->tls->use_private_key(asio::buffer(certificate.key_pem), ssl::context::pem);
    state_->start();
}

LoopbackHttpServer::~LoopbackHttpServer() { state_->shut_down(); }

std::uint16_t LoopbackHttpServer::port() const noexcept { return state_->port; }

void LoopbackHttpServer::set_handler(Handler handler) {
    // Applies from the next request on; a call in progress keeps the copy it took.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->handler = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

std::size_t LoopbackHttpServer::request_count() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests.size();
}

std::size_t LoopbackHttpServer::connection_count() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->connections;
}

std::size_t LoopbackHttpServer::failed_handshakes() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->failed_handshakes;
}

// ---- CONNECT proxy ----

struct ConnectProxy::State {
    Runner runner;
    std::optional<tcp::acceptor> acceptor;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    std::map<std::string, tcp::endpoint> routes;
    std::vector<std::string> targets;
    // Lines and headers get one entry per parsed request head, while targets grows for CONNECT
    // requests alone, so its indexes need not match theirs.
    std::vector<std::string> lines;
    std::vector<HeaderPairs> headers;

    // Copies one direction until a read or write fails. The shared pointers keep both sockets open
    // until the pumps of both directions have finished.
    static awaitable<void> pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
        char data[16384];
        for (;;) {
            boost::system::error_code ec;
            const std::size_t n =
                co_await from->async_read_some(asio::buffer(data), asio::redirect_error(use_awaitable, ec));
            if (ec) break;
            co_await asio::async_write(*to, asio::buffer(data, n), asio::redirect_error(use_awaitable, ec));
            if (ec) break;
        }
        boost::system::error_code ignored;
        // Passes the end of the stream on as a half-close, so the opposite direction can still
        // deliver what remains.
        to->shutdown(tcp::socket::shutdown_send, ignored);
    }

    awaitable<void> session(tcp::socket accepted) {
        auto client = std::make_shared<tcp::socket>(std::move(accepted));
        std::string buffer;
        boost::system::error_code ec;
        // The returned size covers the head with its blank line, but the read may have put later
        // bytes into the buffer too. A head over 1 MiB ends the session.
        const std::size_t head_size = co_await asio::async_read_until(
            *client, asio::dynamic_buffer(buffer, 1u << 20), "\r\n\r\n", asio::redirect_error(use_awaitable, ec));
        if (ec) co_return;

        const std::string head = buffer.substr(0, head_size);
        const std::string line = head.substr(0, head.find("\r\n"));
        HeaderPairs pairs;
        for (std::size_t at = line.size() + 2; at < head.size();) {
            const std::size_t end = head.find("\r\n", at);
            const std::string field = head.substr(at, end - at);
            // Advancing before the colon test lets the closing blank line be skipped without
            // looping forever. With a 20-character request line and the field "X: y", the offset
            // goes 22, 28, 30, and 30 is the head's size.
            at = end + 2;
            const std::size_t colon = field.find(':');
            if (colon == std::string::npos) continue;
            std::size_t v = colon + 1;
            while (v < field.size() && field[v] == ' ') ++v;
            pairs.emplace_back(field.substr(0, colon), field.substr(v));
        }
        std::optional<tcp::endpoint> endpoint;
        std::string authority;
        if (line.rfind("CONNECT ", 0) == 0) {
            // For "CONNECT a.test:443 HTTP/1.1" the next space is at 18, so 10 characters are
            // taken: "a.test:443".
            authority = line.substr(8, line.find(' ', 8) - 8);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
            headers.push_back(pairs);
            if (!authority.empty()) {
                targets.push_back(authority);
                // The endpoint is copied out so that the lock is released before the coroutine
                // suspends. An authority without a route is resolved by name below.
                if (auto it = routes.find(authority); it != routes.end()) endpoint = it->second;
            }
        }
        // Anything but CONNECT is refused, though its line and headers stay recorded.
        if (authority.empty()) {
            static const std::string refusal =
                "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            co_await asio::async_write(*client, asio::buffer(refusal), asio::redirect_error(use_awaitable, ec));
            co_return;
        }
        auto upstream = std::make_shared<tcp::socket>(runner.ioc());
        if (endpoint) {
            co_await upstream->async_connect(*endpoint, asio::redirect_error(use_awaitable, ec));
        } else {
            const std::size_t colon = authority.rfind(':');
            tcp::resolver resolver(runner.ioc());
            auto results = co_await resolver.async_resolve(authority.substr(0, colon), authority.substr(colon + 1),
                                                           asio::redirect_error(use_awaitable, ec));
            if (!ec) co_await asio::async_connect(*upstream, results, asio::redirect_error(use_awaitable, ec));
        }
        // Covers a failed resolve as well as a failed connect. The client hears of success only
        // after the upstream connection stands, which is why a 502 can still be sent here.
        if (ec) {
            static const std::string failure = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
            co_await asio::async_write(*client, asio::buffer(failure), asio::redirect_error(use_awaitable, ec));
            co_return;
        }
        static const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
        co_await asio::async_write(*client, asio::buffer(established), asio::redirect_error(use_awaitable, ec));
        if (ec) co_return;
        // Bytes the client sent right behind its head are already in the buffer and no pump would
        // read them again. They go upstream before the pumps start, which keeps the stream in
        // order.
        if (buffer.size() > head_size) {
            co_await asio::async_write(*upstream, asio::buffer(buffer.data() + head_size, buffer.size() - head_size),
                                       asio::redirect_error(use_awaitable, ec));
            if (ec) co_return;
        }
        // One direction gets its own coroutine and the other runs in this one, so both move data
        // independently.
        asio::co_spawn(runner.ioc(), pump(client, upstream), asio::detached);
        co_await pump(upstream, client);
    }

    awaitable<void> accept_loop() {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(use_awaitable, ec));
            if (ec) co_return;
            asio::co_spawn(runner.ioc(), session(std::move(socket)), asio::detached);
        }
    }

    void shut_down() {
        // Same order as in the HTTP server: thread, acceptor, loop. Open tunnels end when the loop
        // destroys their coroutines and with them the sockets.
        runner.halt();
        acceptor.reset();
        runner.destroy();
    }
};

ConnectProxy::ConnectProxy() : state_(std::make_shared<State>()) {
    state_->acceptor.emplace(listen_on_loopback(state_->runner.ioc()));
    state_->port = state_->acceptor->local_endpoint().port();
    asio::co_spawn(state_->runner.ioc(), state_->accept_loop(), asio::detached);
    state_->runner.start();
}

ConnectProxy::~ConnectProxy() { state_->shut_down(); }

std::uint16_t ConnectProxy::port() const noexcept { return state_->port; }

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void ConnectProxy::route(const std::string& host, std::uint16_t port, const std::string& address,
                         std::uint16_t address_port) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The key must equal the CONNECT authority character for character: "a.test" and 443 match
    // "a.test:443" but not "A.test:443". A second call for the same pair replaces the first. The
    // address has to be a numeric IP, as make_address throws on a host name.
    state_->routes[host + ":" + std::to_string(port)] =
        tcp::endpoint(asio::ip::make_address(address), address_port);
}

std::vector<std::string> ConnectProxy::connect_targets() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->targets;
}

std::vector<std::string> ConnectProxy::request_lines() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lines;
}

std::vector<HeaderPairs> ConnectProxy::request_headers() const {
    // Entry i belongs to entry i of request_lines(), as both are appended under one lock; a
    // request arriving between the two calls can make the later result longer.
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->headers;
}

}  // namespace olvane::test
