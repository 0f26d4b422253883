// Helpers shared by the Binance client's source files (REST and WebSocket).
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/exchanges/binance/client.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::binance {

// Display name in routing and refusal texts.
inline constexpr std::string_view kVenue = "Binance";

// The routing check every operation that reaches the network runs first.
Status ensure_routed(MarketKind market_kind);

// Base followed by quote: BTC/USDT -> BTCUSDT.
std::string market_id(const Symbol& market);

std::string_view side_text(Side side) noexcept;             // "BUY", "SELL"
std::string_view time_in_force_text(TimeInForce t) noexcept;  // "GTC", "IOC", "FOK"
// "EXPIRE_MAKER", "EXPIRE_TAKER", "EXPIRE_BOTH"; empty for none.
std::string_view stp_text(SelfTradePrevention stp) noexcept;

// "name=value&..." with every value percent-encoded, so that no caller text
// can add a parameter of its own or cut the query.
std::string encode_query(const ParamList& params);

// Hosts of each market kind and environment.
std::string rest_base_url(MarketKind market_kind, bool testnet);
std::string stream_url(MarketKind market_kind, bool testnet);
std::string ws_api_url(MarketKind market_kind, bool testnet);

// Lower-case hex HMAC-SHA256 of `payload` keyed with the API secret.
std::string sign_payload(std::string_view secret, std::string_view payload);

}  // namespace olvane::binance
