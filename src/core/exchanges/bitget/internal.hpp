// Helpers shared by the Bitget client's source files.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/transport.hpp"

namespace olvane::bitget {

// A REST reply as the record readers take it: its repeated keys refused.
inline kit::ReadContext in(const kit::Document& reply) { return kit::ReadContext{&reply, false}; }

// Base followed by quote: BTC/USDT -> BTCUSDT.
std::string market_id(const Symbol& market);
// BTCUSDT -> BTC/USDT by known quote suffix (upper case only); an id without
// one keeps the whole id as base and an empty quote.
Symbol split_market_id(std::string_view id);

// Bitget's order ids are decimal numbers. Any other id is a client order id
// (one stands for an order the venue answered without an order id) and is
// sent as "clientOid".
bool is_venue_id(std::string_view id) noexcept;
// "orderId" or "clientOid": the key `id` is sent under.
std::string_view id_key(std::string_view id) noexcept;

// "cancel_maker", "cancel_taker", "cancel_both"; empty for none.
std::string_view stp_text(SelfTradePrevention stp) noexcept;

// The "side" of an order and, on futures, how it marks a reduction:
// "reduceOnly" "YES" in one-way mode (nothing for an opening order);
// "tradeSide" "open" or "close" in hedge mode, where the side names the
// position rather than the trade: a long is opened with "buy" + "open" and
// closed with "buy" + "close". The caller's side is the trade's (a sell
// reduces a long), so a reduce-only order in hedge mode names the other side.
void add_side_fields(nlohmann::json& body, Side side, bool reduce_only, bool futures, bool hedge);

// A request body or stream message written by the JSON writer; a caller text
// that is not UTF-8 is refused as an invalid order rather than sent mangled.
Result<std::string> request_text(const nlohmann::json& value);
Result<std::string> request_text(const nlohmann::ordered_json& value);

// Base64 HMAC-SHA256 of `payload` keyed with the API secret.
std::string sign_payload(std::string_view secret, std::string_view payload);

// The "ping" every stream connection sends at the venue's interval.
WsOptions keepalive_options();

}  // namespace olvane::bitget
