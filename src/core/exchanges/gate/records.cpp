/*
 * Turns the venue's JSON replies into typed raw records, and those into the exchange-neutral
 * orders, books, candles and positions. Constant specs map JSON members to raw fields; the readers
 * apply a spec to a parsed document, and the converters then work out status, side, quantities and
 * prices. Order listings, books and candles also have a scanning path that works on the body text
 * and gives no value, without a reason, when it cannot read it, while the document path returns
 * either the result or an error that says why. The two paths must accept the same members and
 * build the same values. Nothing here keeps state between calls, so the functions may be called in
 * any order.
 */
#include "core/exchanges/gate/records.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/json_reply.hpp"
#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane::gate {

namespace {

using json = nlohmann::json;
using kit::Presence;
// Marks members a reply may leave out. For text fields the converters test for an empty string to
// tell that the member was not there.
constexpr Presence kOpt = Presence::Optional;

// Both members are optional so that an ordinary reply object still reads as a GateError with an
// empty label. The test in read_gate_error depends on that to tell an error from other objects.
constexpr auto kError = kit::record<GateError>("GateError", kit::text("label", &GateError::label, kOpt),
                                               kit::text("message", &GateError::message, kOpt));

// The fields every spot order record shares; the stream's rows add two and
// carry no status.
#define GATE_SPOT_ORDER_FIELDS(status_presence)                                                              \
    kit::text("id", &RawOrder::id), kit::text("text", &RawOrder::text, kOpt), kit::text("side", &RawOrder::side), \
        kit::text("type", &RawOrder::type), kit::text("status", &RawOrder::status, status_presence),            \
        kit::text("amount", &RawOrder::amount), kit::text("filled_amount", &RawOrder::filled_amount, kOpt),     \
        kit::text("left", &RawOrder::left, kOpt), kit::text("price", &RawOrder::price, kOpt),                   \
        kit::text("avg_deal_price", &RawOrder::avg_deal_price, kOpt),                                        \
        kit::text("filled_total", &RawOrder::filled_total, kOpt)

// A REST order has to carry its status, since order_from_raw derives the order's status from it
// and spot_status refuses an empty text.
constexpr auto kOrder = kit::record<RawOrder>("RawOrder", GATE_SPOT_ORDER_FIELDS(Presence::Required));
// Stream rows fill the same RawOrder but may lack a status. Such a row cannot go through
// order_from_raw until its status has been filled in, for instance from "event" and "finish_as".
constexpr auto kStreamOrder =
    kit::record<RawOrder>("RawOrder", GATE_SPOT_ORDER_FIELDS(kOpt), kit::text("event", &RawOrder::event, kOpt),
                          kit::text("finish_as", &RawOrder::finish_as, kOpt));
#undef GATE_SPOT_ORDER_FIELDS

// The size is signed: its sign is the side and its magnitude the number of contracts. "finish_as"
// is looked at only once the status is "finished", where it separates a fill from a cancellation.
constexpr auto kFuturesOrder = kit::record<RawFuturesOrder>(
    "RawFuturesOrder", kit::i64("id", &RawFuturesOrder::id), kit::i64("size", &RawFuturesOrder::size),
    kit::i64("left", &RawFuturesOrder::left, kOpt), kit::text("price", &RawFuturesOrder::price, kOpt),
    kit::text("fill_price", &RawFuturesOrder::fill_price, kOpt), kit::text("status", &RawFuturesOrder::status),
    kit::text("finish_as", &RawFuturesOrder::finish_as, kOpt), kit::text("text", &RawFuturesOrder::text, kOpt));

// Side and amount are required because price_order_from_raw cannot build an order without them. A
// missing type is tolerated, as whatever is not "market" reads as a limit.
constexpr auto kPricePut = kit::record<RawPricePut>(
    "RawPricePut", kit::text("type", &RawPricePut::type, kOpt), kit::text("side", &RawPricePut::side),
    kit::text("price", &RawPricePut::price, kOpt), kit::text("amount", &RawPricePut::amount));
// Shared by the spot and the futures price-triggered orders, so a change here touches both
// listings.
constexpr auto kPriceTrigger =
    kit::record<RawPriceTrigger>("RawPriceTrigger", kit::number_text("price", &RawPriceTrigger::price, kOpt));
constexpr auto kPriceOrder = kit::record<RawPriceOrder>(
    "RawPriceOrder", kit::number_text("id", &RawPriceOrder::id), kit::text("market", &RawPriceOrder::market, kOpt),
    kit::text("status", &RawPriceOrder::status), kit::nested("put", &RawPriceOrder::put, kPricePut),
    kit::nested("trigger", &RawPriceOrder::trigger, kPriceTrigger, kOpt));

// The size is required even for the close of a whole position, where it is 0; "auto_size" then
// tells the side that the sign of the size otherwise gives.
constexpr auto kFuturesPriceInitial = kit::record<RawFuturesPriceInitial>(
    "RawFuturesPriceInitial", kit::text("contract", &RawFuturesPriceInitial::contract),
    kit::i64("size", &RawFuturesPriceInitial::size), kit::text("price", &RawFuturesPriceInitial::price, kOpt),
    kit::text("auto_size", &RawFuturesPriceInitial::auto_size, kOpt));
// The id is kept as text here, while a plain futures order has an integer id that its converter
// turns into text. "order_type" matters only when the initial size is 0, and "trade_id" only when
// a finished order has no "finish_as".
constexpr auto kFuturesPriceOrder = kit::record<RawFuturesPriceOrder>(
    "RawFuturesPriceOrder", kit::number_text("id", &RawFuturesPriceOrder::id),
    kit::nested("initial", &RawFuturesPriceOrder::initial, kFuturesPriceInitial),
    kit::nested("trigger", &RawFuturesPriceOrder::trigger, kPriceTrigger, kOpt),
    kit::text("status", &RawFuturesPriceOrder::status),
    kit::text("finish_as", &RawFuturesPriceOrder::finish_as, kOpt),
    kit::text("order_type", &RawFuturesPriceOrder::order_type, kOpt),
    kit::number_text("trade_id", &RawFuturesPriceOrder::trade_id, kOpt));

constexpr auto kTicker = kit::record<RawTicker>(
    "RawTicker", kit::text("last", &RawTicker::last), kit::text("highest_bid", &RawTicker::highest_bid),
    kit::text("lowest_ask", &RawTicker::lowest_ask), kit::text("base_volume", &RawTicker::base_volume));

constexpr auto kFuturesTicker =
    kit::record<RawFuturesTicker>("RawFuturesTicker", kit::text("last", &RawFuturesTicker::last),
                                  kit::text("volume_24h_base", &RawFuturesTicker::volume_24h_base, kOpt));

// A spot level is exactly [price text, amount text].
constexpr auto kDepth = kit::record<RawDepth>(
    "RawDepth", kit::u64("id", &RawDepth::id, kOpt), kit::u64("update", &RawDepth::update, kOpt),
    kit::custom("bids", &RawDepth::bids, kit::TextPairs<kit::RawBookLevel>{}),
    kit::custom("asks", &RawDepth::asks, kit::TextPairs<kit::RawBookLevel>{}));

// A futures level is an object with named members, unlike the spot pair of texts, so the two books
// need separate specs and separate scanners.
constexpr auto kFuturesLevel = kit::record<RawFuturesLevel>(
    "RawFuturesLevel", kit::text("p", &RawFuturesLevel::p), kit::i64("s", &RawFuturesLevel::s));
constexpr auto kFuturesDepth = kit::record<RawFuturesDepth>(
    "RawFuturesDepth", kit::u64("id", &RawFuturesDepth::id, kOpt),
    kit::list("bids", &RawFuturesDepth::bids, kFuturesLevel), kit::list("asks", &RawFuturesDepth::asks, kFuturesLevel));

// Prices come as text and are parsed later by float_field, but the volume is read as a number
// straight away. It is optional, and scan_futures_candle_reply must go on treating it so.
constexpr auto kFuturesCandle = kit::record<RawFuturesCandle>(
    "RawFuturesCandle", kit::i64("t", &RawFuturesCandle::t), kit::text("o", &RawFuturesCandle::o),
    kit::text("h", &RawFuturesCandle::h), kit::text("l", &RawFuturesCandle::l), kit::text("c", &RawFuturesCandle::c),
    kit::f64("v", &RawFuturesCandle::v, kOpt));

constexpr auto kAccount = kit::record<RawAccount>("RawAccount", kit::text("currency", &RawAccount::currency),
                                                  kit::text("available", &RawAccount::available, kOpt),
                                                  kit::text("locked", &RawAccount::locked, kOpt));

// Amounts may be missing, which is why balances() reads them with the optional parse before it
// takes available from total to get the locked part.
constexpr auto kFuturesAccount = kit::record<RawFuturesAccount>(
    "RawFuturesAccount", kit::text("currency", &RawFuturesAccount::currency, kOpt),
    kit::text("total", &RawFuturesAccount::total, kOpt), kit::text("available", &RawFuturesAccount::available, kOpt));

// "leverage" and "cross_leverage_limit" are alternatives: position_from_raw uses the second when
// the first is empty or "0".
constexpr auto kPosition = kit::record<RawFuturesPosition>(
    "RawFuturesPosition", kit::text("contract", &RawFuturesPosition::contract),
    kit::i64("size", &RawFuturesPosition::size), kit::text("leverage", &RawFuturesPosition::leverage, kOpt),
    kit::text("cross_leverage_limit", &RawFuturesPosition::cross_leverage_limit, kOpt),
    kit::text("entry_price", &RawFuturesPosition::entry_price, kOpt),
    kit::text("mark_price", &RawFuturesPosition::mark_price, kOpt),
    kit::text("unrealised_pnl", &RawFuturesPosition::unrealised_pnl, kOpt));

// The context holds a pointer to the document and not a copy, so the document must outlive the
// read.
kit::ReadContext in(const kit::Document& doc) { return kit::ReadContext{&doc}; }

// The return type follows from the spec, which lets one template serve the lists of orders,
// tickers, candles, accounts and positions.
template <class Spec>
auto list_of(const Spec& spec, const kit::Document& doc) {
    return kit::read_list(spec, doc.root(), in(doc));
}

// Puts the prefix in front of the parser's own error text. No separator is added, so the prefix
// has to end with its own colon and space, as kPrefix in futures_candle_from_raw does.
Result<double> float_field(std::string_view text, std::string_view prefix) {
    Result<double> v = kit::parse_f64_text(text);
    if (!v) return ExchangeError::deserialization(std::string(prefix) + v.error().text());
    return v;
}

// "open" splits by what has been filled; the texts are compared exactly.
Result<OrderStatus> spot_status(std::string_view status, const Decimal& filled) {
    if (status == "open") return kit::open_status(filled);
    if (status == "closed") return OrderStatus::Filled;
    // Only the spelling with two l's is taken here; price_order_status accepts both.
    if (status == "cancelled") return OrderStatus::Canceled;
    return ExchangeError::deserialization("unknown status " + std::string(status));
}

// The base a market buy has bought: "filled_amount" where the record has it,
// else the quote it spent ("filled_total") at its average price. Its "left"
// is quote too, so no difference with it tells the base.
Result<Decimal> market_buy_filled(const RawOrder& raw) {
    // The venue's own base figure is preferred over the quotient below, as it needs no average
    // price and no division.
    if (!raw.filled_amount.empty()) return kit::parse_optional_quantity(raw.filled_amount, "filled_amount");
    if (raw.filled_total.empty()) {
        // Without either figure a fill that "left" shows cannot be told in the base.
        OLV_TRY(Decimal amount, kit::parse_optional_quantity(raw.amount, "amount"));
        OLV_TRY(Decimal left, kit::parse_optional_quantity(raw.left, "left"));
        // Both figures are in the quote, so they can show that something was bought but not how
        // much base. Amount 100 with left 100, or with no left at all, is zero filled; amount 100
        // with left 40 means 60 was spent, which has no base figure and ends in the error.
        if (raw.left.empty() || !(left < amount)) return Decimal();
        return ExchangeError::deserialization("market buy " + quoted(raw.id) + " shows a fill (" + quoted(raw.amount) +
                                              " less " + quoted(raw.left) +
                                              " left) but no filled_amount or filled_total to tell its base");
    }
    OLV_TRY(Decimal spent, kit::parse_optional_quantity(raw.filled_total, "filled_total"));
    // Must come before the average price is checked: an order that has spent nothing may have no
    // average price yet, and would otherwise be refused below.
    if (spent.is_zero()) return spent;
    OLV_TRY(Decimal average, kit::parse_optional_decimal(raw.avg_deal_price, "avg_deal_price"));
    if (!average.is_positive())
        return ExchangeError::deserialization("market buy " + quoted(raw.id) + " spent " + quoted(raw.filled_total) +
                                              " at no average price to tell its base by");
    // Spending 100 at an average price of 50 has bought 2 of the base.
    return kit::checked_quotient(spent, average, "base bought by market buy " + quoted(raw.id));
}

}  // namespace

