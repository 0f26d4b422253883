// Request and reply over a WebSocket session (order APIs): waits for the one
// frame that answers a request, recognised by its "id", and gives up after a
// time-out. Sits beside the reconnecting reader; venue connectors share it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"

namespace olvane {

// How long a request waits for its reply unless the caller says otherwise.
inline constexpr std::chrono::milliseconds kWsRequestTimeout{10000};

// Pauses the calling thread; injectable so that tests need not wait.
using SleepFn = std::function<void(std::chrono::milliseconds)>;

// Monotonic milliseconds (not wall time: a clock step must not end or stretch a wait).
std::int64_t steady_now_ms() noexcept;
void sleep_on_thread(std::chrono::milliseconds duration);

// Takes frames from `connection` until one is a JSON object whose "id" equals
// `id` (a JSON number written in decimal, or a JSON string) and returns that
// object. Frames with another id, without one, or that are not JSON belong to
// other requests (late replies of earlier ones included) and are dropped.
// The connection's error item is returned as it came; a connection that ends
// without the reply gives NotConnected; no reply within `timeout` gives
// Timeout. Between empty polls it sleeps 1 ms, doubling up to 10 ms, so the
// wait costs no processor time. Empty `sleep` / `clock` mean the thread's
// sleep and steady_now_ms.
Result<nlohmann::json> await_ws_reply(WsConnection& connection, std::string_view id,
                                      std::chrono::milliseconds timeout, const SleepFn& sleep = {},
                                      const Clock& clock = {});

// Drops every frame already queued on `connection` without waiting (replies
// that arrived after their request gave up). Returns whether it is still open.
bool discard_queued_frames(WsConnection& connection);

}  // namespace olvane
