// Restoring a stream whose connection was lost: one back-off for every
// reconnect path, and the bookkeeping that reports each outage once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "core/transport.hpp"

namespace olvane {

// The spacing of the attempts to restore a lost connection, on a clock of
// milliseconds (the client's own, so that tests give it a fake one): the
// first attempt at once, then waits that double from kFirstWaitMs up to
// kLongestWaitMs. A connection that delivers starts the waits again from the
// first, counted from the last attempt, so that a peer that answers once and
// then drops is still not tried more than twice a second.
class ReconnectBackoff {
public:
    static constexpr std::int64_t kFirstWaitMs = 500;
    static constexpr std::int64_t kLongestWaitMs = 30000;

    // Whether an attempt may be made at `now_ms`. A clock that went back
    // before the last attempt never holds an attempt back.
    bool due(std::int64_t now_ms) const noexcept;
    // Records an attempt made at `now_ms`.
    void attempted(std::int64_t now_ms) noexcept;
    // The connection delivered.
    void reset() noexcept;

    // The wait after the last attempt (0 before any).
    std::int64_t wait_ms() const noexcept { return last_ ? hold_ : 0; }

private:
    std::optional<std::int64_t> last_;
    std::int64_t hold_ = 0;             // the wait after the last attempt
    std::int64_t next_ = kFirstWaitMs;  // the wait the next attempt sets
};

// One stream's recovery. Called after every drain with the stream's
// connection slot: a connection found ended starts an outage, reported once
// (Disconnected); attempts to replace it follow the back-off; the outage ends
// (Reconnected) once a new connection is open, not while it is still opening.
class ReconnectingStream {
public:
    // Puts a new connection into `slot`; false when none could be made (the
    // slot then holds the ended connection or nothing).
    using Attempt = std::function<bool(std::unique_ptr<WsConnection>& slot)>;

    // Acts on `slot` at `now_ms`:
    // - an open connection: Reconnected when it is the outage's new one and
    //   its opening has completed;
    // - an ended connection, or an empty slot during an outage: Disconnected
    //   when the outage starts, then `attempt` whenever the back-off allows;
    // - an empty slot otherwise: nothing.
    // Never waits, never fails; failures are logged and retried.
    void poll(std::unique_ptr<WsConnection>& slot, std::int64_t now_ms, std::vector<Event>& events,
              const Attempt& attempt);

    // A connection was put in place outside `poll` (a caller subscribing
    // again): during an outage, it ends the outage once open.
    void replaced() noexcept;
    // The connection delivered frames.
    void delivered() noexcept { backoff_.reset(); }

    bool in_outage() const noexcept { return down_; }
    const ReconnectBackoff& backoff() const noexcept { return backoff_; }

    // The public stream's attempt: a new connection to `url` with `options`
    // (those the stream was opened with, so that a venue's keep-alive and
    // answers go on), every subscription sent in stored order, then put in
    // `slot`. Connecting fails: false, the ended connection stays. A
    // replayed send fails: false, the slot is left empty (the stream stays
    // closed until the caller subscribes again).
    static bool reopen(WsConnector& connector, const std::string& url, const WsOptions& options,
                       std::unique_ptr<WsConnection>& slot, const std::vector<std::string>& subscriptions);

private:
    ReconnectBackoff backoff_;
    bool down_ = false;     // Disconnected reported, Reconnected not yet
    bool opening_ = false;  // the slot holds the outage's new connection, not yet open
};

}  // namespace olvane
