/*
 * Sends one request at a time over a WebSocket and picks its reply out of the incoming frames by
 * polling try_recv. WsSession::exchange drops queued frames, opens and logs in a connection when
 * none stands, waits out its handshakes, sends the text and leaves the wait to await_matched, the
 * loop that await_reply and await_ws_reply also use. A session keeps its connection together with
 * the texts its login withheld. Nothing here takes a lock, so a session must not be used by two
 * threads at once.
 */
#include "core/exchanges/kit/ws_rpc.hpp"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_read.hpp"

namespace olvane::kit {

namespace {

constexpr std::chrono::milliseconds kFirstPause{1};
// Idle polls sleep 1, 2, 4, 8 and then 10 ms at a time, so a reply is noticed at most about one
// such nap late.
constexpr std::chrono::milliseconds kLongestPause{10};

// Waits out the opening handshakes of `connection`, so that a request goes
// out only on a connection that stands: a failure until then left nothing of
// it with the venue.
Status await_open(WsConnection& connection, std::chrono::milliseconds timeout) {
    // A negative time-out counts as zero. A connection that already stands passes whatever the
    // time-out, since the loop is then never entered.
    const std::int64_t deadline = steady_now_ms() + std::max<std::int64_t>(0, timeout.count());
    while (connection.is_connecting()) {
        Result<std::optional<std::string>> item = connection.try_recv();
        if (!item) return std::move(item).error();
        if (!connection.is_open()) return ExchangeError::not_connected();
        if (steady_now_ms() >= deadline) return ExchangeError::timeout();
        std::this_thread::sleep_for(kFirstPause);
    }
    return {};
}

// After the text is sent, these kinds leave open whether the venue acted. Others, such as the
// refusal of a reply with a duplicate key, mean that a reply did arrive.
bool is_transport_failure(ExchangeError::Kind kind) noexcept {
    return kind == ExchangeError::Kind::Network || kind == ExchangeError::Kind::NotConnected ||
           kind == ExchangeError::Kind::Timeout;
}

}  // namespace

std::int64_t steady_now_ms() noexcept {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ReplyMatch reply_with_id(std::string key, std::string id) {
    // The matcher owns its copies of key and id, so it may outlive the caller's strings.
    return [key = std::move(key), id = std::move(id)](const nlohmann::json& reply) {
        if (!reply.is_object()) return false;
        const auto it = reply.find(key);
        if (it == reply.end()) return false;
        if (it->is_string()) return it->get_ref<const std::string&>() == id;
        // Unsigned is tested first because is_number_integer also holds for unsigned values, and
        // one above the int64 range would come out negative. The id "7" matches 7 and "7", but not
        // 7.0.
        if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>()) == id;
        if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>()) == id;
        return false;
    };
}

Result<MatchedReply> await_matched(WsConnection& connection, const ReplyMatch& match,
                                   std::chrono::milliseconds timeout, const PauseFn& pause, const Clock& clock) {
    const auto now = [&clock] { return clock ? clock() : steady_now_ms(); };
    const std::int64_t deadline = now() + std::max<std::int64_t>(0, timeout.count());
    std::chrono::milliseconds wait = kFirstPause;
    for (;;) {
        // The poll comes before the deadline check, so even a zero time-out takes one queued
        // frame. The deadline is checked after unmatched frames too, so a busy stream cannot
        // prolong the wait.
        Result<std::optional<std::string>> item = connection.try_recv();
        if (!item) return std::move(item).error();
        if (item.value()) {
            nlohmann::json reply = nlohmann::json::parse(*item.value(), nullptr, /*allow_exceptions=*/false);
            if (!reply.is_discarded() && match(reply)) {
                // The lenient parse accepts a repeated key, so the frame is still recognised as
                // the reply; this strict one then refuses it at once instead of letting the wait
                // run out.
                Result<nlohmann::json> strict = parse_json(*item.value(), DuplicateKeys::Refuse);
                if (!strict) return without_last_token(std::move(strict).error());
                return MatchedReply{std::move(*item.value()), std::move(reply)};
            }
            wait = kFirstPause;  // frames are flowing: look again soon
        } else if (!connection.is_open()) {
            // Asked only after an empty poll, so a reply queued before the connection ended is
            // still delivered.
            return ExchangeError::not_connected();
        }
        const std::int64_t left = deadline - now();
        if (left <= 0) return ExchangeError::timeout();
        if (!item.value()) {
            // The nap never passes the deadline: with 3 ms left and a wait of 8 ms, it sleeps 3
            // ms.
            const auto nap = std::min<std::chrono::milliseconds>(wait, std::chrono::milliseconds(left));
            if (pause) {
                pause(nap);
            } else {
                std::this_thread::sleep_for(nap);
            }
            wait = std::min(wait * 2, kLongestPause);
        }
    }
}

