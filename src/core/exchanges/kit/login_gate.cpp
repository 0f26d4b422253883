#include "core/exchanges/kit/login_gate.hpp"

#include <utility>

#include "core/log.hpp"
#include "core/wsutil.hpp"
#include "core/exchanges/kit/json_read.hpp"

namespace olvane::kit {

Status await_login(WsConnection& connection, const LoginVerdict& verdict, std::chrono::milliseconds timeout,
                   const PauseFn& pause, const Clock& clock, const Withheld* withheld) {
    const ReplyMatch match = [&verdict](const nlohmann::json& frame) { return verdict(frame).has_value(); };
    OLV_TRY(nlohmann::json reply, await_reply(connection, match, timeout, pause, clock, withheld));
    std::optional<Status> said = verdict(reply);
    if (!said || *said) return {};
    if (withheld != nullptr) return withheld->finish(std::move(*said).error());
    return std::move(*said);
}

LoginGate::LoginGate(std::unique_ptr<WsConnection> inner, LoginVerdict verdict, Clock clock, std::int64_t deadline_ms)
    : inner_(std::move(inner)), verdict_(std::move(verdict)), clock_(std::move(clock)), deadline_ms_(deadline_ms) {}

LoginGate::~LoginGate() {
    if (inner_) inner_->close();
}

Status LoginGate::send_text(std::string text) { return inner_->send_text(std::move(text)); }

Result<std::optional<std::string>> LoginGate::try_recv() {
    if (state_ == State::Refused) return std::optional<std::string>();
    for (;;) {
        Result<std::optional<std::string>> item = inner_->try_recv();
        if (state_ == State::Accepted || !item || !item.value()) return item;
        // A frame that does not read (a key given twice included) is no verdict.
        const Result<nlohmann::json> frame = parse_json(*item.value(), DuplicateKeys::Refuse);
        if (!frame) continue;
        const std::optional<Status> said = verdict_(frame.value());
        if (!said) continue;
        if (!*said) {
            refuse("the venue refused the private stream's login");
            return std::optional<std::string>();
        }
        state_ = State::Accepted;
    }
}

bool LoginGate::is_open() const {
    if (state_ == State::Refused || !inner_->is_open()) return false;
    if (state_ == State::Waiting && clock_ && clock_() >= deadline_ms_) {
        refuse("the venue did not answer the private stream's login");
        return false;
    }
    return true;
}

bool LoginGate::is_connecting() const { return state_ == State::Waiting && inner_->is_open(); }

void LoginGate::close() { inner_->close(); }

void LoginGate::refuse(const char* why) const {
    state_ = State::Refused;
    log_event(kWsutilTarget, LogLevel::Warn, why);
    inner_->close();
}

}  // namespace olvane::kit