// Gives no value when the body is not JSON, repeats a key, is not an object, or has no label. A
// caller thus learns only that the body is no labelled venue error; the message may still be empty
// when a value is returned.
std::optional<GateError> read_gate_error(std::string_view body) {
    Result<kit::Document> doc = kit::parse_document(body, kit::DuplicateKeys::Refuse);
    if (!doc || !doc.value().root().is_object()) return std::nullopt;
    Result<GateError> error = kError.read(doc.value().root(), in(doc.value()));
    if (!error || error.value().label.empty()) return std::nullopt;
    return std::move(error).value();
}

// These readers take the caller's context because the value may be one element inside a larger
// document.
Result<RawOrder> read_order(const json& value, const kit::ReadContext& ctx) { return kOrder.read(value, ctx); }
// No context is passed, as the caller hands over only the JSON value.
Result<RawOrder> read_stream_order(const json& value) { return kStreamOrder.read(value); }
Result<std::vector<RawOrder>> read_orders(const kit::Document& doc) { return list_of(kOrder, doc); }
Result<RawFuturesOrder> read_futures_order(const json& value, const kit::ReadContext& ctx) {
    return kFuturesOrder.read(value, ctx);
}
Result<std::vector<RawFuturesOrder>> read_futures_orders(const kit::Document& doc) {
    return list_of(kFuturesOrder, doc);
}
Result<RawPriceOrder> read_price_order(const json& value, const kit::ReadContext& ctx) {
    return kPriceOrder.read(value, ctx);
}
Result<std::vector<RawPriceOrder>> read_price_orders(const kit::Document& doc) { return list_of(kPriceOrder, doc); }
Result<RawFuturesPriceOrder> read_futures_price_order(const json& value, const kit::ReadContext& ctx) {
    return kFuturesPriceOrder.read(value, ctx);
}
Result<std::vector<RawFuturesPriceOrder>> read_futures_price_orders(const kit::Document& doc) {
    return list_of(kFuturesPriceOrder, doc);
}

