/*
 * Reads Binance's JSON replies into raw records and turns order records into the program's own
 * Order. Constant record descriptions name each member and say whether it may be missing or null;
 * the document readers share them, and the order scan uses the same one. Document readers return
 * errors that say what failed, while the scan functions work straight on the text and answer
 * nullopt. Prices and quantities in the raw records remain text until order_from_raw or
 * algo_order_from_raw parses them, which is where bad figures and unknown names are refused. Depth
 * and kline scans skip the raw stage.
 */
#include "core/exchanges/binance/records.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/venue.hpp"
#include "core/exchanges/kit/json_reply.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane::binance {

namespace {

using json = nlohmann::json;
using kit::Presence;

constexpr auto kError = kit::record<BinanceError>("BinanceError", kit::i64("code", &BinanceError::code),
                                                  kit::text("msg", &BinanceError::msg));

constexpr auto kTickerRecord = kit::record<RawTicker>(
    "RawTicker", kit::text("lastPrice", &RawTicker::lastPrice), kit::text("bidPrice", &RawTicker::bidPrice),
    kit::text("askPrice", &RawTicker::askPrice), kit::text("volume", &RawTicker::volume),
    kit::i64("closeTime", &RawTicker::closeTime, Presence::Optional));

// One description serves spot and futures, so the members that differ are optional:
// cummulativeQuoteQty comes from spot, avgPrice from futures, and order_from_raw works with
// whichever is there. The doubled m is Binance's own spelling; correcting it would leave the
// member unread.
constexpr auto kOrderRecord = kit::record<RawOrder>(
    "RawOrder", kit::text("symbol", &RawOrder::symbol, Presence::Optional), kit::u64("orderId", &RawOrder::orderId),
    kit::text("clientOrderId", &RawOrder::clientOrderId, Presence::Optional), kit::text("side", &RawOrder::side),
    kit::text("type", &RawOrder::type), kit::text("status", &RawOrder::status),
    kit::text("origQty", &RawOrder::origQty), kit::text("executedQty", &RawOrder::executedQty),
    kit::text("cummulativeQuoteQty", &RawOrder::cummulativeQuoteQty, Presence::Optional),
    kit::text("avgPrice", &RawOrder::avgPrice, Presence::Optional), kit::text("price", &RawOrder::price),
    kit::text("stopPrice", &RawOrder::stopPrice, Presence::Optional));

// The type may arrive as orderType or type, so each is optional here and algo_order_from_raw
// insists on one of them. Nullable members cover what some stops lack, such as a limit price. The
// id of the placed order is kept as text, the form in which it goes back into a query.
constexpr auto kAlgoOrderRecord = kit::record<RawAlgoOrder>(
    "RawAlgoOrder", kit::text("symbol", &RawAlgoOrder::symbol, Presence::Optional),
    kit::u64("algoId", &RawAlgoOrder::algoId),
    kit::text("clientAlgoId", &RawAlgoOrder::clientAlgoId, Presence::Nullable),
    kit::text("orderType", &RawAlgoOrder::orderType, Presence::Optional),
    kit::text("type", &RawAlgoOrder::type, Presence::Optional), kit::text("side", &RawAlgoOrder::side),
    kit::text("algoStatus", &RawAlgoOrder::algoStatus),
    kit::text("quantity", &RawAlgoOrder::quantity, Presence::Nullable),
    kit::text("price", &RawAlgoOrder::price, Presence::Nullable),
    kit::text("triggerPrice", &RawAlgoOrder::triggerPrice, Presence::Nullable),
    kit::number_text("actualOrderId", &RawAlgoOrder::actualOrderId, Presence::Nullable));

constexpr auto kBalance =
    kit::record<RawBalance>("RawBalance", kit::text("asset", &RawBalance::asset), kit::text("free", &RawBalance::free),
                            kit::text("locked", &RawBalance::locked));

constexpr auto kAccountRecord = kit::record<RawAccount>("RawAccount", kit::list("balances", &RawAccount::balances, kBalance));

// Futures gives the last price and the best bid and ask in separate replies, so this record and
// kBookTicker together cover what RawTicker holds for spot.
constexpr auto kFuturesTicker = kit::record<RawFuturesTicker>(
    "RawFuturesTicker", kit::text("lastPrice", &RawFuturesTicker::lastPrice),
    kit::text("volume", &RawFuturesTicker::volume),
    kit::i64("closeTime", &RawFuturesTicker::closeTime, Presence::Optional));

constexpr auto kBookTicker = kit::record<RawBookTicker>(
    "RawBookTicker", kit::text("bidPrice", &RawBookTicker::bidPrice), kit::text("askPrice", &RawBookTicker::askPrice));

// There is no locked member to read; the locked amount has to be derived from these two figures.
constexpr auto kFuturesBalance = kit::record<RawFuturesBalance>(
    "RawFuturesBalance", kit::text("asset", &RawFuturesBalance::asset),
    kit::text("balance", &RawFuturesBalance::balance),
    kit::text("availableBalance", &RawFuturesBalance::availableBalance));

constexpr auto kPosition = kit::record<RawPosition>(
    "RawPosition", kit::text("symbol", &RawPosition::symbol), kit::text("positionAmt", &RawPosition::positionAmt),
    kit::text("entryPrice", &RawPosition::entryPrice), kit::text("markPrice", &RawPosition::markPrice),
    kit::text("unRealizedProfit", &RawPosition::unRealizedProfit), kit::text("leverage", &RawPosition::leverage),
    kit::text("marginType", &RawPosition::marginType));

// A level is exactly [price text, quantity text].
constexpr auto kDepthRecord = kit::record<RawDepth>(
    "RawDepth", kit::u64("lastUpdateId", &RawDepth::lastUpdateId),
    kit::custom("bids", &RawDepth::bids, kit::TextPairs<kit::RawBookLevel>{}),
    kit::custom("asks", &RawDepth::asks, kit::TextPairs<kit::RawBookLevel>{}), kit::i64("T", &RawDepth::T, Presence::Optional));

// Records read from a whole reply document carry the position of what failed.
kit::ReadContext located(const kit::Document& doc) { return kit::ReadContext{&doc, true}; }

template <class Spec>
auto from_doc(const Spec& spec, const kit::Document& doc) {
    return spec.read(doc.root(), located(doc));
}

// The counterpart of from_doc for replies whose root is an array, with each element read by the
// same description.
template <class Spec>
auto list_from_doc(const Spec& spec, const kit::Document& doc) {
    return kit::read_list(spec, doc.root(), located(doc));
}

}  // namespace

