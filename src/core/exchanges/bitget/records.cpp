/*
 * Turns the venue's JSON into orders, plan orders, books, candles, tickers, positions and balances
 * in two stages. Constant record tables tie JSON keys to fields of raw structs, and the read
 * functions apply them, settle aliased keys and find the next page's cursor. The conversion
 * functions then turn the raw texts into decimals, enums and the shared types. Beside the read
 * path, scan functions take the unparsed reply body and give nullopt instead of an error when they
 * decline it. The order and plan scanners share the tables, alias rules and paging rules of the
 * readers, so a change to one path has to be matched in the other.
 */
#include "core/exchanges/bitget/records.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "core/exchanges/kit/json_reply.hpp"
#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane::bitget {

namespace {

using json = nlohmann::json;
using kit::Presence;
constexpr Presence kOpt = Presence::Optional;

// The prices and the volume must be present, while a ticker without its time still reads;
// ticker_from_raw turns that text into a number later.
constexpr auto kTickerRecord = kit::record<RawTicker>(
    "RawTicker", kit::text("lastPr", &RawTicker::lastPr), kit::text("bidPr", &RawTicker::bidPr),
    kit::text("askPr", &RawTicker::askPr), kit::text("baseVolume", &RawTicker::baseVolume),
    kit::text("ts", &RawTicker::ts, kOpt));

// A book level is exactly [price, size]. Spot and the stream write both as
// texts; the futures book writes them as JSON numbers, read from their exact
// text in the reply.
struct LevelsKind {
    using value_type = std::vector<BookLevel>;
    // Both texts end up in error messages: this one for the whole side of the book, kTuple for a
    // single level.
    static constexpr const char* expected = "a sequence";
    static constexpr const char* kTuple = "a tuple of size 2";

