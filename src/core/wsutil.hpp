// Reconnecting reader: keeps a public market-data stream alive across a peer's
// close by reconnecting and replaying the stored subscriptions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "core/transport.hpp"

namespace olvane {

struct ReconnectingStream {
    // Called once per poll_events, after the connection was drained. Acts only
    // when `slot` holds a connection that is no longer open and at least one
    // subscription is stored: appends Disconnected, opens a new connection to
    // `url` through `connector` with `options` (those the stream was opened
    // with, so that a venue's keep-alive and answers go on across the
    // reconnect), sends every subscription in stored order and appends
    // Reconnected. Without a connector, or when a replayed send fails, the
    // slot is left empty; when connecting fails the closed connection stays
    // so that the next poll retries. Never waits, never fails; failures are
    // logged and dropped.
    static void poll(WsConnector* connector, const std::string& url,
                     std::unique_ptr<WsConnection>& slot,
                     const std::vector<std::string>& subscriptions, std::vector<Event>& events,
                     const WsOptions& options = {});
    // A closed stream whose new endpoint cannot be had now: the loss is logged
    // and reported (Disconnected); the closed connection stays, so that the
    // next poll tries again.
    static void report_unreachable(std::size_t subscriptions, std::vector<Event>& events);
};

}  // namespace olvane
