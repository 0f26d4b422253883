// Streams of both Gate clients: public subscriptions, draining the public and
// private connections into events and restoring them after a drop.
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/stream_decode.hpp"
#include "core/exchanges/gate/venue.hpp"

namespace olvane {

namespace gate {

nlohmann::ordered_json subscribe_message(std::int64_t seconds, std::string_view channel,
                                         const nlohmann::json& payload) {
    return nlohmann::ordered_json{
        {"time", seconds}, {"channel", channel}, {"event", "subscribe"}, {"payload", payload}};
}

}  // namespace gate

kit::EndpointFn GateClient::public_endpoint() const {
    return kit::fixed_endpoint(std::string(hosts().stream), ws_options(gate::kPingChannel.of(market_kind)));
}

Status GateClient::subscribe_public(const Symbol& market, const kit::MarketText& channels) {
    OLV_CHECK(ensure_routed());
    const std::string channel(channels.of(market_kind));
    const std::string pair = gate::pair_text(market);
    nlohmann::json payload = nlohmann::json::array({pair});
    if (channels.spot == gate::kBookChannel.spot) {
        payload.push_back(gate::kBookInterval);
        const std::string_view depth = gate::kBookDepth.of(market_kind);
        if (!depth.empty()) payload.push_back(depth);
    }
    Result<std::string> text = gate::dump_json(gate::subscribe_message(now_seconds(), channel, payload));
    if (!text) return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    OLV_CHECK(market_stream.subscribe(ws_connector.get(), public_endpoint(), std::move(text).value(), pair, market,
                                      kit::MarketStream::Store::Unique));
    const auto subscription = std::make_pair(channel, payload);
    if (std::find(public_subscriptions.begin(), public_subscriptions.end(), subscription) ==
        public_subscriptions.end())
        public_subscriptions.push_back(subscription);
    return {};
}

Status GateClient::subscribe_trades(const Symbol& market) { return subscribe_public(market, gate::kTradesChannel); }
Status GateClient::subscribe_book(const Symbol& market) { return subscribe_public(market, gate::kBookChannel); }
Status GateClient::subscribe_ticker(const Symbol& market) { return subscribe_public(market, gate::kTickerChannel); }

void GateClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& symbols = market_stream.symbols();
    const kit::FrameDecoder decode = [&symbols](std::string_view frame, std::vector<Event>& out) {
        // A frame that does not read adds nothing; the next ones still do.
        (void)gate::decode_frame_into(frame, symbols, out);
    };
    const kit::FrameDecoder decode_private = [this, &decode](std::string_view frame, std::vector<Event>& out) {
        const std::size_t from = out.size();
        decode(frame, out);
        kit::remember_stops(stop_ids, out, from);
    };
    market_stream.drain(decode, events);
    user_stream.drain(decode_private, events);
    // A failed re-subscription is tried again after the back-off; until one
    // is open and accepted, the Disconnected event without a Reconnected one
    // tells the caller. A poll does not wait for the venue's verdict: the
    // restored stream holds Reconnected back until it comes, and a refusal
    // closes it again.
    user_stream.restore(clock(), events, [this] { return open_user_stream(false); });
    // The venue refuses a request whose time is far from its own: the
    // subscriptions are sent again with the time of the reconnect.
    market_stream.restore(ws_connector.get(), public_endpoint(), clock(), events, [this] {
        std::vector<std::string> texts;
        const std::int64_t seconds = now_seconds();
        for (const auto& [channel, payload] : public_subscriptions) {
            if (Result<std::string> text = gate::dump_json(gate::subscribe_message(seconds, channel, payload)))
                texts.push_back(std::move(text).value());
        }
        return texts;
    });
}

}  // namespace olvane
