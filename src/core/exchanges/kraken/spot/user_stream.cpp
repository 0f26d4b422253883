// The account's spot private stream: the executions and balances channels
// on the authenticated v2 endpoint, reached with a WebSocket token.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kraken/spot/client.hpp"
#include "core/exchanges/kraken/venue.hpp"

namespace olvane {

Status KrakenSpotClient::subscribe_user_data() {
    OLV_CHECK(ensure_routed());
    OLV_TRY(auto token, websockets_token());
    std::string executions, balances;
    try {
        const std::string quoted_token = nlohmann::json(token.first).dump();
        executions = R"({"method":"subscribe","params":{"channel":"executions","token":)" + quoted_token +
                     R"(,"snap_orders":true}})";
        balances = R"({"method":"subscribe","params":{"channel":"balances","token":)" + quoted_token +
                   R"(,"snap_balances":true}})";
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::deserialization("unreadable WebSockets token reply");
    }
    if (!ws_connector) return ExchangeError::not_connected();
    OLV_TRY(std::unique_ptr<WsConnection> opened, ws_connector->connect(std::string(hosts().private_stream), ws_options()));
    if (!opened) return ExchangeError::not_connected();
    for (std::string* text : {&executions, &balances}) {
        Status sent = opened->send_text(std::move(*text));
        if (!sent) {
            opened->close();
            return std::move(sent).error();
        }
    }
    known_orders.clear();
    user_stream.attach(std::move(opened));
    return {};
}

Status KrakenSpotClient::keepalive_user_data() {
    // The connections ping themselves; this extra ping is for callers that
    // keep calling it.
    if (user_stream.connection() == nullptr) return {};
    return user_stream.connection()->send_text(std::string(kraken::kSpotKeepalive));
}

}  // namespace olvane
