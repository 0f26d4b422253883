/*
 * Turns OKX reply bodies into records of plain texts, and those into the core Order, Balance and
 * Symbol types. A reply can be read by two routes: the scan functions work on the raw bytes and
 * give nothing where they decline, while the read functions work on parsed JSON and report an
 * error. Order pages use the same constant field table on both routes, so a field added to the
 * table reaches both. Numbers stay text until parse_order, parse_algo_order or balances_of
 * converts them, so a malformed figure shows up there and not in the readers. Nothing here keeps
 * state between calls.
 */
#include "core/exchanges/okx/records.hpp"

#include <utility>

#include "core/exchanges/kit/json_reply.hpp"
#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/okx/venue.hpp"
#include "core/text.hpp"

namespace olvane::okx {

namespace {

using nlohmann::json;
using kit::Presence;
// Marks a field that a record may lack. The conversions have to cope with an empty text in each
// field marked so.
constexpr Presence kOpt = Presence::Optional;

// An array of arrays of texts: book levels, candle rows.
struct TextRows {
    using value_type = std::vector<std::vector<std::string>>;
    // The same wording read_text_rows uses for a value that is not an array.
    static constexpr const char* expected = "a sequence";
    Result<value_type> read(const json& v, const kit::ReadContext&) const { return read_text_rows(v); }
};

// `data` is taken as any JSON value because its shape depends on the endpoint; the reader for that
// endpoint checks it afterwards. An error reply may come without it.
constexpr auto kEnvelope = kit::record<Envelope>("Envelope", kit::text("code", &Envelope::code),
                                                 kit::text("msg", &Envelope::msg, kOpt),
                                                 kit::any("data", &Envelope::data, kOpt));

constexpr auto kTickerRecord = kit::record<RawTicker>(
    "RawTicker", kit::text("last", &RawTicker::last), kit::text("bidPx", &RawTicker::bidPx),
    kit::text("askPx", &RawTicker::askPx), kit::text("vol24h", &RawTicker::vol24h),
    kit::text("ts", &RawTicker::ts, kOpt));

// Levels are kept as rows of texts, so the table does not fix how many cells a level has.
constexpr auto kDepth = kit::record<RawDepth>("RawDepth", kit::custom("bids", &RawDepth::bids, TextRows{}),
                                              kit::custom("asks", &RawDepth::asks, TextRows{}),
                                              kit::text("ts", &RawDepth::ts, kOpt));

// The fields without kOpt are those parse_order cannot do without: id, side, kind, state and size.
// Prices, fills and the client id may be missing, as on an unfilled market order.
constexpr auto kOrderRecord = kit::record<RawOrder>(
    "RawOrder", kit::text("instId", &RawOrder::instId, kOpt), kit::text("ordId", &RawOrder::ordId),
    kit::text("clOrdId", &RawOrder::clOrdId, kOpt), kit::text("side", &RawOrder::side),
    kit::text("ordType", &RawOrder::ordType), kit::text("state", &RawOrder::state), kit::text("sz", &RawOrder::sz),
    kit::text("accFillSz", &RawOrder::accFillSz, kOpt), kit::text("px", &RawOrder::px, kOpt),
    kit::text("avgPx", &RawOrder::avgPx, kOpt), kit::text("tgtCcy", &RawOrder::tgtCcy, kOpt));

// Only the id, side, kind and state are demanded. Size is optional because a stop on a whole
// position has none, and the price fields because each kind fills its own set.
constexpr auto kAlgoOrderRecord = kit::record<RawAlgoOrder>(
    "RawAlgoOrder", kit::text("instId", &RawAlgoOrder::instId, kOpt), kit::text("algoId", &RawAlgoOrder::algoId),
    kit::text("algoClOrdId", &RawAlgoOrder::algoClOrdId, kOpt), kit::text("side", &RawAlgoOrder::side),
    kit::text("ordType", &RawAlgoOrder::ordType), kit::text("state", &RawAlgoOrder::state),
    kit::text("sz", &RawAlgoOrder::sz, kOpt), kit::text("slTriggerPx", &RawAlgoOrder::slTriggerPx, kOpt),
    kit::text("slOrdPx", &RawAlgoOrder::slOrdPx, kOpt), kit::text("tpTriggerPx", &RawAlgoOrder::tpTriggerPx, kOpt),
    kit::text("tpOrdPx", &RawAlgoOrder::tpOrdPx, kOpt), kit::text("triggerPx", &RawAlgoOrder::triggerPx, kOpt),
    kit::text("ordPx", &RawAlgoOrder::ordPx, kOpt), kit::text("actualSz", &RawAlgoOrder::actualSz, kOpt),
    kit::text("actualPx", &RawAlgoOrder::actualPx, kOpt));

// Every field is optional, so that an element describing a refusal, perhaps without an order id,
// still reads. Whether the order was accepted is decided later from `sCode`, in accepted_order.
constexpr auto kPlaceResult = kit::record<PlaceResult>(
    "PlaceResult", kit::text("ordId", &PlaceResult::ordId, kOpt), kit::text("clOrdId", &PlaceResult::clOrdId, kOpt),
    kit::text("sCode", &PlaceResult::sCode, kOpt), kit::text("sMsg", &PlaceResult::sMsg, kOpt));

constexpr auto kAlgoResult = kit::record<AlgoResult>("AlgoResult", kit::text("algoId", &AlgoResult::algoId, kOpt),
                                                     kit::text("sCode", &AlgoResult::sCode, kOpt),
                                                     kit::text("sMsg", &AlgoResult::sMsg, kOpt));

constexpr auto kCoinDetail = kit::record<CoinDetail>("CoinDetail", kit::text("ccy", &CoinDetail::ccy),
                                                     kit::text("availBal", &CoinDetail::availBal, kOpt),
                                                     kit::text("frozenBal", &CoinDetail::frozenBal, kOpt));

// Each entry of `details` is read with kCoinDetail, which therefore has to be defined above this
// table.
constexpr auto kBalanceRecord =
    kit::record<RawBalance>("RawBalance", kit::list("details", &RawBalance::details, kCoinDetail));

// Entry price, mark price and position side may be missing; size, leverage, profit and margin mode
// may not.
constexpr auto kPosition = kit::record<RawOkxPosition>(
    "RawOkxPosition", kit::text("instId", &RawOkxPosition::instId),
    kit::text("posSide", &RawOkxPosition::posSide, kOpt), kit::text("pos", &RawOkxPosition::pos),
    kit::text("avgPx", &RawOkxPosition::avgPx, kOpt), kit::text("markPx", &RawOkxPosition::markPx, kOpt),
    kit::text("lever", &RawOkxPosition::lever), kit::text("upl", &RawOkxPosition::upl),
    kit::text("mgnMode", &RawOkxPosition::mgnMode));

}  // namespace

// Strict on types and free on shape: one row that is not an array, or one cell that is not a
// string, fails the whole value, while rows may differ in length. [["1","2"],["3"]] reads as two
// rows, [[1]] fails, and an empty array gives no rows.
Result<std::vector<std::vector<std::string>>> read_text_rows(const json& data) {
    if (!data.is_array()) return kit::invalid_type(data, "a sequence");
    std::vector<std::vector<std::string>> rows;
    rows.reserve(data.size());
    for (const json& row : data) {
        if (!row.is_array()) return kit::invalid_type(row, "a sequence");
        std::vector<std::string> texts;
        texts.reserve(row.size());
        for (const json& e : row) {
            // The type is tested first because `get<std::string>()` throws on any other JSON type,
            // and errors here travel as Results.
            if (!e.is_string()) return kit::invalid_type(e, "a string");
            texts.push_back(e.get<std::string>());
        }
        rows.push_back(std::move(texts));
    }
    return rows;
}

Result<Envelope> read_envelope(std::string_view body) {
    return kit::read_body(kEnvelope, body, kit::DuplicateKeys::Refuse);
}
Result<std::vector<RawTicker>> read_tickers(const json& data) { return kit::read_list(kTickerRecord, data); }
Result<std::vector<RawDepth>> read_depths(const json& data) { return kit::read_list(kDepth, data); }
// The one-item form lets all_pages keep a bad entry as its own error. The list form below returns
// a single Result for the whole array.
Result<RawOrder> read_raw_order(const json& item) { return kOrderRecord.read(item); }
Result<std::vector<RawOrder>> read_raw_orders(const json& data) { return kit::read_list(kOrderRecord, data); }
Result<RawAlgoOrder> read_raw_algo_order(const json& item) { return kAlgoOrderRecord.read(item); }
Result<std::vector<RawAlgoOrder>> read_raw_algo_orders(const json& data) { return kit::read_list(kAlgoOrderRecord, data); }
Result<std::vector<PlaceResult>> read_place_results(const json& data) { return kit::read_list(kPlaceResult, data); }
Result<std::vector<AlgoResult>> read_algo_results(const json& data) { return kit::read_list(kAlgoResult, data); }
Result<RawBalance> read_raw_balance(const json& item) { return kBalanceRecord.read(item); }
Result<std::vector<RawBalance>> read_raw_balances(const json& data) { return kit::read_list(kBalanceRecord, data); }
Result<std::vector<RawOkxPosition>> read_positions(const json& data) { return kit::read_list(kPosition, data); }

namespace {

// An envelope whose code is "0" (a string msg where there is one), its data
// read by `data(in)`: what envelope_data passes on as it is.
template <class Read>
bool scan_envelope(std::string_view body, Read&& data) {
    // A false result covers both another code and data the callback declines. The scan functions
    // turn it into nullopt, which tells the caller to read the document instead and is not itself
    // an error.
    return kit::scan_code_envelope(body, {"0"}, data);
}

}  // namespace

std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body) {
    return kit::scan_enveloped_book(body, {"0"}, kit::LevelForm::AllTexts, kit::BookWrap::InList);
}