// A body that repeats a key is refused, so the error code can never depend on which of two values
// a parser happens to keep.
Result<BinanceError> read_binance_error(std::string_view body) {
    return kit::read_body(kError, body, kit::DuplicateKeys::Refuse, true);
}
Result<RawTicker> read_raw_ticker(const kit::Document& doc) { return from_doc(kTickerRecord, doc); }
Result<RawOrder> read_raw_order(const kit::Document& doc) { return from_doc(kOrderRecord, doc); }
// Takes a JSON value that is already parsed and has no document around it, so no read context is
// passed and errors carry no position. read_raw_algo_order_value does the same for stops.
Result<RawOrder> read_raw_order_value(const json& value) { return kOrderRecord.read(value); }
Result<std::vector<RawOrder>> read_raw_orders(const kit::Document& doc) { return list_from_doc(kOrderRecord, doc); }
Result<RawAccount> read_raw_account(const kit::Document& doc) { return from_doc(kAccountRecord, doc); }
Result<RawFuturesTicker> read_raw_futures_ticker(const kit::Document& doc) { return from_doc(kFuturesTicker, doc); }
Result<RawBookTicker> read_raw_book_ticker(const kit::Document& doc) { return from_doc(kBookTicker, doc); }
Result<std::vector<RawFuturesBalance>> read_raw_futures_balances(const kit::Document& doc) {
    return list_from_doc(kFuturesBalance, doc);
}
Result<std::vector<RawPosition>> read_raw_positions(const kit::Document& doc) {
    return list_from_doc(kPosition, doc);
}
Result<RawDepth> read_raw_depth(const kit::Document& doc) { return from_doc(kDepthRecord, doc); }
Result<RawAlgoOrder> read_raw_algo_order(const kit::Document& doc) { return from_doc(kAlgoOrderRecord, doc); }
Result<RawAlgoOrder> read_raw_algo_order_value(const json& value) { return kAlgoOrderRecord.read(value); }
Result<std::vector<RawAlgoOrder>> read_raw_algo_orders(const kit::Document& doc) {
    return list_from_doc(kAlgoOrderRecord, doc);
}

