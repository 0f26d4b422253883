#include "core/exchanges/kit/verdicts.hpp"

#include <algorithm>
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

}  // namespace

VerdictConnection::VerdictConnection(std::unique_ptr<WsConnection> inner, std::vector<std::string> awaited,
                                     Judge judge)
    : inner_(std::move(inner)), awaited_(std::move(awaited)), judge_(std::move(judge)) {}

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
        // Once every verdict is in, frames pass without being looked at.
        if (!frame || awaited_.empty() || !take_verdict(*frame)) return frame;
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
    if (!verdict->status && !refusal_) {
        // Not the venue's text: the caller of a subscription gets it, a log does not need it.
        log_event(kWsutilTarget, LogLevel::Warn, "the venue refused the stream's login or subscription");
        refusal_ = std::move(verdict->status).error();
        inner_->close();
    }
    return true;
}

}  // namespace olvane::kit
