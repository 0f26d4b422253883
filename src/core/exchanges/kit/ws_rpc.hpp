// Request and reply over a WebSocket order session: one connection opened on
// first use and logged in once, one request at a time, and the one waiter
// that takes the frame answering a request, recognised by its id, within a
// time-out. Every venue's order session goes through it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"
#include "core/exchanges/kit/withheld.hpp"

namespace olvane::kit {

// How long a request waits for its reply unless the caller says otherwise.
inline constexpr std::chrono::milliseconds kWsRequestTimeout{10000};

// Pauses the calling thread; injectable so that tests need not wait.
using PauseFn = std::function<void(std::chrono::milliseconds)>;

// Monotonic milliseconds (not wall time: a clock step must not end or stretch a wait).
std::int64_t steady_now_ms() noexcept;

// Whether a parsed frame is the reply being waited for.
using ReplyMatch = std::function<bool(const nlohmann::json&)>;

// Frames that are JSON objects whose member `key` is `id` (a JSON string equal
// to it, or a JSON integer written in decimal as it).
ReplyMatch reply_with_id(std::string key, std::string id);

// Takes frames from `connection` until one matches and returns it. Frames that
// do not match, or that are not JSON, belong to other requests (late replies of
// earlier ones included) or to the venue's chatter and are dropped. The
// connection's error item is returned as it came; a connection that ends
// without the reply gives NotConnected; no reply within `timeout` gives
// Timeout. Between empty polls it sleeps 1 ms, doubling up to 10 ms, so the
// wait costs no processor time.
//
// The reply that matches is refused (Deserialization "duplicate field `k`")
// when an object of it gives a key twice: a refusal followed by a success
// must not read as a success. With `withheld`, the reply is returned with
// every withheld text taken out of it (kWithheldMark in its place), so that
// whatever the venue's words become (a cut message, a quoted text) holds
// none of them; the texts withheld are credentials, signatures and tokens,
// which a reply's data never needs.
Result<nlohmann::json> await_reply(WsConnection& connection, const ReplyMatch& match,
                                   std::chrono::milliseconds timeout, const PauseFn& pause = {},
                                   const Clock& clock = {}, const Withheld* withheld = nullptr);
// The same for the usual "id" member.
Result<nlohmann::json> await_ws_reply(WsConnection& connection, std::string_view id,
                                      std::chrono::milliseconds timeout, const PauseFn& pause = {},
                                      const Clock& clock = {});

// Drops every frame already queued on `connection` without waiting (replies
// that arrived after their request gave up). Returns whether it is still open.
bool discard_queued_frames(WsConnection& connection);

// One order session: its connection and whether it is logged in.
class WsSession {
public:
    // Runs once on each new connection before the first request; may send and
    // wait (with await_reply) for the venue's answer. What it puts into the
    // Withheld it is given (its signature) is kept out of the errors of every
    // request on that connection; the Withheld already holds the request's.
    using Login = std::function<Status(WsConnection&, Withheld&)>;

    std::chrono::milliseconds timeout = kWsRequestTimeout;

    // Drops late replies; replaces a connection that has ended (nothing of this
    // request was sent on it); opens one through `connector` when none is held
    // and logs it in; sends `text` and waits for the frame `match` accepts
    // (await_reply, with `withheld` taken out of it). Every error, the
    // login's included, comes back finished by `withheld` when given.
    Result<nlohmann::json> request(WsConnector* connector, const std::string& url, const WsOptions& options,
                                   const Login& login, std::string text, const ReplyMatch& match,
                                   const Withheld* withheld = nullptr);

    WsConnection* connection() const noexcept { return connection_.get(); }
    void close() noexcept;
    ~WsSession() { close(); }

private:
    std::unique_ptr<WsConnection> connection_;
    Withheld login_withheld_;  // what the connection's login carried
};

}  // namespace olvane::kit