Result<nlohmann::json> await_reply(WsConnection& connection, const ReplyMatch& match,
                                   std::chrono::milliseconds timeout, const PauseFn& pause, const Clock& clock) {
    Result<MatchedReply> reply = await_matched(connection, match, timeout, pause, clock);
    if (!reply) return std::move(reply).error();
    return std::move(reply.value().value);
}

Result<nlohmann::json> await_ws_reply(WsConnection& connection, std::string_view id,
                                      std::chrono::milliseconds timeout, const PauseFn& pause, const Clock& clock) {
    return await_reply(connection, reply_with_id("id", std::string(id)), timeout, pause, clock);
}

bool discard_queued_frames(WsConnection& connection) {
    for (;;) {
        Result<std::optional<std::string>> item = connection.try_recv();
        // An error item ends the draining as an empty queue does; is_open then tells whether the
        // connection can still be used.
        if (!item || !item.value()) break;
    }
    return connection.is_open();
}

Result<MatchedReply> WsSession::exchange(WsConnector* connector, const std::string& url, const WsOptions& options,
                                         const Login& login, std::string text, const ReplyMatch& match,
                                         Withheld& kept) {
    if (connection_ && !discard_queued_frames(*connection_)) connection_.reset();
    if (!connection_) {
        if (connector == nullptr) return ExchangeError::not_connected();
        Result<std::unique_ptr<WsConnection>> opened = connector->connect(url, options);
        if (!opened) return kept.finish(std::move(opened).error());
        if (!opened.value()) return ExchangeError::not_connected();
        // The login works on a copy, and the connection is stored only once the login succeeds, so
        // a failed login leaves the session empty and the next request starts afresh.
        Withheld logged = kept;
        if (login) {
            Status logged_in = login(*opened.value(), logged);
            if (!logged_in) {
                opened.value()->close();
                return logged.finish(std::move(logged_in).error());
            }
        }
        connection_ = std::move(opened).value();
        login_withheld_ = std::move(logged);
    }
    // Done for a reused connection as well: its errors may quote the login made by an earlier
    // request.
    kept.add_all(login_withheld_);
    if (Status open = await_open(*connection_, timeout); !open) {
        connection_->close();
        connection_.reset();
        return kept.finish(std::move(open).error());
    }
    if (Status sent = connection_->send_text(std::move(text)); !sent) return kept.finish(std::move(sent).error());
    Result<MatchedReply> reply = await_matched(*connection_, match, timeout);
    if (!reply) {
        // The text was handed to the connection: when it ended or went quiet
        // before the reply, the venue may have acted on the request.
        ExchangeError lost = kept.finish(std::move(reply).error());
        // After a time-out the connection is kept; its late reply is dropped when the next request
        // drains the queue.
        if (is_transport_failure(lost.kind())) return lost.with_unknown_outcome();
        return lost;
    }
    return reply;
}

void WsSession::close() noexcept {
    // The pointer stays set, so connection() still returns the closed connection until a later
    // exchange replaces it.
    if (connection_) connection_->close();
}

}  // namespace olvane::kit
