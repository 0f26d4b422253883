// Market streams of the HTX client: subscribe messages, the one public
// connection, and the poll that drains both connections and restores them.
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/exchanges/htx/client.hpp"
#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/htx/stream_decode.hpp"
#include "core/exchanges/htx/venue.hpp"

namespace olvane {

namespace htx {

WsOptions connection_options() {
    // The venue's own pings are answered on the connection's thread as they
    // arrive, whether or not the caller is polling: a client that misses two
    // is dropped. The venue drives the exchange, so nothing else is sent.
    WsOptions options;
    options.reply_to = answer_ping;
    return options;
}

}  // namespace htx

kit::EndpointFn HtxClient::stream_endpoint() const {
    return [url = std::string(hosts().stream)]() -> Result<kit::StreamEndpoint> {
        return kit::StreamEndpoint{url, htx::connection_options()};
    };
}

Status HtxClient::subscribe(const Symbol& market, std::string_view topic) {
    OLV_CHECK(ensure_routed());
    const std::string id = htx::topic_id(market_kind, market);
    // Members in the venue's documented order: sub, then id.
    OLV_TRY(std::string sub, htx::json_text(nlohmann::json("market." + id + "." + std::string(topic))));
    OLV_TRY(std::string id_json, htx::json_text(nlohmann::json(id)));
    std::string text = "{\"sub\":" + sub + ",\"id\":" + id_json + "}";
    return market_stream.subscribe(ws_connector.get(), stream_endpoint(), std::move(text), id, market,
                                   kit::MarketStream::Store::Unique);
}

Status HtxClient::subscribe_trades(const Symbol& market) { return subscribe(market, htx::kTradeTopic); }
Status HtxClient::subscribe_book(const Symbol& market) { return subscribe(market, htx::kBookTopic); }
Status HtxClient::subscribe_ticker(const Symbol& market) {
    return subscribe(market, swap() ? htx::kSwapTickerTopic : htx::kSpotTickerTopic);
}

void HtxClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& symbols = market_stream.symbols();
    // Pings were answered on arrival; they decode to nothing here.
    const kit::FrameDecoder decode_public = [&symbols](std::string_view frame, std::vector<Event>& out) {
        htx::decode_market_frame(frame, symbols, out);
    };
    market_stream.drain(decode_public, events);
    const kit::FrameDecoder decode_private = [this, &decode_public](std::string_view frame, std::vector<Event>& out) {
        const std::size_t from = out.size();
        if (swap()) {
            Result<std::vector<Event>> decoded = htx::decode_swap_private(frame);
            if (!decoded) return;
            for (Event& e : decoded.value()) out.push_back(std::move(e));
        } else {
            decode_public(frame, out);
        }
        // A stop order seen on the account stream is found in its own book later.
        for (std::size_t i = from; i < out.size(); ++i) {
            if (const Order* order = std::get_if<Order>(&out[i]); order != nullptr && is_stop(order->order_type))
                stop_ids.remember(order->id);
        }
    };
    user_stream.drain(decode_private, events);
    // A failed re-subscription is tried again after the back-off; until one
    // opens, the Disconnected event without a Reconnected one tells the caller.
    user_stream.restore(clock(), events, [this] { return open_user_stream(false); });
    market_stream.restore(ws_connector.get(), stream_endpoint(), clock(), events);
}

}  // namespace olvane
