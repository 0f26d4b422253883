// A private stream's connection whose login the venue has yet to answer.
//
// A stream restored after a drop logs in again from inside a poll, which
// must not wait for the venue's answer. Wrapped in an AwaitedLogin, the new
// connection counts as still opening (is_connecting) until the venue's
// verdict arrives, so that the stream reports Reconnected only once the
// login is admitted. A refusal, or no verdict within the time-out, ends the
// connection: the outage goes on (Disconnected without Reconnected) and the
// stream's back-off tries again later. The frames up to the verdict belong
// to the login and are not delivered, so that a refused login never counts
// as a connection that delivers (which would cut the back-off short).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"

namespace olvane::kit {

class AwaitedLogin final : public WsConnection {
public:
    // None for a frame that is no answer to the login; else success when the
    // venue admitted it, or the refusal.
    using Verdict = std::function<std::optional<Status>(std::string_view frame)>;

    // `clock`: the client's clock, read for the time-out.
    AwaitedLogin(std::unique_ptr<WsConnection> inner, Verdict verdict, Clock clock, std::chrono::milliseconds timeout);

    Status send_text(std::string text) override { return inner_->send_text(std::move(text)); }
    Result<std::optional<std::string>> try_recv() override;
    bool is_open() const override;
    // Until the venue admits the login.
    bool is_connecting() const override;
    void close() override { inner_->close(); }

    bool admitted() const noexcept { return state_ == State::Admitted; }
    // The venue's refusal, or Timeout, once the login has failed.
    const std::optional<ExchangeError>& refusal() const noexcept { return refusal_; }

private:
    enum class State : std::uint8_t { Waiting, Admitted, Refused };

    bool expired() const;
    void refuse(ExchangeError why);

    std::unique_ptr<WsConnection> inner_;
    Verdict verdict_;
    Clock clock_;
    std::int64_t deadline_ms_;
    State state_ = State::Waiting;
    std::optional<ExchangeError> refusal_;
};

}  // namespace olvane::kit
