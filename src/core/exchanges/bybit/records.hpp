// Bybit REST reply records, their field tables and the conversions into the
// core's records. Records keep the venue's texts; prices and quantities
// become decimals only in the conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"

namespace olvane::bybit {

struct Envelope {
    std::int64_t retCode = 0;
    std::string retMsg;
    bool has_result = false;
};

struct RawTicker {
    std::string lastPrice, bid1Price, ask1Price, volume24h;
};
struct TickerList {
    std::vector<RawTicker> list;
};

struct KlineList {
    std::vector<std::vector<std::string>> list;
};

struct RawDepth {
    std::uint64_t u = 0;
    std::int64_t ts = 0;
    std::vector<kit::RawBookLevel> b, a;
};

struct CreateResult {
    std::string orderId, orderLinkId;
};

struct RawOrder {
    std::string symbol, orderId, orderLinkId, side, orderType, orderStatus, qty, cumExecQty, price, avgPrice;
    std::string stopOrderType, triggerPrice;
    // A spot market order's unit of "qty": "baseCoin" or "quoteCoin".
    std::string marketUnit;
};
struct OrderList {
    std::vector<RawOrder> list;
    std::string nextPageCursor;
};

struct CoinBalance {
    std::string coin, availableToWithdraw, locked, walletBalance;
    // Margin held by positions and orders (isolated margin; empty in
    // portfolio margin), trial funds, and the coin's equity and its value in
    // USD (the venue's own price of the coin).
    std::string totalPositionIM, totalOrderIM, bonus, equity, usdValue;
};
struct WalletAccount {
    // The whole account's available balance and the initial margin its
    // positions and orders hold, in USD (cross and portfolio margin; empty in
    // isolated margin).
    std::string totalAvailableBalance, totalInitialMargin;
    std::vector<CoinBalance> coin;
};
struct WalletBalance {
    std::vector<WalletAccount> list;
};

// The position's own margin mode is no longer kept ("tradeMode" is always 0):
// the account's is.
struct RawPosition {
    std::string symbol, side, size, avgPrice, markPrice, leverage, unrealisedPnl;
};
struct PositionList {
    std::vector<RawPosition> list;
    std::string nextPageCursor;
};

struct AccountInfo {
    std::string marginMode;
};

// ---- readers ----

// The envelope of a whole reply body (a key given twice is refused).
Result<Envelope> read_envelope(const kit::Document& doc);
// The envelope's "result" (null when absent) and "retExtInfo"'s "list"
// (null when absent).
const nlohmann::json& result_of(const kit::Document& doc);
const nlohmann::json& ext_list_of(const kit::Document& doc);
// The envelope's "time", when the venue answered, in milliseconds; 0 when it
// has none (absent or null). A time of another form fails.
Result<std::int64_t> reply_time(const kit::Document& doc);

Result<TickerList> read_ticker_list(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<KlineList> read_kline_list(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<RawDepth> read_depth(const nlohmann::json& v, const kit::ReadContext& ctx);

// The book and candle replies read from their bytes (kit/json_reply.hpp):
// an envelope of retCode 0 only; none where the scanner declines. The
// candles as the venue lists them, newest first.
std::optional<OrderBookSnapshot> scan_depth_reply(std::string_view body);
std::optional<std::vector<Candle>> scan_kline_reply(std::string_view body);
// An order page under a retCode-0 envelope (the document: read_order_list).
std::optional<OrderList> scan_order_list_reply(std::string_view body);
// The same replies read from the checked document.
Result<OrderBookSnapshot> depth_from_document(const kit::Document& reply);
Result<std::vector<Candle>> klines_from_document(const kit::Document& reply);
Result<CreateResult> read_create_result(const nlohmann::json& v, const kit::ReadContext& ctx = {});
// BatchCreateResult: its "list", elements left for the caller to read one by one.
Result<nlohmann::json> read_batch_list(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<RawOrder> read_order(const nlohmann::json& v, const kit::ReadContext& ctx = {});
Result<OrderList> read_order_list(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<WalletAccount> read_wallet_account(const nlohmann::json& v, const kit::ReadContext& ctx = {});
Result<WalletBalance> read_wallet_balance(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<PositionList> read_position_list(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<AccountInfo> read_account_info(const nlohmann::json& v, const kit::ReadContext& ctx);

// ---- conversions ----

// BTC/USDT -> "BTCUSDT".
std::string market_id(const Symbol& market);
// "BTCUSDT" -> BTC/USDT by quote suffix; an id without one keeps the whole
// id (upper-cased) as base and an empty quote.
Symbol split_market_id(std::string_view id);

// The order's kind: "Market" or "Limit" as written (a type the model lacks
// is Limit when the order carries a price, else Market); a conditional order
// (`conditional`: listed among the conditional orders; or a stopOrderType,
// or a trigger price) is the stop kind of the order it places.
Result<OrderType> order_kind(const RawOrder& raw, bool conditional);
Result<OrderStatus> parse_status(std::string_view text);
// A price that is absent (empty or "null") or zero is none; a text that does
// not read, or a negative price, fails, naming `field`.
Result<std::optional<Decimal>> positive_decimal(std::string_view text, std::string_view field);

// `market` is the order's market (the record's own symbol is not read);
// `conditional` as order_kind takes it. A market order sized in the quote
// coin reads as the base it has traded (kit::read_quote_sized).
Result<Order> order_from_raw(const Symbol& market, const RawOrder& raw, bool conditional = false);
// The order just placed: the request's terms, New; its id from the reply,
// its client order id from the reply or, when the reply leaves it out, the
// one sent.
Order placed_order(const OrderRequest& request, const CreateResult& created);
// One Balance per coin, none dropped; an amount that does not read, or a
// quantity that is negative, fails the whole list.
//
// A unified account states no amount free of each coin (its
// availableToWithdraw is no longer kept up): free is what the coin's wallet
// balance keeps beyond what spot orders lock, what positions and orders hold
// as margin (totalPositionIM, totalOrderIM) and trial funds (bonus). Where
// the account's margin is shared (cross and portfolio margin: the account
// states its available balance, totalAvailableBalance in USD) and holds
// something (totalInitialMargin not zero), free is at most that available
// balance in the coin, at the coin's own value (usdValue / equity): exact for
// USDT and USDC, and for other coins below their true figure by the venue's
// collateral haircut, never above it. Never below zero. An account that
// gives no wallet balance keeps the venue's availableToWithdraw.
Result<std::vector<Balance>> balances_of(const WalletAccount& account);
// None for a flat entry (size zero). Its margin mode is the account's, which
// the record does not hold: Cross until the caller sets it.
Result<std::optional<Position>> position_from_raw(const RawPosition& raw);
// The account's "marginMode": ISOLATED_MARGIN is Isolated; REGULAR_MARGIN and
// PORTFOLIO_MARGIN share the account's margin across positions, Cross. Any
// other text is Deserialization "unknown margin mode ...".
Result<MarginMode> account_margin_mode(std::string_view text);
// What the venue gives for refusing a margin switch: its result's "reasons"
// ([{"reasonCode","reasonMsg"}]) as "message (code)", joined by "; "; empty
// when it lists none.
std::string refusal_reasons(const nlohmann::json& result);

}  // namespace olvane::bybit
