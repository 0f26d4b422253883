// Loopback servers for transport and venue tests: an HTTP/HTTPS server whose
// answers a test scripts, and a CONNECT proxy. Each runs on a thread of its own,
// listens on 127.0.0.1 at a port chosen by the system, and records what it saw.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_pki.hpp"

namespace olvane::test {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target;   // as on the request line (path and query)
    HeaderPairs headers;  // as received: names as sent, in wire order
    std::string body;

    // Every value of the header `name` (compared without regard to case), in order.
    std::vector<std::string> values(std::string_view name) const;
    bool has(std::string_view name) const { return !values(name).empty(); }
    // The single value of `name`, or "" when absent.
    std::string value(std::string_view name) const;
};

struct ScriptedResponse {
    enum class Stall : std::uint8_t {
        None,
        BeforeHead,  // wait `stall_for` before writing anything
        InBody,      // write the head and half the body, wait, then the rest
    };

    std::uint16_t status = 200;
    std::string reason;    // empty: "OK"
    HeaderPairs headers;   // written byte for byte, in order
    std::string body;      // a Content-Length header is added unless `headers` has one
    std::string raw_prefix;  // written before the head (e.g. an interim 100 response)
    Stall stall = Stall::None;
    std::chrono::milliseconds stall_for{0};
    bool close_after = false;  // close the connection once written
    bool drop = false;         // close the connection (after any stall) without writing a byte

    static ScriptedResponse json(std::uint16_t status, std::string body);
    static ScriptedResponse redirect(std::uint16_t status, std::string location);
};

using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

class LoopbackHttpServer {
public:
    // Plain HTTP.
    explicit LoopbackHttpServer(Handler handler);
    // HTTPS with the given certificate.
    LoopbackHttpServer(const CertAndKey& certificate, Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const noexcept;
    void set_handler(Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    std::size_t connection_count() const;   // TCP connections accepted
    std::size_t failed_handshakes() const;  // TLS handshakes that did not complete

    struct State;

private:
    std::shared_ptr<State> state_;
};

// An HTTP proxy that serves only CONNECT: it tunnels to the routed address, or
// to the named host itself when no route was given.
class ConnectProxy {
public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    std::uint16_t port() const noexcept;
    std::string url() const;  // "http://127.0.0.1:<port>"
    void route(const std::string& host, std::uint16_t port, const std::string& address,
               std::uint16_t address_port);

    std::vector<std::string> connect_targets() const;  // "host:port" of each CONNECT
    std::vector<std::string> request_lines() const;    // the first line of every request
    std::vector<HeaderPairs> request_headers() const;  // the headers of every request

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace olvane::test