    // Takes one figure of a level in either form. The number branch needs `ctx`, because a JSON
    // number parsed to a double may no longer hold the digits the venue wrote; a string carries
    // its own digits and needs no context.
    static Result<Decimal> amount(const json& v, const kit::ReadContext& ctx) {
        if (v.is_string()) return kit::parse_decimal(v.get_ref<const std::string&>());
        if (v.is_number()) return kit::as_decimal(v, ctx);
        return ctx.at(kit::invalid_type(v, "a string or a number"), v);
    }
    // Reads one side of the book in the order given and fails as a whole at the first bad level.
    // ["100.5","2"] becomes price 100.5 and quantity 2, while a level of three elements fails with
    // "invalid length 3, expected a tuple of size 2". An empty array is an empty side.
    Result<value_type> read(const json& v, const kit::ReadContext& ctx) const {
        if (!v.is_array()) return ctx.at(kit::invalid_type(v, expected), v);
        value_type out;
        out.reserve(v.size());
        for (const json& level : v) {
            if (!level.is_array()) return ctx.at(kit::invalid_type(level, kTuple), level);
            // The length has to be settled before level[0] and level[1] are touched: indexing a
            // const JSON array past its end is undefined.
            if (level.size() != 2)
                return ctx.at(ExchangeError::deserialization("invalid length " + std::to_string(level.size()) +
                                                             ", expected " + kTuple),
                              level);
            BookLevel l;
            OLV_TRY(l.price, amount(level[0], ctx));
            OLV_TRY(l.quantity, amount(level[1], ctx));
            // The level is checked as a pair once both figures are parsed, and the value the check
            // returns is what gets stored. A refusal is placed at the size element.
            const Result<BookLevel> checked = kit::checked_book_level(l);
            if (!checked) return ctx.at(checked.error(), level[1]);
            out.push_back(checked.value());
        }
        return out;
    }
};

// Both sides are required, though either may be an empty array; only the time may be left out.
constexpr auto kDepth = kit::record<RawDepth>("RawDepth", kit::custom("bids", &RawDepth::bids, LevelsKind{}),
                                              kit::custom("asks", &RawDepth::asks, LevelsKind{}),
                                              kit::text("ts", &RawDepth::ts, kOpt));

// The first ten fields in the venue's declared order; the aliases after them.
constexpr auto kOrder = kit::record<RawOrder>(
    "RawOrder", kit::text("symbol", &RawOrder::symbol, kOpt), kit::text("orderId", &RawOrder::orderId),
    kit::text("clientOid", &RawOrder::clientOid, kOpt), kit::text("side", &RawOrder::side),
    kit::text("orderType", &RawOrder::orderType), kit::text("status", &RawOrder::status, kOpt),
    kit::text("size", &RawOrder::size), kit::text("baseVolume", &RawOrder::baseVolume, kOpt),
    kit::text("price", &RawOrder::price, kOpt), kit::text("priceAvg", &RawOrder::priceAvg, kOpt),
    kit::text("instId", &RawOrder::instId, kOpt), kit::text("state", &RawOrder::state, kOpt),
    kit::text("accBaseVolume", &RawOrder::accBaseVolume, kOpt), kit::text("tradeSide", &RawOrder::tradeSide, kOpt),
    kit::text("posSide", &RawOrder::posSide, kOpt), kit::text("basePrice", &RawOrder::basePrice, kOpt));

// The venue writes a field it has nothing for as "" or null.
constexpr Presence kNull = Presence::Nullable;
// status and planStatus are each optional here because a record carries one or the other; the
// table cannot say "exactly one", so read_plan_order and scan_plan_order do. The same holds for
// symbol and instId, except that both may be absent.
constexpr auto kPlanOrder = kit::record<RawPlanOrder>(
    "RawPlanOrder", kit::text("symbol", &RawPlanOrder::symbol, kOpt), kit::text("orderId", &RawPlanOrder::orderId),
    kit::text("clientOid", &RawPlanOrder::clientOid, kNull), kit::text("side", &RawPlanOrder::side),
    kit::text("orderType", &RawPlanOrder::orderType), kit::text("status", &RawPlanOrder::status, kOpt),
    kit::text("size", &RawPlanOrder::size), kit::text("price", &RawPlanOrder::price, kNull),
    kit::text("executePrice", &RawPlanOrder::executePrice, kNull),
    kit::text("triggerPrice", &RawPlanOrder::triggerPrice, kNull), kit::text("instId", &RawPlanOrder::instId, kOpt),
    kit::text("planStatus", &RawPlanOrder::planStatus, kOpt), kit::text("tradeSide", &RawPlanOrder::tradeSide, kNull),
    kit::text("posSide", &RawPlanOrder::posSide, kNull));

// Neither id is required, so a reply with only one of them reads too.
constexpr auto kPlaceResult =
    kit::record<PlaceResult>("PlaceResult", kit::text("orderId", &PlaceResult::orderId, kOpt),
                             kit::text("clientOid", &PlaceResult::clientOid, kOpt));

// Successes and failures fill the same BatchEntry, which lets a caller match an id against both
// lists with one predicate. A success entry has no error keys to read.
constexpr auto kBatchSuccess =
    kit::record<BatchEntry>("BatchSuccess", kit::text("orderId", &BatchEntry::orderId, kOpt),
                            kit::text("clientOid", &BatchEntry::clientOid, kOpt));
// A refused leg has no order id: the venue may write it empty or null.
constexpr auto kBatchFailure = kit::record<BatchEntry>(
    "BatchFailure", kit::text("orderId", &BatchEntry::orderId, Presence::Nullable),
    kit::text("clientOid", &BatchEntry::clientOid, Presence::Nullable),
    kit::text("errorMsg", &BatchEntry::errorMsg, kOpt), kit::text("errorCode", &BatchEntry::errorCode, kNull));

// A reply may leave out either list, for example when every leg went the same way.
constexpr auto kBatchResult =
    kit::record<BatchResult>("BatchOrdersResult", kit::list("successList", &BatchResult::successList, kBatchSuccess, kOpt),
                             kit::list("failureList", &BatchResult::failureList, kBatchFailure, kOpt));

// Maps spot names onto the shared balance: coin is the asset, available the free amount and frozen
// the locked amount. An asset without a coin is refused.
constexpr auto kSpotAsset = kit::record<kit::RawBalance>(
    "RawAsset", kit::text("coin", &kit::RawBalance::asset), kit::text("available", &kit::RawBalance::free, kOpt),
    kit::text("frozen", &kit::RawBalance::locked, kOpt));

// The futures account names its asset marginCoin and its held amount locked, so it needs a table
// of its own to fill the same RawBalance.
constexpr auto kMixAccount = kit::record<kit::RawBalance>(
    "RawMixAccount", kit::text("marginCoin", &kit::RawBalance::asset),
    kit::text("available", &kit::RawBalance::free, kOpt), kit::text("locked", &kit::RawBalance::locked, kOpt));

// Holds a stream balance before its two possible coin keys are reduced to one. They stay optional
// so that read_stream_asset can tell an absent key from an empty text.
struct StreamAsset {
    std::optional<std::string> coin, marginCoin;
    std::string available, frozen;
};
constexpr auto kStreamAsset = kit::record<StreamAsset>(
    "RawAsset", kit::text("coin", &StreamAsset::coin, kOpt), kit::text("available", &StreamAsset::available, kOpt),
    kit::text("frozen", &StreamAsset::frozen, kOpt), kit::text("marginCoin", &StreamAsset::marginCoin, kOpt));

// A position must name its symbol, side, size and leverage; the entry price, mark price, profit
// and margin mode may be absent.
constexpr auto kPosition = kit::record<RawPosition>(
    "RawBitgetPosition", kit::text("symbol", &RawPosition::symbol), kit::text("holdSide", &RawPosition::holdSide),
    kit::text("total", &RawPosition::total), kit::text("openPriceAvg", &RawPosition::openPriceAvg, kOpt),
    kit::text("markPrice", &RawPosition::markPrice, kOpt), kit::text("leverage", &RawPosition::leverage),
    kit::text("unrealizedPL", &RawPosition::unrealizedPL, kOpt),
    kit::text("marginMode", &RawPosition::marginMode, kOpt));

// Reports two aliases of one field in the same record. `key` is the main name, so status together
// with state reads as a duplicate of `status`.
ExchangeError duplicate(const char* key) {
    return ExchangeError::deserialization(std::string("duplicate field `") + key + "`");
}
// The counterpart of duplicate: none of a field's aliases was present.
ExchangeError missing(const char* key) {
    return ExchangeError::deserialization(std::string("missing field `") + key + "`");
}


// Returns a reference into the arguments, so the result lives only as long as the record that owns
// them. The static empty string gives the reference something to point at when both are absent.
const std::string& symbol_or_inst_id(const std::optional<std::string>& symbol, const std::optional<std::string>& inst_id) {
    static const std::string kEmpty;
    if (symbol) return *symbol;
    if (inst_id) return *inst_id;
    return kEmpty;
}

// The next page's cursor: a page of the full size goes on from `cursor`.
template <class Row>
Page<Row> page_of(std::vector<Row> rows, std::string_view cursor, bool more) {
    // `next` stays empty when no more rows are expected or when there is no cursor to ask with, as
    // a request without one would have no place to go on from. The cursor is copied into an owned
    // string because callers pass views into the reply, which the page may outlive.
    Page<Row> page{std::move(rows), std::nullopt};
    if (more && !cursor.empty()) page.next = std::string(cursor);
    return page;
}

// The rows of a page's list `key`; an empty list the venue writes as null.
template <class Row, class ReadRow>
Result<std::vector<Row>> rows_of(const json& page, const char* key, const kit::ReadContext& ctx, ReadRow&& read_row) {
    // An absent list counts as empty just like null; any other type that is not an array is an
    // error placed at the list.
    std::vector<Row> rows;
    const json* list = kit::member(page, key);
    if (list == nullptr || list->is_null()) return rows;
    if (!list->is_array()) return ctx.at(kit::invalid_type(*list, "a sequence"), *list);
    return kit::collect_each(*list, [&](const json& element) { return read_row(element, ctx); });
}

// {"entrustedList":[...] or null, "endId": "..." or null}
template <class Row, class ReadRow>
Result<Page<Row>> entrusted_page(const json& v, const kit::ReadContext& ctx, const char* name, ReadRow&& read_row) {
    // Shared by the futures order and plan listings, which differ only in the row reader and in
    // `name`, used for the error text.
    if (!v.is_object()) return ctx.at(kit::invalid_type(v, std::string("struct ") + name), v);
    OLV_TRY(std::vector<Row> rows, rows_of<Row>(v, "entrustedList", ctx, read_row));
    const json* end = kit::member(v, "endId");
    if (end != nullptr && !end->is_null() && !end->is_string()) return ctx.at(kit::invalid_type(*end, "a string"), *end);
    // An absent or null endId leaves the cursor empty, and page_of then ends the listing even
    // after a full page.
    const std::string_view cursor = end != nullptr && end->is_string() ? std::string_view(end->get_ref<const std::string&>()) : "";
    // Counted before the rows are moved into page_of, since the vector's size cannot be relied on
    // afterwards. A last page of exactly kPageLimit rows still counts as full, so one more request
    // may follow it.
    const bool full = rows.size() >= kPageLimit;
    return page_of(std::move(rows), cursor, full);
}

}  // namespace

