#include "core/exchanges/kit/verdicts.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/log.hpp"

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

}  // namespace

VerdictConnection::VerdictConnection(std::unique_ptr<WsConnection> inner, std::vector<std::string> awaited,
                                     Judge judge, Clock clock, std::chrono::milliseconds timeout)
    : inner_(std::move(inner)),
      awaited_(std::move(awaited)),
      judge_(std::move(judge)),
      clock_(std::move(clock)),
      deadline_ms_(deadline_of(clock_(), timeout)) {}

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
        Probe probe(*inner_, [this](std::string frame) {
            if (!take_verdict(frame)) kept_.push_back(std::move(frame));
        });
        const ReplyMatch done = [this](const nlohmann::json&) { return awaited_.empty() || refusal_.has_value(); };
        Result<nlohmann::json> waited = await_reply(probe, done, timeout, pause);
        if (!waited) return std::move(waited).error();
    }
    if (refusal_) return *refusal_;
    return {};
}

Result<std::optional<std::string>> VerdictConnection::try_recv() {
    if (!kept_.empty()) {
        std::string frame = std::move(kept_.front());
        kept_.pop_front();
        return std::optional<std::string>(std::move(frame));
    }
    for (;;) {
        OLV_TRY(std::optional<std::string> frame, inner_->try_recv());
        if (!frame) {
            if (expired()) refuse(ExchangeError::timeout());
            return frame;
        }
        // Once every verdict is in, frames pass without being looked at.
        if (awaited_.empty() || !take_verdict(*frame)) return frame;
    }
}

bool VerdictConnection::take_verdict(const std::string& frame) {
    const nlohmann::json parsed = nlohmann::json::parse(frame, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return false;
    std::optional<Verdict> verdict = judge_(parsed);
    if (!verdict) return false;
    const auto it = std::find(awaited_.begin(), awaited_.end(), verdict->about);
    if (it == awaited_.end()) return true;  // an answer to nothing awaited here
    awaited_.erase(it);
    if (!verdict->status && !refusal_) refuse(std::move(verdict->status).error());
    return true;
}

}  // namespace olvane::kit
