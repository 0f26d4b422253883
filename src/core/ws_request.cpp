/*
 * Finds the reply to one request by polling the connection, and can empty its queue of stale
 * frames. await_ws_reply takes a frame, compares its id, and sleeps only when the queue was empty.
 * Frames taken here are gone for any other reader of the same connection.
 */
#include "core/ws_request.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace olvane {

namespace {

// Whether a reply's "id" names the request `id`.
bool id_matches(const nlohmann::json& reply, std::string_view id) {
    if (!reply.is_object()) return false;
    const auto it = reply.find("id");
    if (it == reply.end()) return false;
    if (it->is_string()) return it->get_ref<const std::string&>() == id;
    // Tested before the signed case, which the library also reports for unsigned numbers; ids
    // above the signed 64-bit range would otherwise come out negative.
    if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>()) == id;
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>()) == id;
    return false;
}

constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{10};

}  // namespace

std::int64_t steady_now_ms() noexcept {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_on_thread(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Result<nlohmann::json> await_ws_reply(WsConnection& connection, std::string_view id,
                                      std::chrono::milliseconds timeout, const SleepFn& sleep,
                                      const Clock& clock) {
    const auto now = [&clock] { return clock ? clock() : steady_now_ms(); };
    // A negative time-out counts as zero, and even then the queue is polled once before giving up.
    const std::int64_t deadline = now() + std::max<std::int64_t>(0, timeout.count());
    std::chrono::milliseconds pause = kFirstPause;
    for (;;) {
        Result<std::optional<std::string>> item = connection.try_recv();
        if (!item) return std::move(item).error();
        if (item.value()) {
            // Text that is not JSON yields a discarded value, which is no object, so id_matches
            // turns it down.
            nlohmann::json reply = nlohmann::json::parse(*item.value(), nullptr, /*allow_exceptions=*/false);
            if (id_matches(reply, id)) return reply;
            pause = kFirstPause;  // frames are flowing: look again soon
        } else {
            // Asked only after an empty poll, so a reply still queued when the connection ended is
            // taken first.
            if (!connection.is_open()) return ExchangeError::not_connected();
        }
        // Checked after unrelated frames too, so a steady flow of them cannot stretch the wait.
        const std::int64_t left = deadline - now();
        if (left <= 0) return ExchangeError::timeout();
        if (!item.value()) {
            // Cut to the time left: with 3 ms to go, a pause of 8 becomes 3, and one last poll
            // follows.
            const auto wait = std::min<std::chrono::milliseconds>(pause, std::chrono::milliseconds(left));
            if (sleep) {
                sleep(wait);
            } else {
                sleep_on_thread(wait);
            }
            pause = std::min(pause * 2, kLongestPause);
        }
    }
}

bool discard_queued_frames(WsConnection& connection) {
    for (;;) {
        Result<std::optional<std::string>> item = connection.try_recv();
        if (!item || !item.value()) break;
    }
    return connection.is_open();
}

}  // namespace olvane
