// The login of a private stream, awaited. A venue answers a stream's login
// before anything else on the connection; a refused login otherwise looks
// like a quiet stream: open, and never delivering. The first subscription
// waits for the verdict and returns a refusal as its error; a connection
// restored while the caller polls counts as still opening until the verdict
// is read, and a refusal ends it, so that the outage goes on (Disconnected
// without Reconnected) and the stream's back-off paces the next login.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"
#include "core/exchanges/kit/withheld.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"

namespace olvane::kit {

// What a frame says of the login: none when it is not the venue's answer to
// it; an empty Status when the login was accepted; else the refusal.
using LoginVerdict = std::function<std::optional<Status>(const nlohmann::json& frame)>;

// Waits up to `timeout` for the verdict on `connection` (await_reply: frames
// before it are dropped). The refusal (finished by `withheld` when given),
// Timeout, or NotConnected when the connection ends first.
Status await_login(WsConnection& connection, const LoginVerdict& verdict, std::chrono::milliseconds timeout,
                   const PauseFn& pause = {}, const Clock& clock = {}, const Withheld* withheld = nullptr);

// A connection whose login is still to be answered, read as the caller
// polls. Until the verdict it is opening (is_connecting) and the frames read
// are the login's own, not passed on; once accepted every frame passes
// through; a refusal, or no verdict by `deadline_ms` on `clock`, closes it
// (is_open false), logged without the venue's words.
class LoginGate final : public WsConnection {
public:
    LoginGate(std::unique_ptr<WsConnection> inner, LoginVerdict verdict, Clock clock, std::int64_t deadline_ms);
    ~LoginGate() override;
    LoginGate(const LoginGate&) = delete;
    LoginGate& operator=(const LoginGate&) = delete;

    Status send_text(std::string text) override;
    Result<std::optional<std::string>> try_recv() override;
    bool is_open() const override;
    bool is_connecting() const override;
    void close() override;

    bool accepted() const noexcept { return state_ == State::Accepted; }

private:
    enum class State : std::uint8_t { Waiting, Accepted, Refused };
    void refuse(const char* why) const;

    std::unique_ptr<WsConnection> inner_;
    LoginVerdict verdict_;
    Clock clock_;
    std::int64_t deadline_ms_;
    mutable State state_ = State::Waiting;  // a wait that runs out ends it from is_open
};

}  // namespace olvane::kit
