// The account's user-data stream. Spot subscribes on a WebSocket API
// connection of its own with a signed request (the venue ended spot listen
// keys); USD-M futures creates a listen key over REST, keeps it alive there
// and opens the stream with it.
//
// The listen key is a bearer token: whoever holds it reads the account's
// orders and balances. It goes to the venue's hosts only and is kept out of
// every error text.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/withheld.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"

namespace olvane {

Status BinanceClient::subscribe_user_data() {
    OLV_CHECK(ensure_routed());
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");
    if (!futures()) return subscribe_spot_user_data();

    // The key request carries the API key header only, no signature.
    Result<kit::Document> parsed = call({HttpMethod::Post, std::string(binance::kFuturesListenKey), {}, {}, kit::Auth::KeyOnly});
    if (!parsed) return kit::without_last_token(std::move(parsed).error());
    const std::string_view found = kit::str_or_empty(parsed.value().root(), "listenKey");
    // An empty key would open the bare stream URL, which is no account stream.
    if (found.empty()) return ExchangeError::deserialization("missing listenKey");
    std::string key(found);

    if (!ws_connector) return ExchangeError::not_connected();
    // Encoded, so that no text of the reply can reach another path or a query.
    const std::string url = std::string(hosts().private_stream) + "/" + kit::percent_encode(key);
    Result<std::unique_ptr<WsConnection>> opened = ws_connector->connect(url);
    if (!opened)
        return kit::withhold_secret(std::move(opened).error(), key, "opening the user-data stream", "listen key");
    if (!opened.value()) return ExchangeError::not_connected();

    user_stream.attach(std::move(opened).value());
    listen_key = std::move(key);
    return {};
}

// A connection of its own, not the order session's: the events arrive on
// the connection that subscribed, and the poll must not take order replies.
Status BinanceClient::subscribe_spot_user_data() {
    if (!ws_connector) return ExchangeError::not_connected();
    OLV_TRY(binance::SignedWsRequest request, signed_ws_request(binance::kSpotUserDataSubscribe, {}));
    OLV_TRY(std::unique_ptr<WsConnection> opened, ws_connector->connect(ws_api_url()));
    if (!opened) return ExchangeError::not_connected();
    OLV_CHECK(opened->send_text(std::move(request.text)));
    // A refusal may quote the request back: its key and signature are kept
    // out of what the caller reads, as on the order calls.
    kit::Withheld withheld(credentials);
    withheld.add_value(request.signature);
    // The events that follow the reply stay queued on the connection for the poll.
    // A refused subscription is no order: its code reads through the venue's table.
    OLV_TRY(nlohmann::json result,
            kit::await_reading(*opened, kit::reply_with_id("id", request.id), ws_api.timeout, withheld,
                               [](const nlohmann::json& reply) -> Result<nlohmann::json> {
                                   Result<nlohmann::json> read = binance::ws_reply_result(reply);
                                   if (read) return read;
                                   return kit::venue_error(binance::kErrors, read.error().code(),
                                                           read.error().message());
                               }));
    (void)result;
    user_stream.attach(std::move(opened));
    return {};
}

Status BinanceClient::keepalive_user_data() {
    OLV_CHECK(ensure_routed());
    // Only futures holds a listen key; a spot subscription lives as long as
    // its connection, and the poll restores a dropped one.
    if (!listen_key) return {};
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");

    Status kept = perform({HttpMethod::Put, std::string(binance::kFuturesListenKey), {}, {}, kit::Auth::KeyOnly});
    if (!kept)
        return kit::withhold_secret(std::move(kept).error(), *listen_key, "keeping the user-data stream alive",
                                    "listen key");
    return {};
}

}  // namespace olvane
