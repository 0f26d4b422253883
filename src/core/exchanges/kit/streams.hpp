// The bookkeeping of a venue client's streams: the public market stream (its
// connection, the subscribe texts to replay, the venue ids it has seen) and
// the private stream (its connection and whether it should be restored).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"
#include "core/wsutil.hpp"
#include "core/exchanges/kit/symbols.hpp"

namespace olvane::kit {

// Where a stream connects: the URL and what the venue asks of the connection.
struct StreamEndpoint {
    std::string url;
    WsOptions options;
};
// Builds the endpoint for each new connection (a venue whose stream URL
// carries a fresh token makes one every time).
using EndpointFn = std::function<Result<StreamEndpoint>()>;
// The endpoint of a stream whose URL and options stay the same for every connection.
EndpointFn fixed_endpoint(std::string url, WsOptions options = {});
// What a venue that wants `text` sent every `interval` asks of a connection.
WsOptions keepalive_options(std::string_view text, std::chrono::milliseconds interval);

// Decodes one received text into events; a text that does not decode adds
// nothing (stream decoding never fails a poll).
using FrameDecoder = std::function<void(std::string_view frame, std::vector<Event>& events)>;

// A poll's events gathered in order: what poll_events returns.
class EventList final : public EventSink {
public:
    void take(Event&& event) override { events.push_back(std::move(event)); }
    std::vector<Event> events;
};

// Moves every one of `events` onto the end of `out`, in order.
void append_events(std::vector<Event>& out, std::vector<Event>&& events);
// Takes off the events a reader appended past the first `kept`, as a hot
// reader that declines a frame it read in part leaves the list.
inline void drop_events_after(std::vector<Event>& out, std::size_t kept) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
}

// A book message as its event: the whole book (`update_id` the book's) when
// `snapshot`, else a delta whose first and final update id are both
// `update_id`; built in place at the end of `out`, as a hot reader wants.
inline void add_book_event(std::vector<Event>& out, bool snapshot, const Symbol& symbol, std::uint64_t update_id,
                           std::vector<BookLevel>&& bids, std::vector<BookLevel>&& asks, std::int64_t timestamp) {
    if (snapshot) {
        out.emplace_back(OrderBookSnapshot{symbol, update_id, std::move(bids), std::move(asks), timestamp});
    } else {
        out.emplace_back(BookDelta{symbol, update_id, update_id, std::move(bids), std::move(asks), timestamp});
    }
}
// The same event on its own, for a reader that returns one.
inline Event book_event(bool snapshot, const Symbol& symbol, std::uint64_t update_id, std::vector<BookLevel>&& bids,
                        std::vector<BookLevel>&& asks, std::int64_t timestamp) {
    if (snapshot) return OrderBookSnapshot{symbol, update_id, std::move(bids), std::move(asks), timestamp};
    return BookDelta{symbol, update_id, update_id, std::move(bids), std::move(asks), timestamp};
}

// Drains every text already queued on `connection` through `decode`, handing
// each text's events to `sink` before the next text is read; the number of
// texts drained. A transport error ends the drain (the connection is then
// not open).
std::size_t drain_frames(WsConnection& connection, const FrameDecoder& decode, EventSink& sink);

class MarketStream {
public:
    // Whether a subscribe text identical to one already stored is stored again.
    enum class Store : std::uint8_t { Always, Unique };

    // Opens the connection when none is held (a connection that ended before
    // anything was stored on it is replaced; texts stored from a connection
    // that could not be restored go out again first, so that none stays
    // silently dead). Without a connector: NotConnected.
    Status open(WsConnector* connector, const EndpointFn& endpoint);
    // open, then sends `text`, stores it for replay and remembers the venue id
    // `id` of `market`.
    Status subscribe(WsConnector* connector, const EndpointFn& endpoint, std::string text, std::string_view id,
                     const Symbol& market, Store store = Store::Always);

    void drain(const FrameDecoder& decode, EventSink& events);

    // After a drain, at `now_ms` on the client's clock: a connection found
    // closed with subscriptions stored is replaced and the subscriptions
    // replayed, with the core's reconnect back-off between attempts (the
    // endpoint, which may cost a token request, is asked for only when an
    // attempt is due): Disconnected once per outage, Reconnected once the new
    // connection is open. `replay`, when given, writes the texts to send
    // again (a venue whose subscribe texts carry a token that expires).
    void restore(WsConnector* connector, const EndpointFn& endpoint, std::int64_t now_ms, EventSink& events,
                 const std::function<std::vector<std::string>()>& replay = {});

    // For a venue whose subscribe texts carry a token that expires: the texts
    // stored for replay, rewritten (same subscriptions, fresh tokens) before a
    // new connection sends them.
    void replace_subscriptions(std::vector<std::string> texts) { subscriptions_ = std::move(texts); }

    const VenueSymbolMap& symbols() const noexcept { return symbols_; }
    const std::vector<std::string>& subscriptions() const noexcept { return subscriptions_; }
    // Venue ids in the order they were first subscribed.
    const std::vector<std::string>& ids() const noexcept { return ids_; }
    WsConnection* connection() const noexcept { return connection_.get(); }

    const ReconnectingStream& recovery() const noexcept { return recovery_; }

    void close() noexcept;
    ~MarketStream() { close(); }

private:
    std::unique_ptr<WsConnection> connection_;
    std::vector<std::string> subscriptions_;
    std::vector<std::string> ids_;
    VenueSymbolMap symbols_;
    ReconnectingStream recovery_;
};

class PrivateStream {
public:
    // Installs a new connection (closing one held before) and marks the stream
    // as one to restore after a drop.
    void attach(std::unique_ptr<WsConnection> connection);

    void drain(const FrameDecoder& decode, EventSink& events);

    // After a drain, at `now_ms` on the client's clock: a stream that was
    // subscribed and whose connection is found closed reports Disconnected
    // once per outage, releases the connection and, whenever the core's
    // reconnect back-off allows, runs `subscribe_again` (which attaches a
    // new one); Reconnected once that connection is open. A failed attempt
    // is logged and tried again later.
    void restore(std::int64_t now_ms, EventSink& events, const std::function<Status()>& subscribe_again);

    bool active() const noexcept { return active_; }
    WsConnection* connection() const noexcept { return connection_.get(); }
    const ReconnectingStream& recovery() const noexcept { return recovery_; }

    void close() noexcept;
    ~PrivateStream() { close(); }

private:
    std::unique_ptr<WsConnection> connection_;
    bool active_ = false;
    ReconnectingStream recovery_;
};

}  // namespace olvane::kit
