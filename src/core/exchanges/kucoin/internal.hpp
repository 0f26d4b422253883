// Helpers shared by the KuCoin client's source files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/exchanges/kucoin/records.hpp"
#include "core/traits.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::kucoin {

// BTC/USDT -> "BTC-USDT" (spot markets, REST and topics).
std::string rest_market_id(const Symbol& market);
// BTC/USDT -> "XBTUSDTM", ETH/USDT -> "ETHUSDTM" (futures contracts).
std::string contract_id(const Symbol& market);
// "XBTUSDTM" -> BTC/USDT; an id without a known quote keeps the whole id
// (less one trailing "M") as base and an empty quote.
Symbol symbol_from_contract(std::string_view id);
// "BTC-USDT" -> BTC/USDT; an id without a separator keeps the whole id as base.
Symbol symbol_from_market_id(std::string_view id);
// A market that may stand in a stream topic: letters and digits only, so
// that no market text can name a second topic ("BTC-USDT,ETH-USDT").
Status check_topic_market(const Symbol& market);

std::string_view side_text(Side side) noexcept;  // "buy", "sell"
// "buy" / "sell" exactly; Deserialization "unknown side <text>" otherwise.
Result<Side> parse_side(std::string_view text);
// "limit" / "market" exactly; Deserialization "unknown order type <text>" otherwise.
Result<OrderType> parse_order_type(std::string_view text);
// A price text that the venue writes as empty, "null" or zero when there is none.
std::optional<Decimal> optional_price(std::string_view text);

// The Order of a REST order record, reported under `symbol`.
Result<Order> order_from_raw(const RawOrder& raw, Symbol symbol);

// The members an order and a batch leg share (client id, post-only, price,
// side, size as decimal text, self-trade prevention, time in force, type).
nlohmann::json order_body(const OrderRequest& request, const std::string& client_id);
// The compact text of a request body; InvalidOrder when a caller text in it
// is not valid UTF-8.
Result<std::string> dump(const nlohmann::json& body);
// The Order a placement reply stands for: the request's own fields, status New.
Order placed_order(const OrderRequest& request, std::string id, std::optional<std::string> client_id);

}  // namespace olvane::kucoin
