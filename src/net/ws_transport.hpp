// WebSocket transport: each connection runs on a detached thread of its own with
// a private io_context; the caller's handle only ever touches two queues and an
// atomic flag, so none of its operations waits for the network.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/transport.hpp"

namespace olvane::net {

namespace detail {
struct WsChannel;
// Connection threads that have not yet finished (read by the test hook).
std::size_t live_ws_workers() noexcept;
}  // namespace detail

// How long a standing connection may stay silent. Anything received counts as
// life: data, a pong, the peer's own ping. After `ping_after` of silence the
// transport pings; when nothing at all follows within `pong_wait` of that
// ping, the connection has ended and fails like any other drop.
//
// The defaults notice a dead peer within 25 s, while a healthy peer only has
// to answer a ping: venues that stay quiet for minutes on an idle market, or
// that ping the client every 20 to 30 s themselves, are never dropped. A
// venue that does not answer protocol pings has to be kept talking by its
// application keep-alive, sent more often than every 25 s.
struct WsLiveness {
    std::chrono::milliseconds ping_after{15000};
    std::chrono::milliseconds pong_wait{10000};
};

class ThreadedWsConnector final : public olvane::WsConnector {
public:
    // Bounds the opening (TCP connect, TLS and WebSocket handshakes together)
    // and, once the connection stands, the wait for the peer's answer to our
    // Close frame.
    static constexpr std::chrono::milliseconds kDefaultHandshakeTimeout{10000};

    ThreadedWsConnector() = default;
    explicit ThreadedWsConnector(std::chrono::milliseconds handshake_timeout) noexcept
        : handshake_timeout_(handshake_timeout) {}
    // Bounds below a millisecond are raised to one.
    ThreadedWsConnector(std::chrono::milliseconds handshake_timeout, WsLiveness liveness) noexcept;

    // Returns at once with a handle; all network work happens on the
    // connection's thread, and its failures arrive later through try_recv.
    // That thread also sends the options' keep-alive and answers, until the
    // connection ends or the handle is closed or released.
    // Fails only when no thread can be started (ExchangeError::Network).
    olvane::Result<std::unique_ptr<olvane::WsConnection>> connect(const std::string& url,
                                                                  const olvane::WsOptions& options) override;
    using olvane::WsConnector::connect;

    // Raises the close flag of every connection made here that has not ended;
    // safe from any thread (a dropped owner's connections stop receiving).
    void close_all() noexcept override;

private:
    std::chrono::milliseconds handshake_timeout_ = kDefaultHandshakeTimeout;
    WsLiveness liveness_;
    // The connections made here, for close_all; ended ones are pruned as new
    // ones are made.
    std::mutex made_mutex_;
    std::vector<std::weak_ptr<detail::WsChannel>> made_;
};

// The caller's end of one connection.
class WsHandle final : public olvane::WsConnection {
public:
    explicit WsHandle(std::shared_ptr<detail::WsChannel> channel) noexcept;
    // Closes the outbound queue, which wakes the worker: it sends what was
    // still queued, then a Close frame, and ends on its own (never joined).
    // Texts not yet taken are discarded.
    ~WsHandle() override;

    WsHandle(const WsHandle&) = delete;
    WsHandle& operator=(const WsHandle&) = delete;

    // Queues one text frame; NotConnected once the worker has ended.
    olvane::Status send_text(std::string text) override;
    // Next received text, nothing, or the connection's failure (once).
    olvane::Result<std::optional<std::string>> try_recv() override;
    // Every text received so far, each read where it lies.
    std::size_t drain_texts(const std::function<void(std::string_view)>& take) override;
    // True until try_recv has met the end of the connection or close() was called.
    bool is_open() const override;
    // Open, and the TCP, TLS and WebSocket handshakes not yet done.
    bool is_connecting() const override;
    // Raises the close flag only; the worker acts on it after its next event
    // (a frame, a send, or one of its own timers: the liveness check runs at
    // least every ping interval, the keep-alive at every one of its own).
    void close() override;

private:
    enum class Next : std::uint8_t { Text, Nothing, Ended };
    // The next text (its view good until the next call), nothing waiting, or
    // the end met now (with the connection's failure, when it failed).
    Next next(std::string_view& text, std::optional<olvane::ExchangeError>& failure);

    std::shared_ptr<detail::WsChannel> channel_;
    bool terminated_ = false;
};

// A binary frame as text: gzip (1F 8B) is inflated first; the result must be
// valid UTF-8. None for a corrupt stream, invalid UTF-8, or a frame that would
// inflate past kMaxInflatedFrame.
inline constexpr std::size_t kMaxInflatedFrame = std::size_t{16} * 1024 * 1024;
std::optional<std::string> decode_binary_frame(std::string_view bytes);

#if defined(OLVANE_NET_TEST_HOOK)
namespace testing {
// Connection threads that have not yet finished; lets tests wait for workers
// to be gone before the process exits.
std::size_t live_ws_workers() noexcept;
}  // namespace testing
#endif

}  // namespace olvane::net