// The scanning twins of the list readers above. They use the same specs and fill the same raw
// types, so one converter serves both paths. An empty optional means the scan could not read the
// body, which is not the same as an empty list.
std::optional<std::vector<RawOrder>> scan_orders(std::string_view body) { return kit::scan_record_list(kOrder, body); }
std::optional<std::vector<RawFuturesOrder>> scan_futures_orders(std::string_view body) {
    return kit::scan_record_list(kFuturesOrder, body);
}
std::optional<std::vector<RawPriceOrder>> scan_price_orders(std::string_view body) {
    return kit::scan_record_list(kPriceOrder, body);
}
std::optional<std::vector<RawFuturesPriceOrder>> scan_futures_price_orders(std::string_view body) {
    return kit::scan_record_list(kFuturesPriceOrder, body);
}

Result<std::vector<RawTicker>> read_tickers(const kit::Document& doc) { return list_of(kTicker, doc); }
Result<std::vector<RawFuturesTicker>> read_futures_tickers(const kit::Document& doc) {
    return list_of(kFuturesTicker, doc);
}
Result<RawDepth> read_depth(const kit::Document& doc) { return kDepth.read(doc.root(), in(doc)); }
Result<RawFuturesDepth> read_futures_depth(const kit::Document& doc) {
    return kFuturesDepth.read(doc.root(), in(doc));
}
Result<std::vector<RawFuturesCandle>> read_futures_candles(const kit::Document& doc) {
    return list_of(kFuturesCandle, doc);
}
Result<std::vector<RawAccount>> read_accounts(const kit::Document& doc) { return list_of(kAccount, doc); }
Result<RawFuturesAccount> read_futures_account(const kit::Document& doc) {
    return kFuturesAccount.read(doc.root(), in(doc));
}
Result<std::vector<RawFuturesPosition>> read_positions(const kit::Document& doc) { return list_of(kPosition, doc); }

