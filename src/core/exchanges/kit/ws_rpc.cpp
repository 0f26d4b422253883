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
constexpr std::chrono::milliseconds kLongestPause{10};

}  // namespace

std::int64_t steady_now_ms() noexcept {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ReplyMatch reply_with_id(std::string key, std::string id) {
    return [key = std::move(key), id = std::move(id)](const nlohmann::json& reply) {
        if (!reply.is_object()) return false;
        const auto it = reply.find(key);
        if (it == reply.end()) return false;
        if (it->is_string()) return it->get_ref<const std::string&>() == id;
        if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>()) == id;
        if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>()) == id;
        return false;
    };
}

namespace {

// The reply `text` (already found to match) as the waiter hands it back.
Result<nlohmann::json> matched_reply(const std::string& text, nlohmann::json reply, const Withheld* withheld) {
    Result<nlohmann::json> strict = parse_json(text, DuplicateKeys::Refuse);
    if (!strict) return without_last_token(std::move(strict).error());
    if (withheld == nullptr || !withheld->found_in(text)) return reply;
    nlohmann::json clean = nlohmann::json::parse(withheld->scrub(text), nullptr, /*allow_exceptions=*/false);
    // A secret that stood across the frame's structure cannot be taken out of
    // its values: the reply is then not shown at all.
    if (clean.is_discarded()) return ExchangeError::deserialization("a reply that quotes a secret could not be read");
    return clean;
}

}  // namespace

Result<nlohmann::json> await_reply(WsConnection& connection, const ReplyMatch& match,
                                   std::chrono::milliseconds timeout, const PauseFn& pause, const Clock& clock,
                                   const Withheld* withheld) {
    const auto now = [&clock] { return clock ? clock() : steady_now_ms(); };
    const std::int64_t deadline = now() + std::max<std::int64_t>(0, timeout.count());
    std::chrono::milliseconds wait = kFirstPause;
    for (;;) {
        Result<std::optional<std::string>> item = connection.try_recv();
        if (!item) return std::move(item).error();
        if (item.value()) {
            nlohmann::json reply = nlohmann::json::parse(*item.value(), nullptr, /*allow_exceptions=*/false);
            if (!reply.is_discarded() && match(reply)) return matched_reply(*item.value(), std::move(reply), withheld);
            wait = kFirstPause;  // frames are flowing: look again soon
        } else if (!connection.is_open()) {
            return ExchangeError::not_connected();
        }
        const std::int64_t left = deadline - now();
        if (left <= 0) return ExchangeError::timeout();
        if (!item.value()) {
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

Result<nlohmann::json> await_ws_reply(WsConnection& connection, std::string_view id,
                                      std::chrono::milliseconds timeout, const PauseFn& pause, const Clock& clock) {
    return await_reply(connection, reply_with_id("id", std::string(id)), timeout, pause, clock);
}

bool discard_queued_frames(WsConnection& connection) {
    for (;;) {
        Result<std::optional<std::string>> item = connection.try_recv();
        if (!item || !item.value()) break;
    }
    return connection.is_open();
}

Result<nlohmann::json> WsSession::request(WsConnector* connector, const std::string& url, const WsOptions& options,
                                          const Login& login, std::string text, const ReplyMatch& match,
                                          const Withheld* withheld) {
    Withheld kept = withheld != nullptr ? *withheld : Withheld();
    if (connection_ && !discard_queued_frames(*connection_)) connection_.reset();
    if (!connection_) {
        if (connector == nullptr) return ExchangeError::not_connected();
        Result<std::unique_ptr<WsConnection>> opened = connector->connect(url, options);
        if (!opened) return kept.finish(std::move(opened).error());
        if (!opened.value()) return ExchangeError::not_connected();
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
    kept.add_all(login_withheld_);
    if (Status sent = connection_->send_text(std::move(text)); !sent) return kept.finish(std::move(sent).error());
    Result<nlohmann::json> reply = await_reply(*connection_, match, timeout, {}, {}, &kept);
    if (!reply) return kept.finish(std::move(reply).error());
    return reply;
}

void WsSession::close() noexcept {
    if (connection_) connection_->close();
}

}  // namespace olvane::kit
