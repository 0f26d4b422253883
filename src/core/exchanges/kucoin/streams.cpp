// The public streams, and the poll that drains and restores them and the
// private one. Every connection to the venue's streams, public ones
// included, needs a token from the REST host: the token reply names the
// instance server to connect to and how often to ping it. A new token is
// fetched for every connection, reconnects included.
//
// The token is a bearer secret for the private stream: it goes to the venue's
// instance server only and is kept out of every error text.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kucoin/client.hpp"
#include "core/exchanges/kucoin/internal.hpp"
#include "core/exchanges/kucoin/records.hpp"
#include "core/exchanges/kucoin/stream_decode.hpp"
#include "core/exchanges/kucoin/venue.hpp"

namespace olvane {

namespace kucoin {

namespace {

// A token reply's text that goes into the URL: it must not be able to end
// the query or start another parameter.
bool url_safe_token(std::string_view token) {
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
    });
}

// Only a TLS WebSocket URL without a query or fragment of its own.
bool secure_endpoint(std::string_view url) {
    return url.rfind("wss://", 0) == 0 && url.size() > 6 && std::all_of(url.begin(), url.end(), [](char c) {
        return c > ' ' && c < 0x7f && c != '?' && c != '#';
    });
}

ExchangeError unreadable_token_reply(const ExchangeError& e) {
    // The reader's and the body's texts may quote the token.
    if (e.kind() != ExchangeError::Kind::Deserialization) return e;
    return ExchangeError::deserialization("the stream token reply could not be read (details withheld because they "
                                          "may quote the stream token)");
}

}  // namespace

std::string ping_text(std::int64_t id) {
    nlohmann::ordered_json ping;
    ping["id"] = std::to_string(id);
    ping["type"] = "ping";
    return ping.dump();
}

std::string subscribe_text(std::int64_t id, const std::string& topic, bool private_channel) {
    nlohmann::ordered_json message;
    message["id"] = std::to_string(id);
    message["type"] = "subscribe";
    message["topic"] = topic;
    if (private_channel) message["privateChannel"] = true;
    message["response"] = true;
    return message.dump();
}

}  // namespace kucoin

Result<kit::StreamEndpoint> KucoinClient::stream_endpoint(bool account, std::string* token_out) const {
    using namespace kucoin;
    Result<kit::Document> reply =
        account ? signed_call(HttpMethod::Post, kPrivateToken) : public_call(HttpMethod::Post, kPublicToken);
    if (!reply) return unreadable_token_reply(reply.error());
    Result<BulletToken> token = read_bullet_token(reply.value());
    if (!token) return unreadable_token_reply(token.error());
    if (token.value().instanceServers.empty())
        return ExchangeError::not_found(account ? "bullet-private returned no instance server"
                                                : "bullet-public returned no instance server");
    const BulletServer& server = token.value().instanceServers.front();
    if (!secure_endpoint(server.endpoint))
        return ExchangeError::deserialization("the stream token reply names no secure WebSocket endpoint");
    if (!url_safe_token(token.value().token))
        return ExchangeError::deserialization("the stream token holds characters a URL cannot carry");

    kit::StreamEndpoint where;
    where.url = server.endpoint + "?token=" + token.value().token + "&connectId=" + std::to_string(clock());
    // The venue drops a connection that stays silent; the connection's own
    // thread pings at the interval the reply asks for, whether or not the
    // caller polls.
    where.options.keepalive_interval = server.pingInterval > 0 ? std::chrono::milliseconds(server.pingInterval)
                                                               : kDefaultPingInterval;
    where.options.keepalive = [time = clock]() { return ping_text(time()); };
    if (token_out != nullptr) *token_out = std::move(token.value().token);
    return where;
}

Status KucoinClient::subscribe(const Symbol& market, const kit::MarketText& prefix) {
    using namespace kucoin;
    OLV_CHECK(ensure_routed());
    OLV_CHECK(check_topic_market(market));
    const std::string id = market_id(market);
    std::string topic(prefix.of(market_kind));
    topic += ':';
    topic += id;
    return market_stream.subscribe(ws_connector.get(), [this] { return stream_endpoint(false); },
                                   subscribe_text(clock(), topic, false), id, market, kit::MarketStream::Store::Unique);
}

Status KucoinClient::subscribe_trades(const Symbol& market) { return subscribe(market, kucoin::kTradeTopic); }
Status KucoinClient::subscribe_book(const Symbol& market) { return subscribe(market, kucoin::kBookTopic); }
Status KucoinClient::subscribe_ticker(const Symbol& market) { return subscribe(market, kucoin::kTickerTopic); }

void KucoinClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& symbols = market_stream.symbols();
    const kit::FrameDecoder decode = [this, &symbols](std::string_view frame, std::vector<Event>& out) {
        const std::size_t from = out.size();
        if (!kucoin::decode_frame_into(frame, symbols, out)) return;
        for (std::size_t i = from; i < out.size(); ++i) {
            if (const Order* order = std::get_if<Order>(&out[i]); order != nullptr && !futures()) remember_stop(*order);
        }
    };
    market_stream.drain(decode, events);
    user_stream.drain(decode, events);
    // A failed restore (the token refused, the connection not opening) is
    // tried again after the back-off, token request included: a poll in
    // between costs nothing and reports nothing more.
    user_stream.restore(clock(), events, [this] { return subscribe_user_data(); });
    market_stream.restore(ws_connector.get(), [this] { return stream_endpoint(false); }, clock(), events);
}

void KucoinClient::remember_stop(const Order& order) {
    // A stop order reported resting is known from now on (one that has
    // triggered rests in the plain book under the same id, which the stop
    // book's "not found" leads to); one cancelled or refused is forgotten.
    if (!is_stop(order.order_type)) return;
    if (order.status == OrderStatus::New) {
        stop_ids.remember(order.id);
    } else {
        stop_ids.forget(order.id);
    }
}

}  // namespace olvane