// A text that does not parse, the empty one included, counts as no price and not as an error, so
// an order without a fill still reads with its average price left unset. Only a parsed value goes
// on to price_or_none, whose error is passed to the caller.
Result<std::optional<Decimal>> opt_price(std::string_view text, std::string_view field) {
    const Result<Decimal> value = kit::parse_decimal(text);
    if (!value) return std::optional<Decimal>();
    return kit::price_or_none(value.value(), field);
}

// Returns the magnitude: -5 and 5 both give 5, so callers take the side from the raw size. The
// smallest 64-bit value is refused first because it has no positive counterpart, and negating it
// would overflow, which is undefined for signed integers.
Result<Decimal> contracts_of(std::int64_t size, std::string_view what) {
    if (size == std::numeric_limits<std::int64_t>::min())
        return ExchangeError::deserialization(std::string(what) + " " + std::to_string(size) +
                                              " is beyond what a position can hold");
    return Decimal::from_i64(size < 0 ? -size : size);
}

// BTC_USDT becomes base BTC and quote USDT, cut at the first underscore. A text with no
// underscore, or with nothing on one side of it, is kept whole as the base with an empty quote, so
// this never fails.
Symbol symbol_from_pair(std::string_view pair) {
    const auto cut = pair.find('_');
    if (cut == std::string_view::npos || cut == 0 || cut + 1 == pair.size()) return Symbol(pair, "");
    return Symbol(pair.substr(0, cut), pair.substr(cut + 1));
}

