// A private stream's new connection whose login has been sent but not yet
// answered. A restore inside a poll never waits, so the venue's verdict is
// read from the frames as they come: until it arrives the connection reads
// as still opening (is_connecting), so that the stream's recovery reports
// Reconnected only once the venue has accepted the login. An acceptance
// sends what was held back for it (the subscriptions); a refusal, or no
// verdict within the time allowed, ends the connection, and the recovery
// tries again after its back-off. Frames before the verdict are the venue's
// chatter (nothing is subscribed yet) and are dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"

namespace olvane::kit {

class LoginGate final : public WsConnection {
public:
    // The verdict a frame carries: none when the frame is not the answer to
    // the login, else success or the refusal.
    using Verdict = std::function<std::optional<Status>(const nlohmann::json& frame)>;

    // `connection` has had the login sent on it. `then`: the texts to send
    // once it is accepted, in order. `clock` and `timeout`: how long the
    // verdict may take.
    LoginGate(std::unique_ptr<WsConnection> connection, Verdict verdict, std::vector<std::string> then, Clock clock,
              std::chrono::milliseconds timeout);

    // Reads what has already arrived without waiting, up to the verdict.
    // Called by try_recv; the owner may call it at once after the login.
    void look();

    bool accepted() const noexcept { return state_ == State::Accepted; }
    bool refused() const noexcept { return state_ == State::Refused; }

    Status send_text(std::string text) override { return connection_->send_text(std::move(text)); }
    // Nothing until the login is accepted; then the connection's frames.
    Result<std::optional<std::string>> try_recv() override;
    bool is_open() const override { return state_ != State::Refused && connection_->is_open(); }
    bool is_connecting() const override { return state_ == State::Waiting || connection_->is_connecting(); }
    void close() override { connection_->close(); }

private:
    enum class State : std::uint8_t { Waiting, Accepted, Refused };
    void refuse(const char* why);

    std::unique_ptr<WsConnection> connection_;
    Verdict verdict_;
    std::vector<std::string> then_;
    Clock clock_;
    std::int64_t deadline_;
    State state_ = State::Waiting;
};

}  // namespace olvane::kit
