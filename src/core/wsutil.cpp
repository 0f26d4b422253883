/*
 * Restores a lost stream in small steps driven by repeated polls. ReconnectingStream keeps two
 * flags, one for an outage already reported and one for a replacement still opening, and asks
 * ReconnectBackoff when the next attempt may run. The attempt itself is the caller's function;
 * reopen is one that connects and replays the subscriptions.
 */
#include "core/wsutil.hpp"

#include <algorithm>
#include <utility>

#include "core/log.hpp"

namespace olvane {

bool ReconnectBackoff::due(std::int64_t now_ms) const noexcept {
    if (!last_) return true;
    if (now_ms < *last_) return true;  // the clock went back
    return now_ms - *last_ >= hold_;
}

// The current wait takes the prepared value, then the next is doubled: 500, 1000, 2000 and so on
// to 16000, after which 32000 is cut to 30000.
void ReconnectBackoff::attempted(std::int64_t now_ms) noexcept {
    last_ = now_ms;
    hold_ = next_;
    next_ = std::min(next_ * 2, kLongestWaitMs);
}

// The time of the last attempt is kept and the wait is only ever shortened: 8000 becomes 500,
// while 0 before any attempt stays 0.
void ReconnectBackoff::reset() noexcept {
    hold_ = std::min(hold_, kFirstWaitMs);
    next_ = kFirstWaitMs;
}

namespace {

void report_reconnected(std::vector<Event>& events) {
    log_event(kWsutilTarget, LogLevel::Info, "reconnected");
    events.emplace_back(Reconnected{});
}

}  // namespace

void ReconnectingStream::poll(std::unique_ptr<WsConnection>& slot, std::int64_t now_ms, std::vector<Event>& events,
                              const Attempt& attempt) {
    if (slot && slot->is_open()) {
        if (opening_ && !slot->is_connecting()) {
            opening_ = false;
            down_ = false;
            report_reconnected(events);
        }
        return;
    }
    // Passed only by the first poll of an outage, which is why Disconnected is added once however
    // many attempts follow.
    if (!down_) {
        if (!slot) return;  // nothing was lost here
        down_ = true;
        log_event(kWsutilTarget, LogLevel::Info, "stream closed by the peer; reconnecting");
        events.emplace_back(Disconnected{});
    }
    opening_ = false;  // a new connection that ended before it opened counts as a failed attempt
    if (!backoff_.due(now_ms)) return;
    // Recorded before the outcome is known, so successful attempts are spaced too and the wait
    // logged below is the one just set.
    backoff_.attempted(now_ms);
    if (!attempt(slot) || !slot) {
        log_event(kWsutilTarget, LogLevel::Warn, "reconnect failed; trying again after a back-off",
                  {LogField{"wait_ms", static_cast<std::uint64_t>(backoff_.wait_ms())}});
        return;
    }
    // Reported now when the connection opened at once, else at a later poll.
    opening_ = true;
    if (slot->is_open() && !slot->is_connecting()) {
        opening_ = false;
        down_ = false;
        report_reconnected(events);
    }
}

// Only marks the connection; the next poll that finds it open and no longer connecting reports
// Reconnected. Outside an outage there is nothing to end, so the call has no effect.
void ReconnectingStream::replaced() noexcept {
    if (down_) opening_ = true;
}

bool ReconnectingStream::reopen(WsConnector& connector, const std::string& url, const WsOptions& options,
                                std::unique_ptr<WsConnection>& slot, const std::vector<std::string>& subscriptions) {
    const auto stored = static_cast<std::uint64_t>(subscriptions.size());
    Result<std::unique_ptr<WsConnection>> opened = connector.connect(url, options);
    if (!opened || !opened.value()) {
        // The ended connection stays in the slot, so that a later poll tries again.
        log_event(kWsutilTarget, LogLevel::Warn, "reconnect could not open a connection");
        return false;
    }
    std::unique_ptr<WsConnection> fresh = std::move(opened).value();
    // The old connection is let go only once a new one exists, and before the replay, so a failed
    // send leaves the slot empty.
    slot.reset();

    std::uint64_t replayed = 0;
    for (const std::string& text : subscriptions) {
        if (!fresh->send_text(text)) {
            log_event(kWsutilTarget, LogLevel::Warn,
                      "reconnected, but replaying the subscriptions failed; staying closed",
                      {LogField{"replayed", replayed}, LogField{"subscriptions", stored}});
            return false;  // `fresh` is released here; the slot stays empty
        }
        ++replayed;
    }
    log_event(kWsutilTarget, LogLevel::Info, "new connection made; every subscription replayed",
              {LogField{"subscriptions", stored}});
    // Handed over only after the last send succeeded, so the slot never holds a connection from
    // here with part of its subscriptions unsent.
    slot = std::move(fresh);
    return true;
}

}  // namespace olvane
