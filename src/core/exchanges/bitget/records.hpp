// Bitget reply records, their field tables and the conversions into the
// core's records. Records keep the venue's texts as they came; prices and
// quantities become decimals only in the conversions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::bitget {

struct RawTicker {
    std::string lastPr, bidPr, askPr, baseVolume, ts;
};

struct RawDepth {
    std::vector<BookLevel> bids, asks;
    std::string ts;
};

// One order, from REST replies and the private orders channel. "symbol" and
// "instId", "status" and "state" name one field each: a record with both is
// refused.
struct RawOrder {
    std::optional<std::string> symbol, instId;
    std::string orderId, clientOid, side, orderType;
    std::optional<std::string> status, state;
    std::string size, baseVolume, price, priceAvg;
    // The spot unfilled-orders listing's average fill price (its "priceAvg"
    // is the order's price there).
    std::string basePrice;
    // The stream's cumulative fill; its "baseVolume" is the last fill alone.
    std::optional<std::string> accBaseVolume;
    // Futures: what the order does to a position ("open", "close",
    // "buy_single", "reduce_close_long", ...) and which position ("long",
    // "short", "net").
    std::string tradeSide, posSide;

    const std::string& symbol_text() const;
};

// A plan (trigger) order: a stop order resting in the venue's plan book
// until its trigger price is met. Spot writes its state "status" and its
// limit price "executePrice"; futures write "planStatus" and "price"; the
// private plan channel "status" and either price.
struct RawPlanOrder {
    std::optional<std::string> symbol, instId;
    std::string orderId, clientOid, side, orderType;
    std::optional<std::string> status, planStatus;
    std::string size, price, executePrice, triggerPrice, tradeSide, posSide;

    const std::string& symbol_text() const;
};

// One page of a listing served newest first, 100 orders a page at most,
// older ones asked for with "idLessThan": its rows, and the cursor of the
// next page when there is one.
template <class Row>
struct Page {
    std::vector<Row> rows;
    std::optional<std::string> next;  // the next page's "idLessThan"
};
inline constexpr std::size_t kPageLimit = 100;

struct PlaceResult {
    std::string orderId, clientOid;
};

struct BatchEntry {
    std::string orderId, clientOid, errorMsg, errorCode;
};

struct BatchResult {
    std::vector<BatchEntry> successList, failureList;
};

struct RawPosition {
    std::string symbol, holdSide, total, openPriceAvg, markPrice, leverage, unrealizedPL, marginMode;
};

// ---- readers of a value inside a reply (a document's node keeps the exact
// text of its numbers) ----