std::optional<std::vector<Candle>> scan_candle_reply(std::string_view body) {
    std::vector<Candle> candles;
    // The callback appends to `candles` as it goes, so after a false result the vector may be
    // partly filled; it is then dropped, never returned.
    const bool read = scan_envelope(body, [&](kit::Scanner& in) {
        return in.array([&] { return kit::reply_text_candle(in, candles, kit::TimeUnit::Milliseconds); });
    });
    if (!read) return std::nullopt;
    return candles;
}

std::optional<std::vector<RawOrder>> scan_order_page(std::string_view body) {
    std::vector<RawOrder> orders;
    // Uses the table read_raw_order uses, so a page read from its bytes yields the same fields as
    // one read from the document.
    if (!scan_envelope(body, [&](kit::Scanner& in) { return kit::scan_records(in, kOrderRecord, orders); }))
        return std::nullopt;
    return orders;
}

std::optional<std::vector<RawAlgoOrder>> scan_algo_order_page(std::string_view body) {
    std::vector<RawAlgoOrder> orders;
    if (!scan_envelope(body, [&](kit::Scanner& in) { return kit::scan_records(in, kAlgoOrderRecord, orders); }))
        return std::nullopt;
    return orders;
}

Symbol symbol_of_inst_id(std::string_view inst_id) {
    // For BTC-USDT-SWAP the first dash is at 3, the rest is "USDT-SWAP" and the quote ends at its
    // dash: "USDT". For BTC-USDT the second find returns npos and substr takes the whole rest.
    // "-USDT" and "BTC--SWAP" each lack a piece, so the full text becomes the base.
    const std::size_t dash = inst_id.find('-');
    if (dash != std::string_view::npos && dash > 0) {
        const std::string_view rest = inst_id.substr(dash + 1);
        const std::string_view quote = rest.substr(0, rest.find('-'));
        if (!quote.empty()) return Symbol(inst_id.substr(0, dash), quote);
    }
    return Symbol(inst_id, "");
}

