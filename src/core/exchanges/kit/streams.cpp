#include "core/exchanges/kit/streams.hpp"

#include <algorithm>
#include <utility>

#include "core/wsutil.hpp"

namespace olvane::kit {

void drain_frames(WsConnection& connection, const FrameDecoder& decode, std::vector<Event>& events) {
    for (;;) {
        Result<std::optional<std::string>> item = connection.try_recv();
        if (!item || !item.value()) return;
        decode(*item.value(), events);
    }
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
        for (const std::string& stored : subscriptions_) OLV_CHECK(opened->send_text(stored));
        connection_ = std::move(opened);
    }
    return {};
}

Status MarketStream::subscribe(WsConnector* connector, const EndpointFn& endpoint, std::string text,
                               std::string_view id, const Symbol& market, Store store) {
    OLV_CHECK(open(connector, endpoint));
    OLV_CHECK(connection_->send_text(text));
    if (!symbols_.contains(id)) {
        symbols_.emplace(std::string(id), market);
        ids_.emplace_back(id);
    }
    const bool stored = std::find(subscriptions_.begin(), subscriptions_.end(), text) != subscriptions_.end();
    if (store == Store::Always || !stored) subscriptions_.push_back(std::move(text));
    return {};
}

void MarketStream::drain(const FrameDecoder& decode, std::vector<Event>& events) {
    if (connection_) drain_frames(*connection_, decode, events);
}

void MarketStream::restore(WsConnector* connector, const EndpointFn& endpoint, std::vector<Event>& events,
                           const std::function<std::vector<std::string>()>& replay) {
    if (!connection_ || connection_->is_open() || subscriptions_.empty()) return;
    Result<StreamEndpoint> where = connector != nullptr ? endpoint() : Result<StreamEndpoint>(StreamEndpoint{});
    if (!where) {
        // No endpoint to reach now (a token that could not be fetched): the
        // loss is reported and the next poll tries again.
        ReconnectingStream::report_unreachable(subscriptions_.size(), events);
        return;
    }
    if (replay) subscriptions_ = replay();
    ReconnectingStream::poll(connector, where.value().url, connection_, subscriptions_, events,
                             where.value().options);
}

void MarketStream::close() noexcept {
    if (connection_) connection_->close();
}

void PrivateStream::attach(std::unique_ptr<WsConnection> connection) {
    if (connection_) connection_->close();
    connection_ = std::move(connection);
    active_ = true;
}

void PrivateStream::drain(const FrameDecoder& decode, std::vector<Event>& events) {
    if (connection_) drain_frames(*connection_, decode, events);
}

void PrivateStream::restore(std::vector<Event>& events, const std::function<Status()>& subscribe_again) {
    if (!active_ || !connection_ || connection_->is_open()) return;
    events.emplace_back(Disconnected{});
    connection_.reset();
    if (subscribe_again()) events.emplace_back(Reconnected{});
}

void PrivateStream::close() noexcept {
    if (connection_) connection_->close();
}

}  // namespace olvane::kit
