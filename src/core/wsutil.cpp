#include "core/wsutil.hpp"

#include <cstdint>
#include <utility>

#include "core/log.hpp"

namespace olvane {

void ReconnectingStream::poll(WsConnector* connector, const std::string& url,
                              std::unique_ptr<WsConnection>& slot,
                              const std::vector<std::string>& subscriptions, std::vector<Event>& events,
                              const WsOptions& options) {
    if (!slot || slot->is_open() || subscriptions.empty()) return;

    const auto stored = static_cast<std::uint64_t>(subscriptions.size());
    log_event(kWsutilTarget, LogLevel::Info, "stream closed by the peer; reconnecting",
              {LogField{"subscriptions", stored}});
    events.emplace_back(Disconnected{});

    if (connector == nullptr) {
        slot.reset();
        log_event(kWsutilTarget, LogLevel::Warn, "no WebSocket transport is configured; the stream stays closed");
        return;
    }

    Result<std::unique_ptr<WsConnection>> opened = connector->connect(url, options);
    if (!opened || !opened.value()) {
        // The closed connection stays in the slot, so the next poll tries again.
        log_event(kWsutilTarget, LogLevel::Warn, "reconnect could not open a connection; the next poll retries");
        return;
    }
    std::unique_ptr<WsConnection> fresh = std::move(opened).value();
    slot.reset();

    std::uint64_t replayed = 0;
    for (const std::string& text : subscriptions) {
        if (!fresh->send_text(text)) {
            log_event(kWsutilTarget, LogLevel::Warn,
                      "reconnected, but replaying the subscriptions failed; staying closed",
                      {LogField{"replayed", replayed}, LogField{"subscriptions", stored}});
            return;  // `fresh` is released here; the slot stays empty
        }
        ++replayed;
    }

    log_event(kWsutilTarget, LogLevel::Info, "reconnected and replayed every subscription",
              {LogField{"subscriptions", stored}});
    slot = std::move(fresh);
    events.emplace_back(Reconnected{});
}

void ReconnectingStream::report_unreachable(std::size_t subscriptions, std::vector<Event>& events) {
    log_event(kWsutilTarget, LogLevel::Info, "stream closed by the peer; reconnecting",
              {LogField{"subscriptions", static_cast<std::uint64_t>(subscriptions)}});
    events.emplace_back(Disconnected{});
    log_event(kWsutilTarget, LogLevel::Warn, "reconnect could not reach the stream's endpoint; the next poll retries");
}

}  // namespace olvane
