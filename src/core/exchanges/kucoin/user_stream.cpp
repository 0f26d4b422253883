// The account's private stream: a private token, then the order, balance and
// stop-order topics on the instance server it names.
#include <memory>
#include <string>
#include <utility>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kucoin/client.hpp"
#include "core/exchanges/kucoin/internal.hpp"
#include "core/exchanges/kucoin/venue.hpp"

namespace olvane {

Status KucoinClient::subscribe_user_data() {
    using namespace kucoin;
    OLV_CHECK(ensure_routed());
    std::string token;
    OLV_TRY(kit::StreamEndpoint where, stream_endpoint(true, &token));
    if (!ws_connector) return ExchangeError::not_connected();
    Result<std::unique_ptr<WsConnection>> opened = ws_connector->connect(where.url, where.options);
    if (!opened)
        return kit::withhold_secret(std::move(opened).error(), token, "opening the private stream", "stream token");
    std::unique_ptr<WsConnection> connection = std::move(opened).value();
    if (!connection) return ExchangeError::not_connected();
    const std::int64_t id = clock();
    // The order topic, the balance topic and the stop-order topic, with
    // consecutive ids.
    const std::string_view topics[] = {kOrderTopic.of(market_kind), kBalanceTopic.of(market_kind),
                                       kStopOrderTopic.of(market_kind)};
    for (std::int64_t i = 0; i < 3; ++i) {
        Status sent = connection->send_text(subscribe_text(id + i, std::string(topics[i]), true));
        if (!sent) {
            connection->close();
            return sent;
        }
    }
    user_stream.attach(std::move(connection));
    return {};
}

Status KucoinClient::keepalive_user_data() {
    WsConnection* connection = user_stream.connection();
    if (connection == nullptr) return {};
    return connection->send_text(kucoin::ping_text(clock()));
}

}  // namespace olvane