// The filled quantity is worked out first because the status of an open order depends on it. The
// first field that cannot be read ends the conversion with its error, and no partly filled order
// is returned.
Result<Order> order_from_raw(const RawOrder& raw, Symbol symbol) {
    // "filled_amount" wins whenever the venue sends it; "left" stands in
    // only in its absence, and never for a market buy, sized in the quote.
    const bool quote_sized = raw.type == "market" && raw.side == "buy";
    Decimal filled;
    if (quote_sized) {
        OLV_TRY(filled, market_buy_filled(raw));
    } else if (raw.filled_amount.empty() && !raw.left.empty()) {
        OLV_TRY(Decimal amount, kit::parse_optional_quantity(raw.amount, "amount"));
        OLV_TRY(Decimal left, kit::parse_optional_quantity(raw.left, "left"));
        // Amount 10 with left 4 gives 6 filled. This holds only because both figures are in the
        // base here, which is why market buys take the branch above.
        OLV_TRY(filled, kit::quantity_difference(amount, left, "filled amount of the order"));
    } else {
        // An empty text also arrives here when the record has neither "filled_amount" nor "left",
        // hence the optional parse.
        OLV_TRY(filled, kit::parse_optional_quantity(raw.filled_amount, "filled_amount"));
    }
    Order order;
    OLV_TRY(order.status, spot_status(raw.status, filled));
    order.id = raw.id;
    if (!raw.text.empty()) order.client_order_id = raw.text;
    OLV_TRY(order.side, gate::kSides.read(raw.side));
    if (raw.type == "limit") {
        order.order_type = OrderType::Limit;
    } else if (raw.type == "market") {
        order.order_type = OrderType::Market;
    } else {
        return ExchangeError::deserialization("unknown order type " + raw.type);
    }
    // The amount is parsed as a required quantity, while the fill figures above are optional.
    OLV_TRY(order.quantity, kit::parse_quantity(raw.amount, "amount"));
    order.filled_quantity = filled;
    // The amount of a market buy is money to spend, not base. This step works on the order with
    // its quantity and filled quantity already set, so it has to stay below both assignments.
    if (quote_sized) kit::read_quote_sized(order, filled);
    OLV_TRY(order.price, opt_price(raw.price, "price"));
    OLV_TRY(order.average_price, opt_price(raw.avg_deal_price, "avg_deal_price"));
    order.symbol = std::move(symbol);
    return order;
}

// Works on magnitudes: size -10 with left -4 is a sell of 10 contracts with 4 open and 6 filled.
// The sign is used only for the side, further down.
Result<Order> futures_order_from_raw(const RawFuturesOrder& raw, Symbol symbol) {
    OLV_TRY(Decimal quantity, contracts_of(raw.size, "futures order size"));
    OLV_TRY(Decimal left, contracts_of(raw.left, "futures order left size"));
    // More left open than ordered is no fill at all, never a negative one.
    OLV_TRY(Decimal filled, kit::quantity_difference(quantity, left, "filled size of the order"));
    Order order;
    if (raw.status == "open") {
        order.status = kit::open_status(filled);
    } else if (raw.status == "finished") {
        // Any other ending counts as cancelled, even when part of the order was filled; the filled
        // quantity set below still shows that part.
        order.status = raw.finish_as == "filled" ? OrderStatus::Filled : OrderStatus::Canceled;
    } else {
        return ExchangeError::deserialization("unknown status " + raw.status);
    }
    order.id = std::to_string(raw.id);
    if (!raw.text.empty()) order.client_order_id = raw.text;
    OLV_TRY(order.price, opt_price(raw.price, "price"));
    OLV_TRY(order.average_price, opt_price(raw.fill_price, "fill_price"));
    // The record has no type member, so the price text decides. This mirrors futures_order_body,
    // which sends a market order with the price "0".
    order.order_type = raw.price == "0" || raw.price.empty() ? OrderType::Market : OrderType::Limit;
    order.side = raw.size < 0 ? Side::Sell : Side::Buy;
    order.quantity = quantity;
    order.filled_quantity = filled;
    order.symbol = std::move(symbol);
    return order;
}

// Serves the spot price-triggered orders, whose final state is "finish". The futures ones say
// "finished" and need "finish_as" as well, so they are mapped in futures_price_order_from_raw.
Result<OrderStatus> price_order_status(std::string_view status) {
    if (status == "open") return OrderStatus::New;
    if (status == "finish") return OrderStatus::Filled;
    // The venue's documents spell it "cancelled"; its replies also "canceled".
    if (status == "cancelled" || status == "canceled") return OrderStatus::Canceled;
    if (status == "failed") return OrderStatus::Rejected;
    if (status == "expired") return OrderStatus::Expired;
    return ExchangeError::deserialization("unknown status " + std::string(status));
}

namespace {

// The price that fires a price-triggered order; absent, empty or "0" is none.
Result<std::optional<Decimal>> trigger_price(const RawPriceTrigger& trigger) {
    // Unlike opt_price, a failed parse is passed on as an error, so a stop order is not returned
    // as if it had no trigger.
    OLV_TRY(Decimal value, kit::parse_optional_decimal(trigger.price, "trigger.price"));
    return kit::price_or_none(value, "trigger.price");
}

}  // namespace

