#include "core/exchanges/kit/verdicts.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/log.hpp"
#include "core/exchanges/kit/json_read.hpp"

namespace olvane::kit {

namespace {

// What the waiter sees of each frame read while waiting: any text at all, so
// that it looks at the verdicts taken so far; the frame itself is kept.
constexpr std::string_view kSeen = "{}";

// The inner connection as the reply waiter reads it: every frame is judged
// and kept (or taken as a verdict), and the waiter is shown kSeen for it.
class Probe final : public WsConnection {
public:
    Probe(WsConnection& inner, std::function<void(std::string)> read) : inner_(inner), read_(std::move(read)) {}

    Status send_text(std::string text) override { return inner_.send_text(std::move(text)); }
    Result<std::optional<std::string>> try_recv() override {
        OLV_TRY(std::optional<std::string> frame, inner_.try_recv());
        if (!frame) return frame;
        read_(std::move(*frame));
        return std::optional<std::string>(std::string(kSeen));
    }
    bool is_open() const override { return inner_.is_open(); }
    bool is_connecting() const override { return inner_.is_connecting(); }
    void close() override { inner_.close(); }

private:
    WsConnection& inner_;
    std::function<void(std::string)> read_;
};

std::int64_t deadline_of(std::int64_t now, std::chrono::milliseconds timeout) {
    const std::int64_t wait = std::max<std::int64_t>(0, timeout.count());
    return now > std::numeric_limits<std::int64_t>::max() - wait ? std::numeric_limits<std::int64_t>::max()
                                                                 : now + wait;
}

constexpr std::string_view kLogin = "login";

}  // namespace

VerdictConnection::VerdictConnection(std::unique_ptr<WsConnection> inner, std::vector<std::string> awaited,
                                     Judge judge, Clock clock, std::chrono::milliseconds timeout, Before before,
                                     std::vector<std::string> then)
    : inner_(std::move(inner)),
      awaited_(std::move(awaited)),
      judge_(std::move(judge)),
      clock_(std::move(clock)),
      deadline_ms_(deadline_of(clock_(), timeout)),
      before_(before),
      then_(std::move(then)) {}

std::unique_ptr<VerdictConnection> VerdictConnection::login(std::unique_ptr<WsConnection> inner, LoginJudge judge,
                                                            Clock clock, std::chrono::milliseconds timeout,
                                                            std::vector<std::string> then) {
    Judge login_judge = [judge = std::move(judge)](const nlohmann::json& frame) -> std::optional<Verdict> {
        std::optional<Status> status = judge(frame);
        if (!status) return std::nullopt;
        return Verdict{std::string(kLogin), std::move(*status)};
    };
    return std::make_unique<VerdictConnection>(std::move(inner), std::vector<std::string>{std::string(kLogin)},
                                               std::move(login_judge), std::move(clock), timeout, Before::Drop,
                                               std::move(then));
}

void VerdictConnection::refuse(ExchangeError why) {
    // Not the venue's text: the caller of a subscription gets it, a log does not need it.
    log_event(kWsutilTarget, LogLevel::Warn,
              why.kind() == ExchangeError::Kind::Timeout
                  ? "the venue did not answer the stream's login or subscription"
                  : "the venue refused the stream's login or subscription");
    refusal_ = std::move(why);
    inner_->close();
}

Status VerdictConnection::await_verdicts(std::chrono::milliseconds timeout, const PauseFn& pause) {
    if (!awaited_.empty() && !refusal_) {
        Probe probe(*inner_, [this](std::string frame) { take(std::move(frame)); });
        const ReplyMatch done = [this](const nlohmann::json&) { return awaited_.empty() || refusal_.has_value(); };
        Result<nlohmann::json> waited = await_reply(probe, done, timeout, pause);
        if (!waited) return std::move(waited).error();
    }
    if (refusal_) return *refusal_;
    return {};
}

void VerdictConnection::look() {
    while (!awaited_.empty() && !refusal_ && !ended_) {
        Result<std::optional<std::string>> frame = inner_->try_recv();
        if (!frame) {
            ended_ = std::move(frame).error();
            return;
        }
        if (!frame.value()) {
            if (expired()) refuse(ExchangeError::timeout());
            return;
        }
        take(std::move(*frame.value()));
    }
}

Result<std::optional<std::string>> VerdictConnection::try_recv() {
    look();
    if (!kept_.empty()) {
        std::string frame = std::move(kept_.front());
        kept_.pop_front();
        return std::optional<std::string>(std::move(frame));
    }
    if (ended_) return *ended_;
    // Nothing passes before the venue's acceptance, nor after a refusal.
    if (!accepted()) return std::optional<std::string>();
    // Once every verdict is in, frames pass without being looked at.
    return inner_->try_recv();
}

void VerdictConnection::take(std::string frame) {
    if (!take_verdict(frame) && before_ == Before::Pass) kept_.push_back(std::move(frame));
}

bool VerdictConnection::take_verdict(const std::string& frame) {
    const Result<nlohmann::json> parsed = parse_json(frame);
    if (!parsed) return false;
    std::optional<Verdict> verdict = judge_(parsed.value());
    if (!verdict) return false;
    const auto it = std::find(awaited_.begin(), awaited_.end(), verdict->about);
    if (it == awaited_.end()) return true;  // an answer to nothing awaited here
    awaited_.erase(it);
    if (refusal_) return true;
    // An acceptance that gives a key twice is none: which of the two counts
    // is the reader's guess.
    if (verdict->status) {
        if (Result<nlohmann::json> strict = parse_json(frame, DuplicateKeys::Refuse); !strict)
            verdict->status = std::move(strict).error();
    }
    if (!verdict->status) {
        refuse(std::move(verdict->status).error());
        return true;
    }
    if (awaited_.empty()) {
        for (std::string& text : then_) {
            if (Status sent = inner_->send_text(std::move(text)); !sent) {
                refuse(std::move(sent).error());
                break;
            }
        }
        then_.clear();
    }
    return true;
}

}  // namespace olvane::kit