// With both keys absent this gives an empty text, not an error.
const std::string& RawOrder::symbol_text() const { return symbol_or_inst_id(symbol, instId); }
const std::string& RawPlanOrder::symbol_text() const { return symbol_or_inst_id(symbol, instId); }

Result<std::vector<RawTicker>> read_tickers(const json& v, const kit::ReadContext& ctx) {
    return kit::read_list(kTickerRecord, v, ctx);
}

Result<RawDepth> read_depth(const json& v, const kit::ReadContext& ctx) { return kDepth.read(v, ctx); }

// Lets status arrive as status or state, and symbol as symbol or instId, but refuses a record with
// both names of a pair. {"state":"live"} leaves with status "live", so code after this point can
// look at status alone. A missing symbol is accepted.
Result<RawOrder> read_order(const json& v, const kit::ReadContext& ctx) {
    OLV_TRY(RawOrder raw, kOrder.read(v, ctx));
    if (raw.symbol && raw.instId) return ctx.at(duplicate("symbol"), v);
    if (raw.status && raw.state) return ctx.at(duplicate("status"), v);
    if (!raw.status && !raw.state) return ctx.at(missing("status"), v);
    if (!raw.status) raw.status = std::move(raw.state);
    return raw;
}

Result<std::vector<RawOrder>> read_orders(const json& v, const kit::ReadContext& ctx) {
    if (!v.is_array()) return ctx.at(kit::invalid_type(v, "a sequence"), v);
    return kit::collect_each(v, [&](const json& element) { return read_order(element, ctx); });
}

