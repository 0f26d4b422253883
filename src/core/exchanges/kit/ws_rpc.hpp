// Request and reply over a WebSocket order session: one connection opened on
// first use and logged in once, one request at a time, and the one waiter
// that takes the frame answering a request, recognised by its id, within a
// time-out. Every venue's order session goes through it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// A reply that matched, as the venue sent it: its text and its value.
struct MatchedReply {
    std::string text;
    nlohmann::json value;
};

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
// must not read as a success.
Result<MatchedReply> await_matched(WsConnection& connection, const ReplyMatch& match,
                                   std::chrono::milliseconds timeout, const PauseFn& pause = {},
                                   const Clock& clock = {});
// The same, the reply's value alone.
Result<nlohmann::json> await_reply(WsConnection& connection, const ReplyMatch& match,
                                   std::chrono::milliseconds timeout, const PauseFn& pause = {},
                                   const Clock& clock = {});
// The same for the usual "id" member.
Result<nlohmann::json> await_ws_reply(WsConnection& connection, std::string_view id,
                                      std::chrono::milliseconds timeout, const PauseFn& pause = {},
                                      const Clock& clock = {});

// What a reply that no longer reads once the withheld texts are out shows.
inline constexpr std::string_view kUnreadableQuote = "a reply that quotes a secret could not be read";

// `read`, the venue's reading of `reply` (its data, or the error the venue
// means by it), as for a REST reply: the reply as the venue sent it decides
// the outcome, and an error comes back finished by `withheld`
// (Withheld::finish_reading), its words read again from the reply with the
// withheld texts taken out. A reply that no longer reads once they are out
// (a secret that stood across its structure) is then not shown at all.
template <class Read>
auto read_reply(const MatchedReply& reply, const Withheld& withheld, Read&& read) {
    using Outcome = decltype(read(std::declval<const nlohmann::json&>()));
    Outcome outcome = read(std::as_const(reply.value));
    if (outcome) return outcome;
    return Outcome(withheld.finish_reading(std::move(outcome).error(), reply.text,
                                           [&](const std::string& clean) -> Outcome {
                                               const nlohmann::json again =
                                                   nlohmann::json::parse(clean, nullptr, /*allow_exceptions=*/false);
                                               if (again.is_discarded())
                                                   return ExchangeError::deserialization(std::string(kUnreadableQuote));
                                               return read(again);
                                           }));
}

// A venue's verdict on a frame (none for a frame that is no verdict) as the
// reader of the reply it matched: read again without the withheld texts, the
// reply may no longer be one, and is then not shown.
template <class Verdict>
auto verdict_reader(Verdict verdict) {
    return [verdict = std::move(verdict)](const nlohmann::json& reply) -> Status {
        std::optional<Status> read = verdict(reply);
        if (!read) return ExchangeError::deserialization(std::string(kUnreadableQuote));
        return std::move(*read);
    };
}

// await_matched, then read_reply; the wait's own errors finished by
// `withheld` as well.
template <class Read>
auto await_reading(WsConnection& connection, const ReplyMatch& match, std::chrono::milliseconds timeout,
                   const Withheld& withheld, Read&& read) {
    using Outcome = decltype(read(std::declval<const nlohmann::json&>()));
    Result<MatchedReply> reply = await_matched(connection, match, timeout);
    if (!reply) return Outcome(withheld.finish(std::move(reply).error()));
    return read_reply(reply.value(), withheld, read);
}

// Drops every frame already queued on `connection` without waiting (replies
// that arrived after their request gave up). Returns whether it is still open.
bool discard_queued_frames(WsConnection& connection);

// One order session: its connection and whether it is logged in.
class WsSession {
public:
    // Runs once on each new connection before the first request; may send and
    // wait (with await_reading) for the venue's answer. What it puts into the
    // Withheld it is given (its signature) is kept out of the errors of every
    // request on that connection; the Withheld already holds the request's.
    using Login = std::function<Status(WsConnection&, Withheld&)>;

    std::chrono::milliseconds timeout = kWsRequestTimeout;

    // Drops late replies; replaces a connection that has ended (nothing of this
    // request was sent on it); opens one through `connector` when none is held
    // and logs it in; sends `text`, waits for the frame `match` accepts and
    // gives it to `read` (read_reply: the reply as the venue sent it decides
    // the outcome). Every error, the login's included, comes back finished by
    // `withheld` and what the login withheld. `text` goes out only once the
    // connection stands (its handshakes done). Once it is sent, a
    // connection that ends or a time-out before the reply gives an error
    // whose outcome is unknown (ExchangeError::outcome_unknown).
    template <class Read>
    auto request(WsConnector* connector, const std::string& url, const WsOptions& options, const Login& login,
                 std::string text, const ReplyMatch& match, const Withheld& withheld, Read&& read) {
        using Outcome = decltype(read(std::declval<const nlohmann::json&>()));
        Withheld kept = withheld;
        Result<MatchedReply> reply = exchange(connector, url, options, login, std::move(text), match, kept);
        if (!reply) return Outcome(std::move(reply).error());
        return read_reply(reply.value(), kept, read);
    }

    WsConnection* connection() const noexcept { return connection_.get(); }
    void close() noexcept;
    ~WsSession() { close(); }

private:
    // request up to the reading: the reply as the venue sent it; `kept`
    // gains what the login withheld, and finishes every error.
    Result<MatchedReply> exchange(WsConnector* connector, const std::string& url, const WsOptions& options,
                                  const Login& login, std::string text, const ReplyMatch& match, Withheld& kept);

    std::unique_ptr<WsConnection> connection_;
    Withheld login_withheld_;  // what the connection's login carried
};

}  // namespace olvane::kit