Result<std::vector<RawTicker>> read_tickers(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<RawDepth> read_depth(const nlohmann::json& v, const kit::ReadContext& ctx);

// The book and candle replies read from their bytes (kit/json_reply.hpp):
// an envelope of the success code only; none where the scanner declines.
std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body);
std::optional<std::vector<Candle>> scan_candle_reply(std::string_view body);
// The same from the envelope's "data" (`reply` the checked document).
Result<OrderBookSnapshot> book_from_data(const nlohmann::json& data, const kit::Document& reply);
Result<std::vector<Candle>> candles_from_data(const nlohmann::json& data);
Result<RawOrder> read_order(const nlohmann::json& v, const kit::ReadContext& ctx = {});
// A JSON list of orders.
Result<std::vector<RawOrder>> read_orders(const nlohmann::json& v, const kit::ReadContext& ctx = {});
Result<RawPlanOrder> read_plan_order(const nlohmann::json& v, const kit::ReadContext& ctx = {});
// The pages of the open-order listings: spot plain orders (a bare list whose
// last order's id is the next cursor), futures plain and plan orders
// ({"entrustedList","endId"}) and spot plan orders ({"nextFlag",
// "idLessThan","orderList"}).
Result<Page<RawOrder>> read_spot_orders_page(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<Page<RawOrder>> read_mix_orders_page(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<Page<RawPlanOrder>> read_spot_plan_page(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<Page<RawPlanOrder>> read_mix_plan_page(const nlohmann::json& v, const kit::ReadContext& ctx);
// The plain order pages read from their bytes under a success envelope;
// none where the scanner declines, and for an order whose aliases clash
// ("symbol" and "instId", "status" and "state", or no status at all), which
// the document reader refuses in its words.
std::optional<Page<RawOrder>> scan_spot_orders_page(std::string_view body);
std::optional<Page<RawOrder>> scan_mix_orders_page(std::string_view body);
// The plan order pages (futures, spot) the same way.
std::optional<Page<RawPlanOrder>> scan_mix_plan_page(std::string_view body);
std::optional<Page<RawPlanOrder>> scan_spot_plan_page(std::string_view body);
Result<PlaceResult> read_place_result(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<BatchResult> read_batch_result(const nlohmann::json& v, const kit::ReadContext& ctx);
// Spot assets ("coin", "available", "frozen") or futures accounts
// ("marginCoin", "available", "locked").
Result<std::vector<kit::RawBalance>> read_spot_assets(const nlohmann::json& v, const kit::ReadContext& ctx);
Result<std::vector<kit::RawBalance>> read_mix_accounts(const nlohmann::json& v, const kit::ReadContext& ctx);
// One row of the private account channel: a spot row names its asset
// "coin", a futures row "marginCoin".
Result<kit::RawBalance> read_stream_asset(const nlohmann::json& v);
Result<std::vector<RawPosition>> read_positions(const nlohmann::json& v, const kit::ReadContext& ctx);

// ---- conversions ----

// A page of an order listing taken (BitgetClient::follow_order_listing):
// every row converted with `convert` (the symbol: `market` when the listing
// names one, else the row's own) onto `out`; the next page's cursor given.
template <class Row, class Convert>
Result<std::optional<std::string>> take_page(Page<Row>& page, const Convert& convert,
                                             const std::optional<Symbol>& market, std::vector<Order>& out) {
    for (const Row& row : page.rows) {
        OLV_TRY(Order order, convert(row, market ? *market : split_market_id(row.symbol_text())));
        out.push_back(std::move(order));
    }
    return std::move(page.next);
}

// A price the venue writes as empty, "null" or zero when there is none: none.
// A text that does not read, or a negative price, fails, naming `field`.
Result<std::optional<Decimal>> opt_price(std::string_view text, std::string_view field);

// The trade's side of an order record from its "side", "tradeSide" and
// "posSide". A hedge-mode close names the position's side ("buy" + "close"
// sells a long): the trade is the other.
Result<Side> trade_side(std::string_view side, std::string_view trade_side, std::string_view pos_side);
Result<OrderStatus> order_status(std::string_view text);
// Where an order record was read: the endpoints word its figures their own way.
enum class OrderFrom {
    Futures,       // futures detail, listing and stream
    Spot,          // spot detail and stream: "priceAvg" is the average fill price
    SpotUnfilled,  // spot unfilled orders: "priceAvg" is the order's price, "basePrice" the average fill price
};
// A spot market buy is sized in the quote currency: it reads as the base it
// has bought (kit::read_quote_sized).
Result<Order> order_from_raw(const RawOrder& raw, Symbol symbol, OrderFrom from);
// A plan order's state: waiting ("live", "executing") is New, fired
// ("executed": the order it placed is one of its own) Filled, one that could
// not place its order Rejected.
Result<OrderStatus> plan_status(std::string_view text);
// A plan order as a stop order: StopLimit for "limit", StopMarket for
// "market", no fill of its own.
Result<Order> plan_order_from_raw(const RawPlanOrder& raw, Symbol symbol);
Result<Ticker> ticker_from_raw(const RawTicker& raw, const Symbol& market);
// One candle row: [time, open, high, low, close, volume, ...], all texts.
Result<Candle> kline_row(const nlohmann::json& row);
// A row whose size is zero gives none (no position is held).
Result<std::optional<Position>> position_from_raw(const RawPosition& raw);

}  // namespace olvane::bitget