// Follows read_order, with planStatus as the second name: {"planStatus":"executed"} leaves with
// status "executed". The text is not judged here; plan_status does that on conversion.
Result<RawPlanOrder> read_plan_order(const json& v, const kit::ReadContext& ctx) {
    OLV_TRY(RawPlanOrder raw, kPlanOrder.read(v, ctx));
    if (raw.symbol && raw.instId) return ctx.at(duplicate("symbol"), v);
    if (raw.status && raw.planStatus) return ctx.at(duplicate("status"), v);
    if (!raw.status && !raw.planStatus) return ctx.at(missing("status"), v);
    if (!raw.status) raw.status = std::move(raw.planStatus);
    return raw;
}

// The spot listing is a bare array with no cursor of its own, so the last row's order id serves as
// one.
Result<Page<RawOrder>> read_spot_orders_page(const json& v, const kit::ReadContext& ctx) {
    OLV_TRY(std::vector<RawOrder> rows, read_orders(v, ctx));
    const bool full = rows.size() >= kPageLimit;
    // A copy and not a view: the rows that own this id are moved in the next statement.
    const std::string cursor = rows.empty() ? std::string() : rows.back().orderId;
    return page_of(std::move(rows), cursor, full);
}

// The futures page names an empty list null.
Result<Page<RawOrder>> read_mix_orders_page(const json& v, const kit::ReadContext& ctx) {
    return entrusted_page<RawOrder>(v, ctx, "RawMixPending",
                                    [](const json& e, const kit::ReadContext& c) { return read_order(e, c); });
}

// Pages go on from endId as in the futures order listing, only with plan rows.
Result<Page<RawPlanOrder>> read_mix_plan_page(const json& v, const kit::ReadContext& ctx) {
    return entrusted_page<RawPlanOrder>(v, ctx, "RawMixPlanPending",
                                        [](const json& e, const kit::ReadContext& c) { return read_plan_order(e, c); });
}

