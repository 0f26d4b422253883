// Helpers shared by the Kraken client's source files: market and asset forms
// and the order translation's refusals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/venue.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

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

// ---- the spot order forms (AddOrder and each order of AddOrderBatch) ----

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