// Builds the order from what is to be placed ("put") and what fires it ("trigger"). The raw record
// has no fill figures and no client order id, so those fields of the order are not set here, even
// for one that has fired.
Result<Order> price_order_from_raw(const RawPriceOrder& raw, Symbol symbol) {
    Order order;
    OLV_TRY(order.status, price_order_status(raw.status));
    order.id = raw.id;
    OLV_TRY(order.side, gate::kSides.read(raw.put.side));
    // The venue places a limit unless it says "market"; a kind it may add
    // later reads as the nearest one rather than failing a whole listing.
    order.order_type = raw.put.type == "market" ? OrderType::StopMarket : OrderType::StopLimit;
    OLV_TRY(order.quantity, kit::parse_quantity(raw.put.amount, "amount"));
    OLV_TRY(order.price, opt_price(raw.put.price, "put.price"));
    OLV_TRY(order.stop_price, trigger_price(raw.trigger));
    order.symbol = std::move(symbol);
    return order;
}

Result<Order> futures_price_order_from_raw(const RawFuturesPriceOrder& raw, Symbol symbol) {
    Order order;
    if (raw.status == "open" || raw.status == "inactive") {
        // "inactive": a close order waiting for its position.
        order.status = OrderStatus::New;
    } else if (raw.status == "invalid") {
        order.status = OrderStatus::Rejected;
    } else if (raw.status == "finished") {
        // A finished order needs its ending to tell what happened. An ending not named here, or
        // none without a placed order's id, reads as cancelled; a trade id of "0" stands for no
        // placed order.
        if (raw.finish_as == "succeeded") {
            order.status = OrderStatus::Filled;
        } else if (raw.finish_as == "failed") {
            order.status = OrderStatus::Rejected;
        } else if (raw.finish_as == "expired") {
            order.status = OrderStatus::Expired;
        } else if (raw.finish_as.empty() && !raw.trade_id.empty() && raw.trade_id != "0") {
            // Without how it ended, the order it placed tells that it fired.
            order.status = OrderStatus::Filled;
        } else {
            order.status = OrderStatus::Canceled;
        }
    } else {
        return ExchangeError::deserialization("unknown status " + raw.status);
    }
    order.id = raw.id;
    const RawFuturesPriceInitial& initial = raw.initial;
    OLV_TRY(order.quantity, contracts_of(initial.size, "price-triggered order size"));
    // Size -3 is a sell of 3 contracts. Size 0 has no sign to read, so the side comes from the
    // closing texts, and the quantity stays 0 because the position decides it.
    if (initial.size != 0) {
        order.side = initial.size < 0 ? Side::Sell : Side::Buy;
    } else {
        // A close of the whole position sells a long one and buys back a short one.
        const bool closes_long =
            initial.auto_size == "close_long" || raw.order_type.find("close-long") != std::string::npos;
        // Reverses position_fields, which writes "close_long" for a sell and "close_short" for a
        // buy. When neither text names a long position, the side is a buy.
        order.side = closes_long ? Side::Sell : Side::Buy;
    }
    OLV_TRY(order.price, opt_price(initial.price, "initial.price"));
    // Depends on the price read just above: an initial price of "0" leaves it unset and makes a
    // stop-market order, matching what price_order_body sends for a trigger without a price.
    order.order_type = order.price ? OrderType::StopLimit : OrderType::StopMarket;
    OLV_TRY(order.stop_price, trigger_price(raw.trigger));
    order.symbol = std::move(symbol);
    return order;
}

Result<Candle> candle_from_row(const json& row) {
    // Index 6 is the highest one read below, so seven columns are needed; further columns are
    // ignored. The elements must already be known to be strings, since get<std::string>() throws
    // on another type; candles_from_document checks that first.
    if (row.size() < 7) return ExchangeError::deserialization("kline row too short");
    const auto text = [&row](std::size_t i) { return row[i].get<std::string>(); };
    // [time (seconds), quote volume, close, high, low, open, volume, ...] in
    // the order every candle row is read in: time, open, high, low, close, volume.
    return kit::candle_from_row({text(0), text(5), text(3), text(4), text(2), text(6)}, "ts", kit::TimeUnit::Seconds);
}

Result<Candle> futures_candle_from_raw(const RawFuturesCandle& raw) {
    constexpr std::string_view kPrefix = "candle field not a number: ";
    CandleFields f;
    OLV_TRY(f.open, float_field(raw.o, kPrefix));
    OLV_TRY(f.high, float_field(raw.h, kPrefix));
    OLV_TRY(f.low, float_field(raw.l, kPrefix));
    OLV_TRY(f.close, float_field(raw.c, kPrefix));
    f.volume = raw.v;
    f.timestamp = raw.t;  // seconds
    return kit::make_candle(f, kit::TimeUnit::Seconds);
}