// {"nextFlag":false,"idLessThan":"1","orderList":[...]}: the venue says
// whether more follow; without the flag a full page does.
Result<Page<RawPlanOrder>> read_spot_plan_page(const json& v, const kit::ReadContext& ctx) {
    if (!v.is_object()) return ctx.at(kit::invalid_type(v, "struct RawSpotPlanPage"), v);
    OLV_TRY(std::vector<RawPlanOrder> rows,
            rows_of<RawPlanOrder>(v, "orderList", ctx,
                                  [](const json& e, const kit::ReadContext& c) { return read_plan_order(e, c); }));
    // The count is just the starting guess; a nextFlag that is present and not null overrides it
    // both ways. A full page with false ends the listing, and a short page with true goes on.
    bool more = rows.size() >= kPageLimit;
    if (const json* flag = kit::member(v, "nextFlag"); flag != nullptr && !flag->is_null()) {
        if (!flag->is_boolean()) return ctx.at(kit::invalid_type(*flag, "a boolean"), *flag);
        more = flag->get<bool>();
    }
    // The last row's id is the fallback. A non-empty idLessThan replaces it, while an absent, null
    // or empty one leaves it standing, so a page with rows can go on without the venue's cursor.
    std::string cursor = rows.empty() ? std::string() : rows.back().orderId;
    if (const json* id = kit::member(v, "idLessThan"); id != nullptr && !id->is_null()) {
        if (!id->is_string()) return ctx.at(kit::invalid_type(*id, "a string"), *id);
        if (!id->get_ref<const std::string&>().empty()) cursor = id->get<std::string>();
    }
    return page_of(std::move(rows), cursor, more);
}

Result<PlaceResult> read_place_result(const json& v, const kit::ReadContext& ctx) { return kPlaceResult.read(v, ctx); }

Result<BatchResult> read_batch_result(const json& v, const kit::ReadContext& ctx) { return kBatchResult.read(v, ctx); }

Result<std::vector<kit::RawBalance>> read_spot_assets(const json& v, const kit::ReadContext& ctx) {
    return kit::read_list(kSpotAsset, v, ctx);
}

Result<std::vector<kit::RawBalance>> read_mix_accounts(const json& v, const kit::ReadContext& ctx) {
    return kit::read_list(kMixAccount, v, ctx);
}

// Accepts exactly one of coin and marginCoin and makes it the asset. The stream hands over no read
// context, so its errors carry no place in a reply.
Result<kit::RawBalance> read_stream_asset(const json& v) {
    OLV_TRY(StreamAsset raw, kStreamAsset.read(v));
    if (raw.coin && raw.marginCoin) return duplicate("coin");
    if (!raw.coin && !raw.marginCoin) return missing("coin");
    return kit::RawBalance{raw.coin ? std::move(*raw.coin) : std::move(*raw.marginCoin), std::move(raw.available),
                           std::move(raw.frozen)};
}

Result<std::vector<RawPosition>> read_positions(const json& v, const kit::ReadContext& ctx) {
    return kit::read_list(kPosition, v, ctx);
}

// Gives nullopt for a price that is not set, which lets callers fall back to another field, while
// malformed text stays an error. `field` names the source in the message.
Result<std::optional<Decimal>> opt_price(std::string_view text, std::string_view field) {
    OLV_TRY(Decimal price, kit::parse_optional_decimal(text, field));
    return kit::price_or_none(price, field);
}

namespace {

// An envelope of the success code (a string msg where there is one), its
// data read by `data(in)`: what decode_envelope passes on as it is.
template <class Read>
bool scan_envelope(std::string_view body, Read&& data) {
    // False covers a body that does not fit as well as another code, with no reason given; callers
    // turn it into nullopt.
    return kit::scan_code_envelope(body, {kSuccessCode}, data);
}

}  // namespace

// Works on the body directly and fills the shared snapshot without passing through RawDepth.
std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body) {
    return kit::scan_enveloped_book(body, {kSuccessCode}, kit::LevelForm::FigurePair, kit::BookWrap::Bare);
}

// Rows are appended while the scan runs, so a body that fails midway leaves some behind. They are
// dropped, and the caller gets either all candles or nullopt.
std::optional<std::vector<Candle>> scan_candle_reply(std::string_view body) {
    std::vector<Candle> candles;
    const bool read = scan_envelope(body, [&](kit::Scanner& in) {
        return in.array([&] { return kit::reply_text_candle(in, candles); });
    });
    if (!read) return std::nullopt;
    return candles;
}

// The reply has to be alive during this call, because figures written as JSON numbers are read
// from its text. The one ts serves twice: "1700000000000" becomes both last_update_id and
// timestamp.
Result<OrderBookSnapshot> book_from_data(const json& data, const kit::Document& reply) {
    OLV_TRY(RawDepth raw, read_depth(data, kit::ReadContext{&reply, false}));
    OrderBookSnapshot book;
    book.bids = std::move(raw.bids);
    book.asks = std::move(raw.asks);
    book.last_update_id = kit::u64_or_zero(raw.ts);
    book.timestamp = kit::i64_or_zero(raw.ts);
    return book;
}

