// Helpers shared by the Binance client's source files (REST and WebSocket).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/venue.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::binance {

// Base followed by quote: BTC/USDT -> BTCUSDT.
std::string market_id(const Symbol& market);
// BTCUSDT -> BTC/USDT by known quote suffix; an id without one keeps the
// whole id as base and an empty quote.
Symbol split_market_id(std::string_view id);

std::string_view time_in_force_text(TimeInForce t) noexcept;  // "GTC", "IOC", "FOK"
// "EXPIRE_MAKER", "EXPIRE_TAKER", "EXPIRE_BOTH"; empty for none.
std::string_view stp_text(SelfTradePrevention stp) noexcept;

// One kline row of the candles reply (open time, then five texts).
Result<Candle> parse_kline(const nlohmann::json& row);

// The error of a batch leg the venue refused ({"code": integer, "msg": text}),
// none for any other element.
std::optional<ExchangeError> batch_leg_error(const nlohmann::json& element);
// Whether a venue code says the order is not in the book asked (-2011, -2013).
bool is_not_found_code(std::string_view code);
// One element of a futures batch-place reply: the refusal or the order.
BatchLeg batch_item(const nlohmann::json& element);
// The orders of a one-cancels-other reply's "orderReports".
Result<std::vector<Order>> oco_reports(const nlohmann::json& reports, const Symbol& market);

// A WebSocket API reply: {"status":200,"result":...} gives the result (null
// when absent); any other status is the venue's refusal, with its code and text.
Result<nlohmann::json> ws_reply_result(nlohmann::json reply);

// A placed order keeps the client order id it was sent with where the
// venue's reply leaves it out: every order this client places can be found by it.
Result<Order> with_client_id(Result<Order> placed, const OrderRequest& request);

// Lower-case hex HMAC-SHA256 of `payload` keyed with the API secret.
std::string sign_payload(std::string_view secret, std::string_view payload);

}  // namespace olvane::binance