Result<BookLevel> futures_level_from_raw(const RawFuturesLevel& raw) {
    BookLevel level;
    OLV_TRY(level.price, kit::parse_decimal(raw.p));
    // A level's size is a count of contracts, never negative.
    OLV_TRY(Decimal size, contracts_of(raw.s, "futures book size"));
    // contracts_of has dropped the sign, so it is put back here. A size of -5 then reaches
    // checked_book_level as -5 and not as a plausible 5.
    level.quantity = raw.s < 0 ? -size : size;
    return kit::checked_book_level(level);
}

Result<Position> position_from_raw(const RawFuturesPosition& raw) {
    Position p;
    p.symbol = symbol_from_pair(raw.contract);
    // A size of 0 falls on the short side with a quantity of 0, so the side means something only
    // when the quantity is not zero.
    p.side = raw.size > 0 ? PositionSide::Long : PositionSide::Short;
    OLV_TRY(p.quantity, contracts_of(raw.size, "position size"));
    OLV_TRY(p.entry_price, kit::parse_optional_decimal(raw.entry_price, "entry_price"));
    OLV_TRY(p.mark_price, kit::parse_optional_decimal(raw.mark_price, "mark_price"));
    OLV_TRY(p.unrealized_pnl, kit::parse_optional_decimal(raw.unrealised_pnl, "unrealised_pnl"));
    // A leverage of 0 is the venue's cross margin, whose leverage is the limit.
    if (raw.leverage.empty() || raw.leverage == "0") {
        p.margin_mode = MarginMode::Cross;
        // Leverage "0" with a limit of "10" gives a cross position at leverage 10.
        OLV_TRY(p.leverage, kit::parse_optional_decimal(raw.cross_leverage_limit, "cross_leverage_limit"));
    } else {
        p.margin_mode = MarginMode::Isolated;
        OLV_TRY(p.leverage, kit::parse_optional_decimal(raw.leverage, "leverage"));
    }
    return p;
}

namespace {

// "update" is when the book last changed, in milliseconds; one beyond the
// signed range is taken as unknown.
std::int64_t book_time(std::uint64_t update) noexcept {
    // The comparison is made unsigned, before the cast, so a huge value cannot turn into a
    // negative time. The 0 returned is also what an update of 0 gives.
    return update > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(update);
}

// Futures levels, {"p": price text, "s": contracts as an integer}, the other
// members passed over; a negative size is left to the document's error.
bool scan_futures_levels(kit::Scanner& in, std::vector<BookLevel>& out) {
    // Appends to the output as it goes, so a failure can leave some levels behind. The caller has
    // to drop the book when the result is false, as scan_futures_book_reply does.
    return in.array([&] {
        static constexpr kit::KeyTable<2> kLevel({"p", "s"});
        kit::SeenKeys seen;
        BookLevel level;
        std::int64_t size = 0;
        const bool read = kit::reply_members(in, kLevel, seen, [&](int k) {
            return k == 0 ? in.decimal_string(level.price) : kit::reply_i64(in, size);
        });
        // Checked after the whole object has been read, because "s" may come before "p".
        if (!read || !kit::has_all(seen, {0, 1}) || size < 0) return false;
        level.quantity = Decimal::from_i64(size);
        out.push_back(level);
        return true;
    });
}

}  // namespace

std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body) {
    // The enumerators are positions in kKeys, so the two lists must keep the same order.
    enum : int { kId, kUpdate, kBids, kAsks };
    static constexpr kit::KeyTable<4> kKeys({"id", "update", "bids", "asks"});
    OrderBookSnapshot book;
    std::uint64_t update = 0;
    kit::SeenKeys seen;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            switch (k) {
                case kId: return kit::reply_u64(in, book.last_update_id);
                case kUpdate: return kit::reply_u64(in, update);
                case kBids: return in.reply_levels(book.bids, kit::LevelForm::TextPair);
                default: return in.reply_levels(book.asks, kit::LevelForm::TextPair);
            }
        });
    });
    // Only the two sides are required, as in kDepth; a reply without "id" or "update" still makes
    // a book.
    if (!read || !kit::has_all(seen, {kBids, kAsks})) return std::nullopt;
    book.timestamp = book_time(update);
    return book;
}

// The document twin of scan_book_reply. Both send the update time through book_time, so they agree
// on the timestamp.
Result<OrderBookSnapshot> book_from_document(const kit::Document& reply) {
    OLV_TRY(RawDepth raw, read_depth(reply));
    return kit::text_book(raw.id, raw.bids, raw.asks, book_time(raw.update));
}

// Like futures_book_from_document, this sets no timestamp, since neither reads a time from the
// reply.
std::optional<OrderBookSnapshot> scan_futures_book_reply(std::string_view body) {
    enum : int { kId, kBids, kAsks };
    static constexpr kit::KeyTable<3> kKeys({"id", "bids", "asks"});
    OrderBookSnapshot book;
    kit::SeenKeys seen;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            switch (k) {
                case kId: return kit::reply_u64(in, book.last_update_id);
                case kBids: return scan_futures_levels(in, book.bids);
                default: return scan_futures_levels(in, book.asks);
            }
        });
    });
    if (!read || !kit::has_all(seen, {kBids, kAsks})) return std::nullopt;
    return book;
}

