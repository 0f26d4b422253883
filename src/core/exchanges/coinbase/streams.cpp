// Market-data streams: subscribe messages with fresh tokens, the heartbeats
// that keep a quiet connection open, draining and reconnecting.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/coinbase/client.hpp"
#include "core/exchanges/coinbase/records.hpp"
#include "core/exchanges/coinbase/stream_decode.hpp"
#include "core/exchanges/coinbase/venue.hpp"
#include "core/exchanges/kit/json_write.hpp"

namespace olvane {

kit::EndpointFn CoinbaseClient::stream_endpoint() const {
    return kit::fixed_endpoint(stream_url());
}

Result<std::string> CoinbaseClient::subscribe_text(std::string_view channel, std::string_view product_id) const {
    OLV_TRY(const std::string token, make_token(std::nullopt));
    // Members in the order the venue documents: type, product_ids, channel, jwt.
    nlohmann::ordered_json message{{"type", "subscribe"}};
    if (!product_id.empty()) message["product_ids"] = nlohmann::ordered_json::array({std::string(product_id)});
    message["channel"] = std::string(channel);
    message["jwt"] = token;
    std::optional<std::string> text = kit::write_json(message);
    if (!text) return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    return std::move(*text);
}

std::vector<std::string> CoinbaseClient::fresh_subscriptions() const {
    std::vector<std::string> texts;
    texts.reserve(stream_subscriptions.size());
    for (const StreamSubscription& s : stream_subscriptions) {
        Result<std::string> text = subscribe_text(s.channel, s.product_id);
        if (!text) return market_stream.subscriptions();
        texts.push_back(std::move(text).value());
    }
    return texts;
}

Status CoinbaseClient::subscribe(const Symbol& market, std::string_view channel) {
    OLV_CHECK(ensure_routed());
    const std::string id = coinbase::product_id(market);
    // Made first: a key that cannot sign opens no connection.
    OLV_TRY(std::string text, subscribe_text(channel, id));
    const kit::EndpointFn endpoint = stream_endpoint();
    // Texts kept from a connection that could not be restored go out again on
    // the next one; their tokens have expired by then.
    if (market_stream.connection() == nullptr && !market_stream.subscriptions().empty())
        market_stream.replace_subscriptions(fresh_subscriptions());
    if (stream_subscriptions.empty()) {
        OLV_TRY(std::string heartbeats, subscribe_text(coinbase::kHeartbeatChannel, {}));
        OLV_CHECK(market_stream.subscribe(ws_connector.get(), endpoint, std::move(heartbeats), {}, Symbol()));
        stream_subscriptions.push_back({std::string(coinbase::kHeartbeatChannel), {}});
    }
    const std::size_t stored = market_stream.subscriptions().size();
    OLV_CHECK(market_stream.subscribe(ws_connector.get(), endpoint, std::move(text), id, market,
                                      kit::MarketStream::Store::Unique));
    if (market_stream.subscriptions().size() > stored) stream_subscriptions.push_back({std::string(channel), id});
    return {};
}

void CoinbaseClient::poll_events_into(EventSink& events) {
    kit::LastMarket last_market;
    const kit::FrameDecoder decode = [&last_market](std::string_view frame, std::vector<Event>& out) {
        // a message that does not read adds nothing
        (void)coinbase::decode_message_into(frame, out, last_market);
    };
    market_stream.drain(decode, events);
    // Each replayed subscription carries a token made now: the ones first sent
    // have expired two minutes after they were made.
    market_stream.restore(ws_connector.get(), stream_endpoint(), clock(), events, [this] { return fresh_subscriptions(); });
}

Status CoinbaseClient::subscribe_trades(const Symbol& market) { return subscribe(market, coinbase::kTradeChannel); }
Status CoinbaseClient::subscribe_book(const Symbol& market) { return subscribe(market, coinbase::kBookChannel); }
Status CoinbaseClient::subscribe_ticker(const Symbol& market) { return subscribe(market, coinbase::kTickerChannel); }

}  // namespace olvane
