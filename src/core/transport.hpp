// Transport contracts: venue code never touches sockets; tests put scripted
// transports in their place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"

namespace olvane {

enum class HttpMethod : std::uint8_t { Get, Post, Put, Patch, Delete };

// "GET", "POST", "PUT", "PATCH", "DELETE"
std::string_view method_text(HttpMethod m) noexcept;
// "Get", "Post", ... (the variant name, used in log fields)
std::string_view method_variant_name(HttpMethod m) noexcept;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string url;  // complete, query included
    HttpMethod method = HttpMethod::Get;
    HeaderList headers;  // sent in list order
    std::optional<std::string> body;

    // Appends (never replaces) a header pair; chains.
    HttpRequest header(std::string_view name, std::string_view value) &&;
    HttpRequest& add_header(std::string_view name, std::string_view value) &;
};

struct HttpResponse {
    std::uint16_t status = 0;
    HeaderList headers;  // names lower-case
    std::string body;
};

// Executes one exchange. Every HTTP status is a response; only a failure to
// complete the exchange is an error (Timeout, or Network with its text).
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual Result<HttpResponse> execute(const HttpRequest& request) = 0;
};

// One item of a connection's inbound channel: Text, Closed or Error.
struct WsInbound {
    enum class Kind : std::uint8_t { Text, Closed, Error };
    Kind kind;
    std::string text;                    // Text
    std::optional<ExchangeError> error;  // Error
};

class WsConnection {
public:
    virtual ~WsConnection() = default;
    // Queues one text frame; NotConnected once the connection has ended.
    virtual Status send_text(std::string text) = 0;
    // Never blocks: nothing waiting (nullopt), one text, or the connection's error.
    virtual Result<std::optional<std::string>> try_recv() = 0;
    // Never blocks: hands every text already received to `take`, in order,
    // each before the next is read, until nothing is waiting or the
    // connection meets its end (its error, if any, is not reported here;
    // is_open is false from then on); the number of texts handed. A text's
    // view holds only for its call. A connection that holds its texts where
    // they arrived hands them over without a copy each; by default, try_recv.
    virtual std::size_t drain_texts(const std::function<void(std::string_view)>& take);
    virtual bool is_open() const = 0;
    // True while an open connection is still making its opening handshakes:
    // texts sent meanwhile wait, and nothing has been received. A connection
    // that opens at once never is.
    virtual bool is_connecting() const { return false; }
    // Asks the connection to end; is_open is false from then on.
    virtual void close() = 0;
};

// What a venue asks of a connection for as long as it is open. The
// connection's own thread acts on it, so it holds while the caller is not
// polling. Both functions run on that thread: they must not touch the state
// of the client that opened the connection.
struct WsOptions {
    // Application-level keep-alive text, sent every `keepalive_interval`
    // after the connection stands (never when the interval is zero).
    std::function<std::string()> keepalive;
    std::chrono::milliseconds keepalive_interval{0};
    // Answer to a venue's own ping: called with every received text; a text
    // it returns is sent at once. The received text is still delivered.
    std::function<std::optional<std::string>(std::string_view)> reply_to;
};

class WsConnector {
public:
    virtual ~WsConnector() = default;
    virtual Result<std::unique_ptr<WsConnection>> connect(const std::string& url, const WsOptions& options) = 0;
    // A connection that needs nothing beyond the protocol's own pings.
    Result<std::unique_ptr<WsConnection>> connect(const std::string& url) { return connect(url, WsOptions{}); }
    // Asks every connection this connector opened, and that has not ended,
    // to close. The one operation that may be called from any thread, even
    // while the connections' owner is using them: it only raises each
    // connection's close flag (an atomic store), which the connection's own
    // thread acts on at its next event. A connector whose connections have
    // no such flag has nothing to do.
    virtual void close_all() noexcept {}
};

}  // namespace olvane