Result<std::optional<Decimal>> optional_price(std::string_view text, std::string_view field) {
    OLV_TRY(Decimal value, kit::parse_optional_decimal(text, field));
    // "-1" is the venue's word for a leg at the market price; any other
    // negative figure is no price at all.
    if (value == Decimal::from_i64(-1)) return std::optional<Decimal>();
    // The test for -1 has to come first, since this call refuses negative figures. So "", "0" and
    // "-1" all give no price, "101.5" gives 101.5, and "-2" is an error naming the field.
    return kit::price_or_none(value, field);
}

namespace {

// The venue's order kinds; one the model lacks is read as the nearest.
std::optional<OrderType> order_type_of(std::string_view text) {
    static constexpr std::pair<std::string_view, OrderType> kTypes[] = {
        {"market", OrderType::Market},
        {"optimal_limit_ioc", OrderType::Market},  // a market order limited to the best prices
        {"limit", OrderType::Limit},
        {"post_only", OrderType::Limit},
        {"fok", OrderType::Limit},
        {"ioc", OrderType::Limit},
        {"mmp", OrderType::Limit},
        {"mmp_and_post_only", OrderType::Limit},
        {"op_fok", OrderType::Limit},
    };
    // The match is exact. An unknown kind gives nullopt and no error, so parse_order can settle it
    // by whether the order has a price.
    for (const auto& [name, type] : kTypes)
        if (text == name) return type;
    return std::nullopt;
}

// Unlike an unknown kind, an unknown state is an error: no status is guessed. One such order
// therefore fails an open_orders call as a whole.
Result<OrderStatus> parse_state(std::string_view text) {
    if (text == "live") return OrderStatus::New;
    if (text == "partially_filled") return OrderStatus::PartiallyFilled;
    if (text == "filled") return OrderStatus::Filled;
    if (text == "canceled" || text == "mmp_canceled") return OrderStatus::Canceled;
    return ExchangeError::deserialization("unknown state " + quoted(text));
}

// An algo order waits (live, or paused), has placed its order (effective;
// partly for the sliced kinds), was cancelled, or could not place it.
Result<OrderStatus> parse_algo_state(std::string_view text) {
    if (text == "live" || text == "pause") return OrderStatus::New;
    if (text == "partially_effective") return OrderStatus::PartiallyFilled;
    // Filled here means the algo order has done its work by placing its order, not that the placed
    // order has traded.
    if (text == "effective") return OrderStatus::Filled;
    if (text == "canceled") return OrderStatus::Canceled;
    if (text == "order_failed" || text == "partially_failed") return OrderStatus::Rejected;
    return ExchangeError::deserialization("unknown algo state " + quoted(text));
}

// Expects a price that has been through optional_price, where an empty text, zero and "-1" have
// all become none; each of them thus makes a stop-market order.
OrderType stop_kind(const std::optional<Decimal>& order_price) {
    return order_price ? OrderType::StopLimit : OrderType::StopMarket;
}

// What a plain order and an algo order read alike: the market, the ids (the
// client's only where the venue sent one), the side, and then the state the
// caller read in its own words.
Result<Order> order_head(Symbol symbol, const std::string& id, const std::string& client_id, std::string_view side,
                         Result<OrderStatus> status) {
    Order o;
    o.symbol = std::move(symbol);
    o.id = id;
    if (!client_id.empty()) o.client_order_id = client_id;
    // The side is checked before the state, so a record with both unreadable reports the side. The
    // state arrives as a Result so that each caller can use its own vocabulary and still have the
    // error raised here.
    OLV_TRY(o.side, okx::kSides.read(side));
    OLV_TRY(o.status, std::move(status));
    return o;
}

}  // namespace

