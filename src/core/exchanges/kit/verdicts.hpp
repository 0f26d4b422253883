// A private stream whose login or subscriptions the venue answers on the
// stream itself, and which stays silent once the venue has refused them: the
// connection is held back until every answer has come, so that a refusal is
// reported instead of a stream that never delivers.
//
// The first subscription waits for the answers on the caller's thread
// (await_verdicts). A restore inside a poll never waits: until the verdicts
// are in, is_connecting() holds, so a restored stream reports Reconnected
// only once the venue has accepted it. A refusal, or no verdicts within the
// time allowed (on the client's clock), closes the connection, so a restore
// reports Disconnected without Reconnected and is tried again after the
// back-off. The verdict frames are not passed on: they are no delivery, and a
// venue that refuses every login must not reset the back-off.
//
// What is held back for the acceptance (the subscriptions a venue takes only
// after the login) goes out once every verdict is in. Frames that are no
// verdict either pass unchanged, in order (subscriptions answered one by one,
// with data between them), or, before a login's verdict, are the venue's
// chatter and dropped (nothing is subscribed yet).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"

namespace olvane::kit {

// The venue's answer to one awaited request: which one (`about`, a channel
// or "login") and whether it was accepted.
struct Verdict {
    std::string about;
    Status status;
};

class VerdictConnection final : public WsConnection {
public:
    // The verdict a frame carries; none for any other frame.
    using Judge = std::function<std::optional<Verdict>(const nlohmann::json& frame)>;
    // A login's verdict: none for a frame that is no answer to the login,
    // else success or the refusal.
    using LoginJudge = std::function<std::optional<Status>(const nlohmann::json& frame)>;

    // What becomes of the frames that are no verdict while verdicts are awaited.
    enum class Before : std::uint8_t { Pass, Drop };

    // `awaited`: the requests whose verdicts are to come (a verdict about
    // anything else is dropped as no verdict of this connection's). `clock`
    // (the client's) and `timeout`: how long they may take. `then`: the texts
    // to send, in order, once every verdict is an acceptance.
    VerdictConnection(std::unique_ptr<WsConnection> inner, std::vector<std::string> awaited, Judge judge, Clock clock,
                      std::chrono::milliseconds timeout, Before before = Before::Pass,
                      std::vector<std::string> then = {});

    // A connection on which a login has been sent (or is about to be), whose
    // only verdict is the login's; the frames before it are dropped.
    static std::unique_ptr<VerdictConnection> login(std::unique_ptr<WsConnection> inner, LoginJudge judge, Clock clock,
                                                    std::chrono::milliseconds timeout,
                                                    std::vector<std::string> then = {});

    // On the caller's thread, until every awaited verdict is in: nothing once
    // all are acceptances; the first refusal (the connection is then closed);
    // Timeout when they do not come within `timeout`; NotConnected when the
    // connection ends first. Frames that are no verdict are kept for
    // try_recv (or dropped, as the connection was made).
    Status await_verdicts(std::chrono::milliseconds timeout, const PauseFn& pause = {});

    // Reads what has already arrived, up to the last verdict, without
    // waiting: called by try_recv; the owner may call it at once after the
    // login, so that an answer already there counts in the same poll.
    void look();

    bool accepted() const noexcept { return awaited_.empty() && !refusal_; }
    const std::optional<ExchangeError>& refusal() const noexcept { return refusal_; }

    Status send_text(std::string text) override { return inner_->send_text(std::move(text)); }
    Result<std::optional<std::string>> try_recv() override;
    bool is_open() const override { return !refusal_ && !expired() && inner_->is_open(); }
    bool is_connecting() const override { return inner_->is_connecting() || !awaited_.empty(); }
    void close() override { inner_->close(); }

private:
    // Judges one frame read before the last verdict: taken as a verdict,
    // kept for try_recv, or dropped.
    void take(std::string frame);
    // Whether `frame` was a verdict (taken here) rather than a frame to pass on.
    bool take_verdict(const std::string& frame);
    bool expired() const { return !awaited_.empty() && !refusal_ && clock_() >= deadline_ms_; }
    void refuse(ExchangeError why);

    std::unique_ptr<WsConnection> inner_;
    std::vector<std::string> awaited_;
    Judge judge_;
    Clock clock_;
    std::int64_t deadline_ms_;
    Before before_;
    std::vector<std::string> then_;
    std::deque<std::string> kept_;  // frames read while waiting, not yet passed on
    std::optional<ExchangeError> refusal_;
    // The end of the connection, met while looking ahead, reported by the next try_recv.
    std::optional<ExchangeError> ended_;
};

}  // namespace olvane::kit
