// The public streams: subscribe messages, the keep-alive both connections
// send, draining both into events and restoring them after a drop.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/stream_decode.hpp"
#include "core/exchanges/bitget/venue.hpp"

namespace olvane {

namespace bitget {

// The venue closes a connection that has sent no "ping" for two minutes: the
// connection's own thread sends one at the interval the venue asks for,
// whether or not the caller polls.
WsOptions keepalive_options() { return kit::keepalive_options(kPing, kPingInterval); }

}  // namespace bitget

namespace {

using nlohmann::ordered_json;

}  // namespace

kit::EndpointFn BitgetClient::endpoint(std::string_view url) const {
    return kit::fixed_endpoint(std::string(url), bitget::keepalive_options());
}

Status BitgetClient::subscribe(const Symbol& market, std::string_view channel) {
    OLV_CHECK(ensure_routed());
    const std::string id = bitget::market_id(market);
    ordered_json arg = ordered_json::object();
    arg["instType"] = inst_type();
    arg["channel"] = channel;
    arg["instId"] = id;
    ordered_json message = ordered_json::object();
    message["op"] = "subscribe";
    message["args"] = ordered_json::array({std::move(arg)});
    Result<std::string> text = bitget::request_text(message);
    if (!text) return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    return market_stream.subscribe(ws_connector.get(), endpoint(hosts().stream), std::move(text).value(), id, market,
                                   kit::MarketStream::Store::Unique);
}

Status BitgetClient::subscribe_trades(const Symbol& market) { return subscribe(market, bitget::kTradeChannel); }
Status BitgetClient::subscribe_book(const Symbol& market) { return subscribe(market, bitget::kBookChannel); }
Status BitgetClient::subscribe_ticker(const Symbol& market) { return subscribe(market, bitget::kTickerChannel); }

void BitgetClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& symbols = market_stream.symbols();
    const kit::FrameDecoder decode = [this, &symbols](std::string_view frame, std::vector<Event>& out) {
        const std::size_t from = out.size();
        if (bitget::decode_ws_message_into(frame, symbols, out)) kit::remember_stops(stop_ids, out, from);
    };
    market_stream.drain(decode, events);
    user_stream.drain(decode, events);
    // A failed redo is tried again after the back-off; until one opens and
    // its login is admitted, the Disconnected event without a Reconnected
    // one tells the caller.
    user_stream.restore(clock(), events, [this] { return open_user_stream(false); });
    market_stream.restore(ws_connector.get(), endpoint(hosts().stream), clock(), events);
}

}  // namespace olvane