Result<OrderBookSnapshot> futures_book_from_document(const kit::Document& reply) {
    OLV_TRY(RawFuturesDepth raw, read_futures_depth(reply));
    // Converts one side and stops at the first bad level, whose error then fails the whole book.
    const auto levels = [](const std::vector<RawFuturesLevel>& side) -> Result<std::vector<BookLevel>> {
        std::vector<BookLevel> out;
        out.reserve(side.size());
        for (const auto& l : side) {
            OLV_TRY(BookLevel level, futures_level_from_raw(l));
            out.push_back(level);
        }
        return out;
    };
    OrderBookSnapshot book;
    book.last_update_id = raw.id;
    OLV_TRY(book.bids, levels(raw.bids));
    OLV_TRY(book.asks, levels(raw.asks));
    return book;
}

// The column order is the one candle_from_row uses, and the 7 matches the shortest row it accepts.
// A change to one must be made in the other, or the two paths would give different candles.
std::optional<std::vector<Candle>> scan_candle_reply(std::string_view body) {
    // [time (seconds), quote volume, close, high, low, open, volume, ...]
    static constexpr kit::CandleColumns kColumns{0, 5, 3, 4, 2, 6};
    std::vector<Candle> candles;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return in.array([&] { return kit::reply_text_candle_within(in, candles, kit::TimeUnit::Seconds, kColumns, 7); });
    });
    if (!read) return std::nullopt;
    return candles;
}

Result<std::vector<Candle>> candles_from_document(const kit::Document& reply) {
    const json& rows = reply.root();
    if (!rows.is_array()) return kit::invalid_type(rows, "a sequence");
    // The types of all rows are checked before any row is converted. A non-string in the last row
    // is therefore reported ahead of a bad number in the first, and candle_from_row can take each
    // element as text without an exception.
    for (const auto& row : rows) {
        if (!row.is_array()) return kit::invalid_type(row, "a sequence");
        for (const auto& e : row)
            if (!e.is_string()) return kit::invalid_type(e, "a string");
    }
    std::vector<Candle> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        OLV_TRY(Candle c, candle_from_row(row));
        out.push_back(c);
    }
    return out;
}

std::optional<std::vector<Candle>> scan_futures_candle_reply(std::string_view body) {
    // Open to close must stay next to each other and in this order: k - kOpen is the index into
    // the four texts, so kClose (4) lands in slot 3.
    enum : int { kTime, kOpen, kHigh, kLow, kClose, kVolume };
    static constexpr kit::KeyTable<6> kKeys({"t", "o", "h", "l", "c", "v"});
    std::vector<Candle> candles;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return in.array([&] {
            kit::SeenKeys seen;
            std::array<std::string_view, 4> texts;  // open, high, low, close
            CandleFields f;
            const bool fields = kit::reply_members(in, kKeys, seen, [&](int k) {
                switch (k) {
                    case kTime: return kit::reply_i64(in, f.timestamp);
                    case kVolume: return kit::reply_f64(in, f.volume);
                    default: return in.plain_string(texts[static_cast<std::size_t>(k - kOpen)]);
                }
            });
            // The volume is left out because it is optional in kFuturesCandle too. The check has
            // to come before the texts are parsed, as a missing member would leave its slot empty.
            if (!fields || !kit::has_all(seen, {kTime, kOpen, kHigh, kLow, kClose})) return false;
            // The same order as the texts, so that each parsed value lands in its own field.
            double* const figures[] = {&f.open, &f.high, &f.low, &f.close};
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const Result<double> value = kit::parse_f64_text(texts[i]);
                if (!value) return false;
                *figures[i] = value.value();
            }
            Result<Candle> candle = kit::make_candle(f, kit::TimeUnit::Seconds);
            // A candle that make_candle refuses fails the whole scan, so a list is never returned
            // with a row silently left out.
            if (!candle) return false;
            candles.push_back(candle.value());
            return true;
        });
    });
    if (!read) return std::nullopt;
    return candles;
}

// Reads all rows into raw records before converting any, so a malformed row is reported ahead of a
// price that is not a number.
Result<std::vector<Candle>> futures_candles_from_document(const kit::Document& reply) {
    OLV_TRY(std::vector<RawFuturesCandle> rows, read_futures_candles(reply));
    std::vector<Candle> out;
    out.reserve(rows.size());
    for (const auto& raw : rows) {
        OLV_TRY(Candle c, futures_candle_from_raw(raw));
        out.push_back(c);
    }
    return out;
}

}  // namespace olvane::gate