Result<RawTicker> read_raw_ticker(std::string_view body) {
    return kit::read_body(kTickerRecord, body, kit::DuplicateKeys::Refuse, true);
}
Result<RawOrder> read_raw_order(std::string_view body) {
    return kit::read_body(kOrderRecord, body, kit::DuplicateKeys::Refuse, true);
}

// Fills the order book in one pass over the text, without building a document or a RawDepth. The
// answer is nullopt if the text cannot be read or a required member is missing, and a partly
// filled book is then dropped.
std::optional<OrderBookSnapshot> scan_depth(std::string_view body) {
    // These values are the positions of the names in kKeys, and the switch relies on that;
    // reordering one without the other would put bids into asks.
    enum : int { kUpdateId, kBids, kAsks, kTime };
    static constexpr kit::KeyTable<4> kKeys({"lastUpdateId", "bids", "asks", "T"});
    OrderBookSnapshot book;
    kit::SeenKeys seen;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            switch (k) {
                case kUpdateId: return kit::reply_u64(in, book.last_update_id);
                case kBids: return in.reply_levels(book.bids, kit::LevelForm::TextPair);
                case kAsks: return in.reply_levels(book.asks, kit::LevelForm::TextPair);
                // The remaining key is the time T. It is optional and so not among the members
                // demanded below; without it the timestamp keeps its initial value.
                default: return kit::reply_i64(in, book.timestamp);
            }
        });
    });
    if (!read || !kit::has_all(seen, {kUpdateId, kBids, kAsks})) return std::nullopt;
    return book;
}

std::optional<std::vector<RawOrder>> scan_raw_orders(std::string_view body) {
    return kit::scan_record_list(kOrderRecord, body);
}

// Reads rows of mixed types directly into candles. One unreadable row makes the whole scan answer
// nullopt, so a gap in the series cannot go unnoticed.
std::optional<std::vector<Candle>> scan_klines(std::string_view body) {
    std::vector<Candle> candles;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return in.array([&] {
            // The open time a JSON integer, then five texts; the rest passed over.
            std::int64_t time = 0;
            // These are views, not copies, so each row is made into a candle before the scan moves
            // on to the next.
            std::array<std::string_view, 5> figures;
            std::size_t count = 0;
            const bool row = kit::reply_row(in, count, [&](std::size_t i) {
                if (i == 0) return kit::reply_i64(in, time);
                // Positions 1 to 5 land in figures 0 to 4: open, high, low, close and volume.
                // Position 6 and later are skipped.
                if (i <= figures.size()) return in.plain_string(figures[i - 1]);
                return in.skip_unique_value();
            });
            // Six is the time plus the five texts. A shorter row would leave some of the figures
            // empty, while a longer one is fine.
            if (!row || count < 6) return false;
            const Result<Candle> candle = kit::candle_from_texts(time, figures);
            if (!candle) return false;
            candles.push_back(candle.value());
            return true;
        });
    });
    if (!read) return std::nullopt;
    return candles;
}