// Each element is a row of texts that kline_row turns into a candle; an empty array gives no
// candles.
Result<std::vector<Candle>> candles_from_data(const json& rows) {
    if (!rows.is_array()) return kit::invalid_type(rows, "a sequence");
    return kit::collect_each(rows, kline_row);
}

// Works out the side that was really traded, since a close may be reported under the position's
// side. The side text is read first, so an unknown one fails even where `effect` alone would
// decide. Closing a long sells and closing a short buys, whatever the side says.
Result<Side> trade_side(std::string_view side_text, std::string_view effect, std::string_view position) {
    OLV_TRY(Side side, bitget::kSides.read(side_text));
    // Closes of a named position: by the caller, a liquidation, a delivery.
    if (effect.ends_with("close_long")) return Side::Sell;
    if (effect.ends_with("close_short")) return Side::Buy;
    // Anything but exactly "close" keeps the reported side, including the empty effect of a spot
    // order.
    if (effect != "close") return side;
    if (position == "long") return Side::Sell;
    if (position == "short") return Side::Buy;
    // A plain close with no named position turns the side around: "buy" with "close" gives Sell.
    // With position "short" the same input has already returned Buy above.
    return side == Side::Buy ? Side::Sell : Side::Buy;
}

// Folds the spellings of the different listings into one status. An unlisted text, the empty one
// included, is an error rather than a guess, so one unknown status fails the conversion of its
// order.
Result<OrderStatus> order_status(std::string_view text) {
    if (text == "new" || text == "live" || text == "init") return OrderStatus::New;
    if (text == "partially_filled") return OrderStatus::PartiallyFilled;
    if (text == "filled" || text == "full_fill") return OrderStatus::Filled;
    if (text == "canceled" || text == "cancelled") return OrderStatus::Canceled;
    return ExchangeError::deserialization("unknown status " + quoted(text));
}

namespace {

// What plain and plan records share: ids, the trade's side, the kind ("market"
// or "limit": `kinds` gives the order types), the status (`status` reads it),
// the ordered quantity and the symbol.
template <class Raw>
Result<Order> order_common(const Raw& raw, Symbol symbol, std::pair<OrderType, OrderType> kinds,
                           Result<OrderStatus> (*status)(std::string_view)) {
    // Works for both raw types because they use the same field names. The caller supplies what
    // differs: "limit" becomes Limit for a plain order and StopLimit for a plan order, and each
    // brings its own status reader. Prices and fills are left to the caller.
    Order o;
    o.id = raw.orderId;
    if (!raw.clientOid.empty()) o.client_order_id = raw.clientOid;
    OLV_TRY(o.side, trade_side(raw.side, raw.tradeSide, raw.posSide));
    if (raw.orderType == "market") {
        o.order_type = kinds.first;
    } else if (raw.orderType == "limit") {
        o.order_type = kinds.second;
    } else {
        return ExchangeError::deserialization("unknown order type " + quoted(raw.orderType));
    }
    // The readers have already moved an alias into status. A record built without one passes an
    // empty text, which both status readers refuse.
    OLV_TRY(o.status, status(raw.status ? *raw.status : std::string()));
    OLV_TRY(o.quantity, kit::parse_quantity(raw.size, "size"));
    o.symbol = std::move(symbol);
    return o;
}

}  // namespace

// `from` says which listing the record came from, because the same key means different things
// there. In SpotUnfilled, priceAvg is the order's own price and basePrice the average of its
// fills; elsewhere price and priceAvg hold those two.
Result<Order> order_from_raw(const RawOrder& raw, Symbol symbol, OrderFrom from) {
    OLV_TRY(Order o, order_common(raw, std::move(symbol), {OrderType::Market, OrderType::Limit}, order_status));
    // A non-empty accBaseVolume wins over baseVolume. An empty text counts as absent, so it does
    // not hide a baseVolume that is filled in.
    const bool cumulative = raw.accBaseVolume && !raw.accBaseVolume->empty();
    OLV_TRY(o.filled_quantity, cumulative ? kit::parse_optional_quantity(*raw.accBaseVolume, "accBaseVolume")
                                          : kit::parse_optional_quantity(raw.baseVolume, "baseVolume"));
    if (from == OrderFrom::SpotUnfilled) {
        OLV_TRY(o.price, opt_price(raw.priceAvg, "priceAvg"));
        // Only an unset priceAvg leads to price; a malformed one has already failed the order.
        if (!o.price) {
            OLV_TRY(o.price, opt_price(raw.price, "price"));
        }
        // basePrice is parsed even for an order without fills, so bad text is still reported, but
        // it is kept as the average only once something has filled.
        OLV_TRY(std::optional<Decimal> average, opt_price(raw.basePrice, "basePrice"));
        if (o.filled_quantity.is_positive()) o.average_price = average;
    } else {
        OLV_TRY(o.price, opt_price(raw.price, "price"));
        OLV_TRY(o.average_price, opt_price(raw.priceAvg, "priceAvg"));
    }
    // Has to come last: it needs the side, the type and the filled quantity, and works on the
    // order with its prices in place. Futures orders, sells and limit orders keep their quantity
    // as read.
    if (from != OrderFrom::Futures && o.order_type == OrderType::Market && o.side == Side::Buy)
        kit::read_quote_sized(o, o.filled_quantity);
    return o;
}

