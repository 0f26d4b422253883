// Public streams: subscribe messages, the PING that keeps a quiet connection
// open, draining and reconnecting.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/upbit/client.hpp"
#include "core/exchanges/upbit/records.hpp"
#include "core/exchanges/upbit/stream_decode.hpp"
#include "core/exchanges/upbit/venue.hpp"

namespace olvane {

kit::EndpointFn UpbitClient::stream_endpoint() const {
    return kit::fixed_endpoint(stream_url(), kit::keepalive_options(upbit::kKeepaliveText, upbit::kKeepaliveInterval));
}

Status UpbitClient::subscribe(const Symbol& market, std::string_view type) {
    OLV_CHECK(ensure_routed());
    const std::string code = upbit::market_code(market);
    std::vector<std::pair<std::string, std::string>> topics = stream_topics;
    const std::pair<std::string, std::string> topic{std::string(type), code};
    if (std::find(topics.begin(), topics.end(), topic) == topics.end()) topics.push_back(topic);
    // One message names every subscription of the connection, each type with
    // its codes, in the order first asked for: the venue replaces a
    // connection's subscriptions with each message it receives.
    nlohmann::ordered_json message = nlohmann::ordered_json::array();
    message.push_back({{"ticket", std::string(upbit::kTicketPrefix) + std::to_string(clock())}});
    for (std::size_t i = 0; i < topics.size(); ++i) {
        const std::string& t = topics[i].first;
        const auto first = std::find_if(topics.begin(), topics.end(), [&](const auto& p) { return p.first == t; });
        if (first != topics.begin() + static_cast<std::ptrdiff_t>(i)) continue;  // type already written
        nlohmann::ordered_json codes = nlohmann::ordered_json::array();
        for (const auto& [tt, c] : topics)
            if (tt == t) codes.push_back(c);
        message.push_back({{"type", t}, {"codes", std::move(codes)}});
    }
    message.push_back({{"format", "DEFAULT"}});
    std::optional<std::string> written = kit::write_json(message);
    if (!written) return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    std::string text = std::move(*written);
    OLV_CHECK(market_stream.subscribe(ws_connector.get(), stream_endpoint(), text, code, market));
    // Only the latest message is replayed: it holds every subscription.
    market_stream.replace_subscriptions({std::move(text)});
    stream_topics = std::move(topics);
    return {};
}

void UpbitClient::poll_events_into(EventSink& events) {
    const kit::FrameDecoder decode = [](std::string_view frame, std::vector<Event>& out) {
        (void)upbit::decode_message_into(frame, out);  // a message that does not read adds nothing
    };
    market_stream.drain(decode, events);
    market_stream.restore(ws_connector.get(), stream_endpoint(), clock(), events);
}

Status UpbitClient::subscribe_trades(const Symbol& market) { return subscribe(market, upbit::kTradeType); }
Status UpbitClient::subscribe_book(const Symbol& market) { return subscribe(market, upbit::kBookType); }
Status UpbitClient::subscribe_ticker(const Symbol& market) { return subscribe(market, upbit::kTickerType); }

}  // namespace olvane
