// Helpers the two Kraken clients share: market and asset forms, refusals,
// the request form and nonces, candle intervals, connection options, and the
// spot order forms its REST, batch and order-session paths all send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/digest.hpp"
#include "core/error.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kraken/venue.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/transport.hpp"

namespace olvane::kraken {

// A reply or frame that does not read as the venue writes it.
inline ExchangeError fail(std::string text) { return ExchangeError::deserialization(std::move(text)); }

// ---- markets ----

// Kraken's asset code: BTC is XBT, every other asset is unchanged.
std::string asset_code(std::string_view asset);
// The name of an asset a balance writes by Kraken's code, as symbols name it:
// XXBT and XBT are BTC, ZUSD is USD, XBT.F is BTC.F; any other code upper-cased.
std::string asset_name(std::string_view code);
// The spot REST pair: asset code of the base, then the quote (BTC/USD -> XBTUSD).
std::string spot_pair(const Symbol& market);
// The Kraken Futures product: PF_ + asset code of the base + the quote, USDT
// written USD (BTC/USDT -> PF_XBTUSD).
std::string futures_symbol(const Symbol& market);
// A venue product id names `market` (letters compared without regard to case).
bool same_product(std::string_view product, const Symbol& market);
// PF_XBTUSD -> BTC/USD; an id without a known quote keeps it whole as base.
Symbol split_futures_symbol(std::string_view product);
// XBTUSDT -> BTC/USDT, ETHXBT -> ETH/XBT; no known quote: the whole text as base.
Symbol split_pair(std::string_view pair);
// The "symbol" of a spot WebSocket element ("BTC/USD").
Result<Symbol> ws_symbol(const nlohmann::json& element);
// BTC/USD as the spot WebSocket writes markets.
std::string ws_market(const Symbol& market);

// ---- refusals ----
ExchangeError refusal(std::string_view feature, std::string_view reason);
ExchangeError hedge_refusal();
// Both accounts are cross-margin: Cross is already so, Isolated refused.
Status cross_margin_only(MarginMode mode);

// ---- requests ----

// A request of either API: `params` percent-encoded, as the query of a GET,
// else as the form body.
kit::RestRequest form_request(HttpMethod method, std::string_view path, const kit::ParamList& params,
                              kit::Auth auth);
// The next nonce of `nonces`: the larger of the clock and the last nonce
// plus one, from 1 up also on a clock at or before the epoch.
std::string next_nonce(kit::MonotonicNonce& nonces, std::int64_t now_ms);
// The bytes of a digest, as the signatures take them.
std::string_view digest_bytes(const Sha256Digest& digest);

// "buy" or "sell", as both APIs write a side.
// The order a placement made. The venue documents an id in every reply to
// one; a reply without it still placed the order, which is found again by
// the client order id every order carries.
Order placed_order(const OrderRequest& r, std::string id);

// ---- candles ----

// The entry of the caller's interval text; null when neither API has it.
const Interval* find_interval(std::string_view text);
// A candle interval an API does not offer would come back as candles of
// another length: it is refused, naming `api`.
ExchangeError interval_refusal(std::string_view text, std::string_view api);

// ---- connections ----

// What every connection of an API asks for: its keep-alive text every
// kKeepaliveInterval, sent from the connection's own thread.
WsOptions connection_options(std::string_view keepalive);

// ---- the spot order forms (AddOrder, each order of AddOrderBatch, add_order) ----

// "ordertype": market, limit, stop-loss or stop-loss-limit.
std::string_view spot_type_text(OrderType type);
// The price fields under the form's keys `price` and `price2`: a stop
// order's trigger, then its limit when it has one; another order's limit.
// `as_held` writes each decimal's own text, else its normalised text.
void add_spot_prices(const OrderRequest& r, const std::string& price, const std::string& price2, bool as_held,
                     kit::ParamList& form);
// The id of a placed order: the "txid" text, or the first of a "txid" list.
// A placement answered without one was still made: the empty id (the order
// is found by its client order id). `malformed` when it is of another form.
Result<std::string> first_txid(const nlohmann::json* txid, std::string_view malformed);
// "timeinforce": nothing for GTC, "IOC"; FOK is refused.
Result<std::optional<std::string>> spot_time_in_force(const OrderRequest& r);

}  // namespace olvane::kraken
