/*
 * Holds back a connection's frames until one of them settles the login. Each try_recv first runs
 * look, which drains what has arrived while the state is Waiting; an acceptance sends the held
 * texts, and a refusal, a passed deadline or a failed send closes the connection.
 */
#include "core/exchanges/kit/login_gate.hpp"

#include <algorithm>
#include <utility>

#include "core/log.hpp"
#include "core/wsutil.hpp"

namespace olvane::kit {

// deadline_ calls clock_, which works because clock_ is declared before it; a negative timeout
// counts as zero.
LoginGate::LoginGate(std::unique_ptr<WsConnection> connection, Verdict verdict, std::vector<std::string> then,
                     Clock clock, std::chrono::milliseconds timeout)
    : connection_(std::move(connection)),
      verdict_(std::move(verdict)),
      then_(std::move(then)),
      clock_(std::move(clock)),
      deadline_(clock_() + std::max<std::int64_t>(0, timeout.count())) {}

void LoginGate::refuse(const char* why) {
    // Not the venue's words: a refusal may quote the key.
    log_event(kWsutilTarget, LogLevel::Warn, why);
    state_ = State::Refused;
    connection_->close();
}

void LoginGate::look() {
    while (state_ == State::Waiting) {
        Result<std::optional<std::string>> item = connection_->try_recv();
        if (!item) return;  // the connection has ended: no longer open
        if (!item.value()) {
            // The deadline is checked only when no frame is left to read, so a verdict that has
            // already arrived still counts after it.
            if (clock_() >= deadline_) refuse("the venue did not answer the private stream's login in time");
            return;
        }
        const nlohmann::json frame = nlohmann::json::parse(*item.value(), nullptr, /*allow_exceptions=*/false);
        if (frame.is_discarded()) continue;
        std::optional<Status> verdict = verdict_(frame);
        if (!verdict) continue;
        if (!*verdict) {
            refuse("the venue refused the private stream's login");
            return;
        }
        // Set before the sends, so that a failed one can replace it with Refused.
        state_ = State::Accepted;
        for (std::string& text : then_) {
            if (!connection_->send_text(std::move(text))) {
                refuse("the private stream could not subscribe after its login");
                return;
            }
        }
        then_.clear();
    }
}

Result<std::optional<std::string>> LoginGate::try_recv() {
    look();
    if (state_ != State::Accepted) return std::optional<std::string>();
    return connection_->try_recv();
}

}  // namespace olvane::kit
