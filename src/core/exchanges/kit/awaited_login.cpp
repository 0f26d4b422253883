/*
 * Holds back an inner connection's frames until a verdict callback accepts one, then passes reads
 * straight through. The state leaves Waiting once, for Admitted or Refused, and only try_recv
 * moves it; the const queries just compare the clock with a deadline fixed at construction.
 */
#include "core/exchanges/kit/awaited_login.hpp"

#include <limits>
#include <utility>

#include "core/log.hpp"

namespace olvane::kit {

namespace {

std::int64_t deadline_of(std::int64_t now, std::chrono::milliseconds timeout) {
    const std::int64_t wait = timeout.count();
    // Saturates rather than overflow: with now 5 below the maximum and a wait of 10, the deadline
    // is the maximum.
    if (wait > 0 && now > std::numeric_limits<std::int64_t>::max() - wait) return std::numeric_limits<std::int64_t>::max();
    return now + wait;
}

}  // namespace

// The deadline calls the clock_ member, so clock_ must stay declared before deadline_ms_.
AwaitedLogin::AwaitedLogin(std::unique_ptr<WsConnection> inner, Verdict verdict, Clock clock,
                           std::chrono::milliseconds timeout)
    : inner_(std::move(inner)),
      verdict_(std::move(verdict)),
      clock_(std::move(clock)),
      deadline_ms_(deadline_of(clock_(), timeout)) {}

bool AwaitedLogin::expired() const { return state_ == State::Waiting && clock_() >= deadline_ms_; }

void AwaitedLogin::refuse(ExchangeError why) {
    state_ = State::Refused;
    // Not the venue's words: the log is no place for what a reply quotes.
    log_event(kWsutilTarget, LogLevel::Warn,
              why.kind() == ExchangeError::Kind::Timeout
                  ? "the venue did not answer the private stream's login; trying again after a back-off"
                  : "the venue refused the private stream's login; trying again after a back-off");
    refusal_ = std::move(why);
    inner_->close();
}

Result<std::optional<std::string>> AwaitedLogin::try_recv() {
    if (state_ == State::Admitted) return inner_->try_recv();
    if (state_ == State::Refused) return std::optional<std::string>();
    for (;;) {
        Result<std::optional<std::string>> item = inner_->try_recv();
        if (!item) return item;  // the connection ended
        if (!item.value()) {
            // Checked only once the inner queue is empty, so a verdict already waiting there still
            // counts after the deadline.
            if (expired()) refuse(ExchangeError::timeout());
            return item;
        }
        std::optional<Status> verdict = verdict_(*item.value());
        if (!verdict) continue;  // what came before the verdict is the login's
        if (!*verdict) {
            refuse(std::move(*verdict).error());
            return std::optional<std::string>();
        }
        state_ = State::Admitted;
        // The admitting frame is consumed; the caller gets whatever follows it.
        return inner_->try_recv();
    }
}

bool AwaitedLogin::is_open() const { return state_ != State::Refused && !expired() && inner_->is_open(); }

// Stays true after a refusal too, so is_open tells a failed login from a pending one.
bool AwaitedLogin::is_connecting() const { return state_ != State::Admitted || inner_->is_connecting(); }

}  // namespace olvane::kit
