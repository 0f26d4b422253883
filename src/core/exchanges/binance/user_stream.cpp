// The account's user-data stream: listen key creation and keep-alive over
// REST, and the stream's own connection.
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

namespace olvane {


Status BinanceClient::subscribe_user_data() {
    OLV_CHECK(ensure_routed());
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");

    // The key request carries the API key header only, no signature.
    Result<kit::Document> parsed = call({HttpMethod::Post, std::string(binance::kListenKey.of(futures())), {}, {},
                                         kit::Auth::KeyOnly});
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

Status BinanceClient::keepalive_user_data() {
    OLV_CHECK(ensure_routed());
    if (!listen_key) return {};
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");

    std::string query = futures() ? std::string() : "listenKey=" + kit::percent_encode(*listen_key);
    Status kept = perform({HttpMethod::Put, std::string(binance::kListenKey.of(futures())), std::move(query), {},
                           kit::Auth::KeyOnly});
    if (!kept)
        return kit::withhold_secret(std::move(kept).error(), *listen_key, "keeping the user-data stream alive",
                                    "listen key");
    return {};
}

}  // namespace olvane
