// Public market streams, the keep-alive every connection sends, and the poll
// that drains and restores the public and private streams.
#include <string>
#include <utility>

#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/stream_decode.hpp"
#include "core/exchanges/okx/venue.hpp"

namespace olvane {

namespace okx {

WsOptions connection_options() { return kit::keepalive_options(kKeepaliveText, kKeepaliveInterval); }

}  // namespace okx

namespace {

using nlohmann::ordered_json;

}  // namespace

kit::EndpointFn OkxClient::public_endpoint() const {
    return kit::fixed_endpoint(std::string(hosts().stream), okx::connection_options());
}

Status OkxClient::subscribe(const Symbol& market, std::string_view channel) {
    OLV_CHECK(ensure_routed());
    const std::string id = inst_id(market);
    ordered_json arg = ordered_json::object();
    arg["channel"] = channel;
    arg["instId"] = id;
    ordered_json message = ordered_json::object();
    message["op"] = "subscribe";
    message["args"] = ordered_json::array({std::move(arg)});
    std::optional<std::string> text = kit::write_json(message);
    if (!text) return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    return market_stream.subscribe(ws_connector.get(), public_endpoint(), std::move(*text), id, market,
                                   kit::MarketStream::Store::Unique);
}

Status OkxClient::subscribe_trades(const Symbol& market) { return subscribe(market, okx::kTradesChannel); }
Status OkxClient::subscribe_book(const Symbol& market) { return subscribe(market, okx::kBooksChannel); }
Status OkxClient::subscribe_ticker(const Symbol& market) { return subscribe(market, okx::kTickersChannel); }

void OkxClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& symbols = market_stream.symbols();
    const kit::FrameDecoder decode = [&symbols](std::string_view frame, std::vector<Event>& out) {
        okx::decode_frame(frame, symbols, out);
    };
    const kit::FrameDecoder decode_private = [this, &decode](std::string_view frame, std::vector<Event>& out) {
        const std::size_t before = out.size();
        decode(frame, out);
        // Algo orders the stream reports are reached in the algo book from now on.
        for (std::size_t i = before; i < out.size(); ++i)
            if (const Order* o = std::get_if<Order>(&out[i]); o != nullptr && is_stop(o->order_type))
                stop_ids.remember(o->id);
    };
    market_stream.drain(decode, events);
    user_stream.drain(decode_private, events);
    // A failed restore is tried again after the back-off; until one is
    // admitted, the Disconnected event without a Reconnected one tells the
    // caller. A poll never blocks: it does not wait for the login's answer.
    user_stream.restore(clock(), events, [this] { return open_user_stream(false); });
    market_stream.restore(ws_connector.get(), public_endpoint(), clock(), events);
}

}  // namespace olvane