// Several venue states share one of ours, but a text not listed is an error, because a guessed
// status could make a live order look finished or the reverse.
Result<OrderStatus> order_status(std::string_view text) {
    // PENDING_NEW: an order of a spot order list that waits for the list's
    // working order to fill; it rests, untriggered, like a new one.
    if (text == "NEW" || text == "PENDING_NEW") return OrderStatus::New;
    if (text == "PARTIALLY_FILLED") return OrderStatus::PartiallyFilled;
    if (text == "FILLED") return OrderStatus::Filled;
    // PENDING_CANCEL is reported as already cancelled.
    if (text == "CANCELED" || text == "PENDING_CANCEL") return OrderStatus::Canceled;
    if (text == "REJECTED") return OrderStatus::Rejected;
    if (text == "EXPIRED" || text == "EXPIRED_IN_MATCH") return OrderStatus::Expired;
    return ExchangeError::deserialization("unknown status " + std::string(text));
}

// The market kind matters because the same word can differ: TAKE_PROFIT is a stop-limit on futures
// and a stop-market on spot. Names of the other market are not accepted, so STOP_MARKET on spot is
// an unknown type.
Result<OrderType> order_type_from_text(std::string_view text, bool futures) {
    if (text == "MARKET") return OrderType::Market;
    if (text == "LIMIT" || text == "LIMIT_MAKER") return OrderType::Limit;
    if (futures) {
        // USD-M futures' triggered kinds: "STOP" and "TAKE_PROFIT" carry a
        // limit price; a trailing stop fires a market order, the nearest kind.
        if (text == "STOP" || text == "TAKE_PROFIT") return OrderType::StopLimit;
        if (text == "STOP_MARKET" || text == "TAKE_PROFIT_MARKET" || text == "TRAILING_STOP_MARKET")
            return OrderType::StopMarket;
        // The venue's forced close of a position is a market order.
        if (text == "LIQUIDATION") return OrderType::Market;
    } else {
        if (text == "STOP_LOSS" || text == "TAKE_PROFIT") return OrderType::StopMarket;
        if (text == "STOP_LOSS_LIMIT" || text == "TAKE_PROFIT_LIMIT") return OrderType::StopLimit;
    }
    return ExchangeError::deserialization("unknown order type " + std::string(text));
}

// Parses the figures and settles the average price. A positive avgPrice is taken as it is;
// otherwise the average is the quote amount over the filled quantity, so 201 quoted for 2 filled
// gives 100.5. An order with no fill and no positive avgPrice has no average.
Result<Order> order_from_raw(const Symbol& symbol, const RawOrder& raw, bool futures) {
    OLV_TRY(Decimal filled, kit::parse_quantity(raw.executedQty, "executedQty"));
    // Spot writes no avgPrice: an absent or empty one is none given; one
    // that is there must read.
    OLV_TRY(Decimal avg, kit::parse_optional_decimal(raw.avgPrice, "avgPrice"));

    std::optional<Decimal> average;
    // A zero avgPrice counts as not given, like an absent one, and falls through to the quotient.
    if (avg.is_positive()) {
        average = avg;
    } else if (filled.is_positive() && !raw.cummulativeQuoteQty.empty()) {
        OLV_TRY(Decimal quote, kit::parse_quantity(raw.cummulativeQuoteQty, "cummulativeQuoteQty"));
        // The filled quantity is positive here, so this is no division by zero; what can still
        // fail is a quotient that does not fit the decimal type.
        const auto quotient = quote.checked_div(filled);
        if (!quotient)
            return ExchangeError::deserialization("average price of " + raw.cummulativeQuoteQty + " / " +
                                                  raw.executedQty + " is out of range");
        average = *quotient;
    }

    OLV_TRY(Decimal price, kit::parse_decimal(raw.price));
    OLV_TRY(Decimal stop, kit::parse_optional_decimal(raw.stopPrice, "stopPrice"));

    Order order;
    order.id = std::to_string(raw.orderId);
    if (!raw.clientOrderId.empty()) order.client_order_id = raw.clientOrderId;
    OLV_TRY(order.side, binance::kSides.read(raw.side));
    OLV_TRY(order.order_type, order_type_from_text(raw.type, futures));
    OLV_TRY(order.status, order_status(raw.status));
    OLV_TRY(order.quantity, kit::parse_quantity(raw.origQty, "origQty"));
    order.symbol = symbol;
    order.filled_quantity = filled;
    // The venue writes a zero price for an order that has none, such as a market order. Passing
    // that on as a price of zero would mislead, so it becomes no value, and the stop price is
    // treated alike.
    order.price = kit::positive_or_none(price);
    order.average_price = average;
    order.stop_price = kit::positive_or_none(stop);
    return order;
}