// These states describe the plan, not the order it places: "triggered" reads as Filled once the
// plan has done its work, and "not_trigger" is still waiting, hence New. Failing to trigger or to
// execute is Rejected, apart from a cancel.
Result<OrderStatus> plan_status(std::string_view text) {
    if (text == "live" || text == "executing" || text == "not_trigger") return OrderStatus::New;
    if (text == "executed" || text == "triggered") return OrderStatus::Filled;
    if (text == "fail_execute" || text == "fail_trigger") return OrderStatus::Rejected;
    if (text == "cancelled" || text == "canceled") return OrderStatus::Canceled;
    return ExchangeError::deserialization("unknown plan status " + quoted(text));
}

// Gives a stop order with its trigger in stop_price. The filled quantity stays as Order starts it,
// since a plan record has no fill fields to read.
Result<Order> plan_order_from_raw(const RawPlanOrder& raw, Symbol symbol) {
    OLV_TRY(Order o, order_common(raw, std::move(symbol), {OrderType::StopMarket, OrderType::StopLimit}, plan_status));
    // A stop market order has no limit price, so whatever the venue writes in price or
    // executePrice is ignored for it. For a stop limit, price comes first and executePrice stands
    // in when it is unset.
    if (o.order_type == OrderType::StopLimit) {
        // A price the venue has not set reads "" or "0".
        OLV_TRY(o.price, opt_price(raw.price, "price"));
        if (!o.price) {
            OLV_TRY(o.price, opt_price(raw.executePrice, "executePrice"));
        }
    }
    OLV_TRY(o.stop_price, opt_price(raw.triggerPrice, "triggerPrice"));
    return o;
}

Result<Ticker> ticker_from_raw(const RawTicker& raw, const Symbol& market) {
    return kit::ticker_from_texts(market, {raw.lastPr, raw.bidPr, raw.askPr, raw.baseVolume, "baseVolume"},
                                  kit::i64_or_zero(raw.ts));
}

// Used for each row of candles_from_data. The row is first turned into texts, so the figures are
// parsed in one place.
Result<Candle> kline_row(const json& row) {
    OLV_TRY(std::vector<std::string> texts, kit::text_row(row));
    return kit::candle_from_row(texts, "ts");
}

// Only the exact text "short" makes a short position; any other holdSide is taken as long. The
// result may be nullopt, which is passed on as no position.
Result<std::optional<Position>> position_from_raw(const RawPosition& raw) {
    // The side is "holdSide"; the size is "total".
    OLV_TRY(std::optional<Position> p,
            kit::sided_position(raw.total, "total", raw.holdSide == "short" ? PositionSide::Short : PositionSide::Long,
                                split_market_id(raw.symbol),
                                {raw.openPriceAvg, raw.markPrice, raw.leverage, raw.unrealizedPL}));
    // Case is ignored, so "ISOLATED" counts as isolated; any other text, an absent one included,
    // is cross. The test of `p` keeps an absent position from being dereferenced.
    if (p) p->margin_mode = ascii_lower(raw.marginMode) == "isolated" ? MarginMode::Isolated : MarginMode::Cross;
    return p;
}

