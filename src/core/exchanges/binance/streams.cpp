// Market and user-data streams and the WebSocket order API of the Binance client.
#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"

namespace olvane {

Status BinanceClient::binance_subscribe(const Symbol&, std::string_view) {
    return ExchangeError::not_connected();
}

std::vector<Event> BinanceClient::binance_poll_events() { return {}; }

Status BinanceClient::binance_subscribe_user_data() { return ExchangeError::not_connected(); }

Status BinanceClient::binance_keepalive_user_data() { return ExchangeError::not_connected(); }

Result<nlohmann::json> BinanceClient::binance_ws_order_session(std::string_view, binance::ParamList) {
    return ExchangeError::not_connected();
}

Result<Order> BinanceClient::binance_place_order_ws(const OrderRequest&) {
    return ExchangeError::not_connected();
}

Status BinanceClient::binance_cancel_order_ws(const Symbol&, const std::string&) {
    return ExchangeError::not_connected();
}

Status BinanceClient::subscribe_trades(const Symbol& market) { return binance_subscribe(market, "trade"); }
Status BinanceClient::subscribe_book(const Symbol& market) { return binance_subscribe(market, "depth"); }
Status BinanceClient::subscribe_ticker(const Symbol& market) { return binance_subscribe(market, "ticker"); }
std::vector<Event> BinanceClient::poll_events() { return binance_poll_events(); }
Status BinanceClient::subscribe_user_data() { return binance_subscribe_user_data(); }
Status BinanceClient::keepalive_user_data() { return binance_keepalive_user_data(); }
Result<Order> BinanceClient::place_order_ws(const OrderRequest& request) {
    return binance_place_order_ws(request);
}
Status BinanceClient::cancel_order_ws(const Symbol& market, const std::string& order_id) {
    return binance_cancel_order_ws(market, order_id);
}

}  // namespace olvane
