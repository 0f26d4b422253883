// Market streams of the Binance client: SUBSCRIBE messages, draining of the
// market and user-data streams into events, and keeping both alive.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/stream_decode.hpp"
#include "core/exchanges/mod.hpp"
#include "core/text.hpp"
#include "core/wsutil.hpp"

namespace olvane {

namespace {

// Decodes every frame queued on `stream` into `events`. Frames that cannot be
// read, and acknowledgements, add nothing; an error item ends the drain.
void drain(WsConnection& stream, const VenueSymbolMap& symbols, std::vector<Event>& events) {
    for (;;) {
        Result<std::optional<std::string>> item = stream.try_recv();
        if (!item || !item.value()) return;
        Result<std::optional<Event>> decoded = binance::binance_decode_stream_message(*item.value(), symbols);
        if (decoded && decoded.value()) events.push_back(std::move(*decoded.value()));
    }
}

}  // namespace

Status BinanceClient::binance_subscribe(const Symbol& market, std::string_view channel) {
    OLV_CHECK(binance::ensure_routed(market_kind));
    const std::string id = binance::market_id(market);

    // A stream that ended before anything was stored on it is replaced: nothing
    // would ever reopen it. (A closed stream that carries subscriptions is the
    // poll's to reopen, so that the caller sees the Disconnected event.)
    if (market_stream && !market_stream->is_open() && subscriptions.empty()) market_stream.reset();
    if (!market_stream) {
        if (!ws_connector) return ExchangeError::not_connected();
        OLV_TRY(std::unique_ptr<WsConnection> opened, ws_connector->connect(stream_url()));
        if (!opened) return ExchangeError::not_connected();
        // Subscriptions stored from an earlier connection that could not be
        // restored go out again first, so none of them stays silently dead.
        for (const std::string& stored : subscriptions) OLV_CHECK(opened->send_text(stored));
        market_stream = std::move(opened);
    }

    ++subscribe_id;
    // Members in the order the venue documents: method, params, id.
    std::string text;
    try {
        text = "{\"method\":\"SUBSCRIBE\",\"params\":" +
               nlohmann::json::array({ascii_lower(id) + "@" + std::string(channel)}).dump() +
               ",\"id\":" + std::to_string(subscribe_id) + "}";
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    }
    OLV_CHECK(market_stream->send_text(text));

    bool known = false;
    for (const auto& entry : stream_symbols) known = known || entry.first == id;
    if (!known) stream_symbols.emplace_back(id, market);
    subscriptions.push_back(std::move(text));
    return {};
}

std::vector<Event> BinanceClient::binance_poll_events() {
    std::vector<Event> events;
    VenueSymbolMap symbols;
    for (const auto& [id, symbol] : stream_symbols) symbols.emplace(id, symbol);

    if (market_stream) drain(*market_stream, symbols, events);
    if (user_stream) drain(*user_stream, symbols, events);

    if (user_stream_active && user_stream && !user_stream->is_open()) {
        events.emplace_back(Disconnected{});
        user_stream.reset();
        // A failure is dropped: the stream stays absent until the caller
        // subscribes again, and the Disconnected event without a Reconnected
        // one is what tells it so.
        if (binance_subscribe_user_data()) events.emplace_back(Reconnected{});
    }

    ReconnectingStream::poll(ws_connector.get(), stream_url(), market_stream, subscriptions, events);
    return events;
}

Status BinanceClient::subscribe_trades(const Symbol& market) { return binance_subscribe(market, "trade"); }
Status BinanceClient::subscribe_book(const Symbol& market) { return binance_subscribe(market, "depth"); }
Status BinanceClient::subscribe_ticker(const Symbol& market) { return binance_subscribe(market, "ticker"); }
std::vector<Event> BinanceClient::poll_events() { return binance_poll_events(); }

}  // namespace olvane