Result<Order> parse_order(Symbol symbol, const RawOrder& raw) {
    OLV_TRY(Order o, order_head(std::move(symbol), raw.ordId, raw.clOrdId, raw.side, parse_state(raw.state)));
    // The size must be there, while the filled size may be empty on an order that has not traded.
    OLV_TRY(o.quantity, kit::parse_quantity(raw.sz, "sz"));
    OLV_TRY(o.filled_quantity, kit::parse_optional_quantity(raw.accFillSz, "accFillSz"));
    OLV_TRY(o.price, optional_price(raw.px, "px"));
    OLV_TRY(o.average_price, optional_price(raw.avgPx, "avgPx"));
    // A kind the venue added since: priced, it rests like a limit order.
    o.order_type = order_type_of(raw.ordType).value_or(o.price ? OrderType::Limit : OrderType::Market);
    // Comes last because it reworks quantities already set above. An order with `sz` "100" in the
    // quote currency and `accFillSz` "0.002" would otherwise read as an order for 100 of the base
    // asset.
    if (raw.tgtCcy == kQuoteSized) kit::read_quote_sized(o, o.filled_quantity);
    return o;
}

Result<Order> parse_algo_order(Symbol symbol, const RawAlgoOrder& raw) {
    OLV_TRY(Order o, order_head(std::move(symbol), raw.algoId, raw.algoClOrdId, raw.side, parse_algo_state(raw.state)));
    // A stop that closes the whole position carries no size of its own.
    OLV_TRY(o.quantity, kit::parse_optional_quantity(raw.sz, "sz"));
    // The size and price come from what the algo order actually placed, so both may be empty while
    // it still waits.
    OLV_TRY(o.filled_quantity, kit::parse_optional_quantity(raw.actualSz, "actualSz"));
    OLV_TRY(o.average_price, optional_price(raw.actualPx, "actualPx"));
    if (raw.ordType == "oco") {
        o.order_type = OrderType::StopLimit;
        // A bracket has two legs but an Order has one price and one stop. The price comes from the
        // take-profit leg and the stop from the stop-loss trigger: `tpOrdPx` "110" with
        // `slTriggerPx` "90" reads as price 110, stop 90. The other two price fields are not
        // carried over.
        OLV_TRY(o.price, optional_price(raw.tpOrdPx, "tpOrdPx"));
        OLV_TRY(o.stop_price, optional_price(raw.slTriggerPx, "slTriggerPx"));
    } else if (raw.ordType == "conditional") {
        // The stop-loss leg, or a take-profit order's leg when it has no other.
        const bool stop_leg = !raw.slTriggerPx.empty() || raw.tpTriggerPx.empty();
        // Price and trigger must come from the same leg. The stop-loss leg wins when both are
        // filled or neither is. With only `tpTriggerPx` "120" and `tpOrdPx` "119" the order reads
        // as a stop-limit with price 119 and stop 120; `slTriggerPx` "90" with `slOrdPx` "-1"
        // reads as a stop-market at 90.
        OLV_TRY(o.price, stop_leg ? optional_price(raw.slOrdPx, "slOrdPx") : optional_price(raw.tpOrdPx, "tpOrdPx"));
        OLV_TRY(o.stop_price, stop_leg ? optional_price(raw.slTriggerPx, "slTriggerPx")
                                       : optional_price(raw.tpTriggerPx, "tpTriggerPx"));
        o.order_type = stop_kind(o.price);
    } else if (raw.ordType == "trigger") {
        // A trigger order has a single leg with field names of its own. `ordPx` "-1" leaves the
        // price empty and so makes it a stop-market order.
        OLV_TRY(o.price, optional_price(raw.ordPx, "ordPx"));
        OLV_TRY(o.stop_price, optional_price(raw.triggerPx, "triggerPx"));
        o.order_type = stop_kind(o.price);
    } else if (raw.ordType == "iceberg" || raw.ordType == "twap" || raw.ordType == "chase") {
        // No price or stop is read for these kinds, so the Order shows its size and fills but
        // leaves both prices empty.
        o.order_type = OrderType::Limit;  // they rest as limit orders, slice by slice
    } else {
        // A kind not named above is accepted and not refused, so one new kind does not fail a
        // listing. Its trigger and order price stay empty.
        o.order_type = OrderType::StopMarket;  // a trailing stop, or a kind the venue added since
    }
    return o;
}

Result<std::vector<Balance>> balances_of(const RawBalance& account) {
    // The `kit::` prefix matters: inside this namespace a bare RawBalance is the account record,
    // not the per-currency entry built here.
    std::vector<kit::RawBalance> entries;
    entries.reserve(account.details.size());
    // The texts go in by position as currency, available and frozen, and the field names passed
    // below keep that order. Swapping either pair would mix up free and locked funds.
    for (const CoinDetail& d : account.details) entries.push_back({d.ccy, d.availBal, d.frozenBal});
    return kit::balance_from_raw(entries, {"availBal", "frozenBal"});
}

}  // namespace olvane::okx