namespace {

// An order as read_order reads it, declined where its aliases clash.
bool scan_order(kit::Scanner& in, RawOrder& raw) {
    // Uses the same table as read_order, so both paths know the same keys. A clash only returns
    // false here, where read_order names the field at fault.
    if (!kit::scan_record(in, kOrder, raw)) return false;
    if ((raw.symbol && raw.instId) || (raw.status && raw.state) || (!raw.status && !raw.state)) return false;
    if (!raw.status) raw.status = std::move(raw.state);
    return true;
}

// A plan order as read_plan_order reads it, declined where its aliases clash.
bool scan_plan_order(kit::Scanner& in, RawPlanOrder& raw) {
    // Keeps the alias rules of read_plan_order, and like it leaves status set on success.
    if (!kit::scan_record(in, kPlanOrder, raw)) return false;
    if ((raw.symbol && raw.instId) || (raw.status && raw.planStatus) || (!raw.status && !raw.planStatus)) return false;
    if (!raw.status) raw.status = std::move(raw.planStatus);
    return true;
}

bool scan_orders(kit::Scanner& in, std::vector<RawOrder>& rows) { return kit::scan_each(in, rows, scan_order); }

// {"entrustedList":[...] or null, "endId": "..." or null}
template <class Row, class ScanRow>
std::optional<Page<Row>> scan_entrusted_page(std::string_view body, ScanRow&& scan_row) {
    // The enumerators are positions in kKeys, so the two lists must stay in the same order.
    enum : int { kList, kEnd };
    static constexpr kit::KeyTable<2> kKeys({"entrustedList", "endId"});
    std::vector<Row> rows;
    // A view into the text being scanned; page_of copies it before this function returns.
    std::string_view cursor;
    kit::SeenKeys seen;
    const bool read = scan_envelope(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            // Tried first for both keys: a null list leaves the rows empty and a null endId leaves
            // the cursor empty, just as if the key were absent.
            if (in.literal("null")) return true;
            return k == kList ? kit::scan_each(in, rows, scan_row) : in.plain_string(cursor);
        });
    });
    if (!read) return std::nullopt;
    const bool full = rows.size() >= kPageLimit;
    return page_of(std::move(rows), cursor, full);
}

}  // namespace

// Pages as read_spot_orders_page does: a full page goes on from its last row's id.
std::optional<Page<RawOrder>> scan_spot_orders_page(std::string_view body) {
    std::vector<RawOrder> rows;
    if (!scan_envelope(body, [&](kit::Scanner& in) { return scan_orders(in, rows); })) return std::nullopt;
    const bool full = rows.size() >= kPageLimit;
    const std::string cursor = rows.empty() ? std::string() : rows.back().orderId;
    return page_of(std::move(rows), cursor, full);
}

std::optional<Page<RawOrder>> scan_mix_orders_page(std::string_view body) {
    return scan_entrusted_page<RawOrder>(body, scan_order);
}

std::optional<Page<RawPlanOrder>> scan_mix_plan_page(std::string_view body) {
    return scan_entrusted_page<RawPlanOrder>(body, scan_plan_order);
}

// {"nextFlag":false,"idLessThan":"1","orderList":[...]}, each member null or
// of its type, as read_spot_plan_page reads it.
std::optional<Page<RawPlanOrder>> scan_spot_plan_page(std::string_view body) {
    // Must list the keys in the order of kKeys below, since `k` is a position in that table.
    enum : int { kList, kFlag, kId };
    static constexpr kit::KeyTable<3> kKeys({"orderList", "nextFlag", "idLessThan"});
    std::vector<RawPlanOrder> rows;
    // Optional, so that a nextFlag of false can be told from one that is null or absent; only the
    // latter falls back to counting rows.
    std::optional<bool> flag;
    std::string_view id;
    kit::SeenKeys seen;
    const bool read = scan_envelope(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            if (in.literal("null")) return true;
            if (k == kList) return kit::scan_each(in, rows, scan_plan_order);
            if (k == kId) return in.plain_string(id);
            bool value = false;
            if (!in.boolean(value)) return false;
            flag = value;
            return true;
        });
    });
    if (!read) return std::nullopt;
    const bool more = flag ? *flag : rows.size() >= kPageLimit;
    // With idLessThan "7" and a last row of id "9" the cursor is "7"; without idLessThan it is
    // "9". With neither an id nor rows it is empty, and page_of ends the listing even if the flag
    // says more follow.
    const std::string cursor = !id.empty() ? std::string(id) : rows.empty() ? std::string() : rows.back().orderId;
    return page_of(std::move(rows), cursor, more);
}

}  // namespace olvane::bitget
