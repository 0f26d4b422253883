/*
 * Runs a client's market and private streams: received texts are decoded and their events moved to
 * a sink, and a closed connection is replaced through the back-off of recovery_. A client drains
 * first and restores after, since draining is what can find the connection closed. The market
 * stream reconnects by itself from its stored texts, while the private stream relies on a callback
 * that must call attach.
 */
#include "core/exchanges/kit/streams.hpp"

#include <algorithm>
#include <utility>

#include "core/log.hpp"

namespace olvane::kit {

EndpointFn fixed_endpoint(std::string url, WsOptions options) {
    // The captures are copied into each result, as the function may be called again for a later
    // connection.
    return [url = std::move(url), options = std::move(options)]() -> Result<StreamEndpoint> {
        return StreamEndpoint{url, options};
    };
}

WsOptions keepalive_options(std::string_view text, std::chrono::milliseconds interval) {
    WsOptions options;
    // The callback owns a copy of the text, since it runs long after the caller's view may have
    // ended.
    options.keepalive = [text = std::string(text)] { return text; };
    options.keepalive_interval = interval;
    return options;
}

namespace {

void hand_over(std::vector<Event>& events, EventSink& sink) {
    for (Event& e : events) sink.take(std::move(e));
    // The sink has taken the contents but the elements remain, so without clearing they would be
    // handed over again with the next text.
    events.clear();
}

}  // namespace

void append_events(std::vector<Event>& out, std::vector<Event>&& events) {
    out.reserve(out.size() + events.size());
    // Only the contents move: `events` keeps its size, with moved-from elements in it.
    for (Event& e : events) out.push_back(std::move(e));
}

std::size_t drain_frames(WsConnection& connection, const FrameDecoder& decode, EventSink& sink) {
    // One text's events, handed on before the next text is read; its room is
    // kept from text to text.
    std::vector<Event> made;
    return connection.drain_texts([&](std::string_view text) {
        decode(text, made);
        hand_over(made, sink);
    });
}

Status MarketStream::open(WsConnector* connector, const EndpointFn& endpoint) {
    // A stream that ended before anything was stored on it is replaced: nothing
    // would ever reopen it. (A closed stream that carries subscriptions is the
    // poll's to reopen, so that the caller sees the Disconnected event.)
    if (connection_ && !connection_->is_open() && subscriptions_.empty()) connection_.reset();
    if (!connection_) {
        if (connector == nullptr) return ExchangeError::not_connected();
        OLV_TRY(StreamEndpoint where, endpoint());
        OLV_TRY(std::unique_ptr<WsConnection> opened, connector->connect(where.url, where.options));
        if (!opened) return ExchangeError::not_connected();
        // The stored texts go out before the connection is installed. If one fails to send, the
        // new connection is dropped and connection_ stays empty, so the next open starts over.
        for (const std::string& stored : subscriptions_) OLV_CHECK(opened->send_text(stored));
        connection_ = std::move(opened);
        recovery_.replaced();
    }
    return {};
}

Status MarketStream::subscribe(WsConnector* connector, const EndpointFn& endpoint, std::string text,
                               std::string_view id, const Symbol& market, Store store) {
    OLV_CHECK(open(connector, endpoint));
    // Nothing is recorded until the send succeeds, so a failed subscribe leaves no text to replay
    // and no id behind.
    OLV_CHECK(connection_->send_text(text));
    // The first market given for an id stays; subscribing the id again neither changes it nor
    // repeats it in ids_.
    if (!symbols_.contains(id)) {
        symbols_.emplace(std::string(id), market);
        ids_.emplace_back(id);
    }
    const bool stored = std::find(subscriptions_.begin(), subscriptions_.end(), text) != subscriptions_.end();
    if (store == Store::Always || !stored) subscriptions_.push_back(std::move(text));
    return {};
}

void MarketStream::drain(const FrameDecoder& decode, EventSink& events) {
    // Recovery hears of a delivery only when at least one text was drained, not merely because the
    // connection exists.
    if (connection_ && drain_frames(*connection_, decode, events) > 0) recovery_.delivered();
}

void MarketStream::restore(WsConnector* connector, const EndpointFn& endpoint, std::int64_t now_ms,
                           EventSink& sink, const std::function<std::vector<std::string>()>& replay) {
    if (!connection_ || subscriptions_.empty()) return;
    std::vector<Event> events;
    recovery_.poll(connection_, now_ms, events, [&](std::unique_ptr<WsConnection>& slot) {
        if (connector == nullptr) {
            // With the slot empty, later calls return at the first check of restore; a later open
            // connects anew and sends the stored texts.
            slot.reset();
            log_event(kWsutilTarget, LogLevel::Warn, "no WebSocket transport is configured; the stream stays closed");
            return false;
        }
        Result<StreamEndpoint> where = endpoint();
        if (!where) {
            // No endpoint to reach now (a token that could not be fetched).
            log_event(kWsutilTarget, LogLevel::Warn, "reconnect could not reach the stream's endpoint");
            return false;
        }
        // The rewritten texts replace the stored ones, so a later attempt or open also starts from
        // them.
        if (replay) subscriptions_ = replay();
        return ReconnectingStream::reopen(*connector, where.value().url, where.value().options, slot,
                                          subscriptions_);
    });
    hand_over(events, sink);
}

void MarketStream::close() noexcept {
    if (connection_) connection_->close();
}

void PrivateStream::attach(std::unique_ptr<WsConnection> connection) {
    if (connection_) connection_->close();
    connection_ = std::move(connection);
    active_ = true;
    recovery_.replaced();
}

void PrivateStream::drain(const FrameDecoder& decode, EventSink& events) {
    if (connection_ && drain_frames(*connection_, decode, events) > 0) recovery_.delivered();
}

void PrivateStream::restore(std::int64_t now_ms, EventSink& sink, const std::function<Status()>& subscribe_again) {
    // An empty connection_ is no reason to stop here, unlike in the market stream: a failed
    // attempt leaves it empty, and active_ keeps the retries going.
    if (!active_) return;
    std::vector<Event> events;
    recovery_.poll(connection_, now_ms, events, [&](std::unique_ptr<WsConnection>& slot) {
        // Released before subscribing, so that attach finds no old connection to close.
        slot.reset();
        const Status again = subscribe_again();  // attaches the new connection
        if (!again) {
            // Not its text: it may quote a listen key or a token.
            log_event(kWsutilTarget, LogLevel::Warn, "the private stream could not be subscribed again");
            return false;
        }
        // A callback that reports success without attaching a connection counts as a failed
        // attempt.
        return connection_ != nullptr;
    });
    hand_over(events, sink);
}

void PrivateStream::close() noexcept {
    if (connection_) connection_->close();
}

}  // namespace olvane::kit