Result<Order> order_reply(const kit::Document& doc, const Symbol& symbol, bool futures) {
    OLV_TRY(RawOrder raw, read_raw_order(doc));
    return order_from_raw(symbol, raw, futures);
}

// Translates a stop's state, using the executed amount where the caller knows it. With quantity 5
// and 2 executed, FINISHED gives Canceled and TRIGGERED goes to kit::open_status; with 5 executed
// both give Filled.
Result<OrderStatus> algo_status(std::string_view text, const Decimal& quantity,
                                const std::optional<Decimal>& executed) {
    if (text == "NEW" || text == "TRIGGERING") return OrderStatus::New;
    if (text == "CANCELED") return OrderStatus::Canceled;
    if (text == "REJECTED") return OrderStatus::Rejected;
    if (text == "EXPIRED") return OrderStatus::Expired;
    const bool triggered = text == "TRIGGERED";
    if (!triggered && text != "FINISHED") return ExchangeError::deserialization("unknown algo status " + std::string(text));
    // Without an executed amount the text alone decides: TRIGGERED is still open and FINISHED is
    // taken as filled. query_algo looks up the placed order to get a firmer answer.
    if (!executed) return triggered ? OrderStatus::New : OrderStatus::Filled;
    // A close-all order has no quantity of its own: any fill is the whole.
    const bool whole = executed->is_positive() && (quantity.is_zero() || *executed >= quantity);
    if (whole) return OrderStatus::Filled;
    if (triggered) return kit::open_status(*executed);
    return OrderStatus::Canceled;  // it ended short of its quantity
}

// Builds an Order from a stop's record. The id stays the algo id even when the placed order is
// passed in, so the caller can go on using the id it knows. The placed pointer may be null and is
// read only during the call.
Result<Order> algo_order_from_raw(const Symbol& symbol, const RawAlgoOrder& raw, const Order* placed) {
    const std::string& type = raw.orderType.empty() ? raw.type : raw.orderType;
    if (type.empty()) return ExchangeError::deserialization("missing field `orderType`");
    Order order;
    order.id = std::to_string(raw.algoId);
    if (!raw.clientAlgoId.empty()) order.client_order_id = raw.clientAlgoId;
    order.symbol = symbol;
    OLV_TRY(order.side, binance::kSides.read(raw.side));
    OLV_TRY(order.order_type, order_type_from_text(type, /*futures=*/true));
    // A missing quantity is allowed and reads as zero, which is how a close-all order shows up in
    // the code below.
    OLV_TRY(order.quantity, kit::parse_optional_quantity(raw.quantity, "quantity"));
    OLV_TRY(Decimal price, kit::parse_optional_decimal(raw.price, "price"));
    order.price = kit::positive_or_none(price);
    OLV_TRY(Decimal trigger, kit::parse_optional_decimal(raw.triggerPrice, "triggerPrice"));
    order.stop_price = kit::positive_or_none(trigger);
    // The placed order knows the real outcome, so its status and fills replace whatever algoStatus
    // says. Price and trigger stay those of the stop.
    if (placed != nullptr) {
        order.status = placed->status;
        order.filled_quantity = placed->filled_quantity;
        order.average_price = placed->average_price;
        // A close-all order takes its size from the order it placed, so that the filled quantity
        // has a total to be measured against.
        if (order.quantity.is_zero()) order.quantity = placed->quantity;
        return order;
    }
    // With no placed order to go by, the filled quantity and average price are left unset, even
    // where FINISHED is read as Filled.
    OLV_TRY(order.status, algo_status(raw.algoStatus, order.quantity, std::nullopt));
    return order;
}

}  // namespace olvane::binance
