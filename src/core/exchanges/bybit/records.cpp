/*
 * Turns Bybit replies into the client's own orders, balances, positions, candles and books.
 * Replies can be read in two ways: record tables check a parsed document field by field and name
 * what is wrong, while the scan functions read raw bytes and return nothing when the reply is not
 * plainly a success of the expected shape. The raw records keep the venue's numbers as texts, and
 * the conversions below them parse those texts and apply the venue's rules. The functions hold no
 * changing state, but result_of and ext_list_of return references into the document, which must
 * outlive them.
 */
#include "core/exchanges/bybit/records.hpp"

#include <limits>
#include <utility>

#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/json_reply.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace olvane::bybit {

namespace {

using json = nlohmann::json;
using kit::Presence;

// The envelope's "result": any value; the operation reads it from the document.
struct Present {
    using value_type = bool;
    // Accepts whatever stands under "result" and records only that it was there. Its shape differs
    // from one operation to the next, so each operation's own record checks it.
    static constexpr const char* expected = "any value";
    Result<bool> read(const json&, const kit::ReadContext&) const { return true; }
};

// retCode is the one required field, since without it success and refusal cannot be told apart.
// The field order is also that of the array form, where result_of takes element 2.
constexpr auto kEnvelope = kit::record<Envelope>(
    "Envelope", kit::i64("retCode", &Envelope::retCode), kit::text("retMsg", &Envelope::retMsg, Presence::Optional),
    kit::custom("result", &Envelope::has_result, Present{}, Presence::Optional));

// The four texts are required: a ticker without one of them is an error rather than a price of
// zero.
constexpr auto kTicker = kit::record<RawTicker>(
    "RawTicker", kit::text("lastPrice", &RawTicker::lastPrice), kit::text("bid1Price", &RawTicker::bid1Price),
    kit::text("ask1Price", &RawTicker::ask1Price), kit::text("volume24h", &RawTicker::volume24h));
constexpr auto kTickerList = kit::record<TickerList>("TickerList", kit::list("list", &TickerList::list, kTicker));

// A number is refused, not converted: the venue writes prices as texts, and passing one through a
// floating-point value could change its digits.
Result<std::string> string_element(const json& e, const kit::ReadContext& ctx) {
    if (!e.is_string()) return ctx.at(kit::invalid_type(e, "a string"), e);
    return e.get<std::string>();
}

// Candle rows: arrays of texts, any length.
struct Rows {
    using value_type = std::vector<std::vector<std::string>>;
    static constexpr const char* expected = "a sequence";
    // Checks only the nesting and the element type. Row length and the meaning of the columns are
    // left to candles_newest_first, so a row with extra columns still passes here.
    Result<value_type> read(const json& v, const kit::ReadContext& ctx) const {
        if (!v.is_array()) return ctx.at(kit::invalid_type(v, expected), v);
        value_type out;
        out.reserve(v.size());
        for (const json& row : v) {
            if (!row.is_array()) return ctx.at(kit::invalid_type(row, expected), row);
            std::vector<std::string> texts;
            texts.reserve(row.size());
            for (const json& e : row) {
                OLV_TRY(std::string text, string_element(e, ctx));
                texts.push_back(std::move(text));
            }
            out.push_back(std::move(texts));
        }
        return out;
    }
};
constexpr auto kKlineList = kit::record<KlineList>("KlineList", kit::custom("list", &KlineList::list, Rows{}));

// Book levels: exactly [price text, quantity text].
constexpr auto kDepth = kit::record<RawDepth>("RawDepth", kit::u64("u", &RawDepth::u),
                                              kit::i64("ts", &RawDepth::ts, Presence::Optional),
                                              kit::custom("b", &RawDepth::b, kit::TextPairs<kit::RawBookLevel>{}),
                                              kit::custom("a", &RawDepth::a, kit::TextPairs<kit::RawBookLevel>{}));

// The orderId is required because cancelling or querying the order later depends on it.
// placed_order fills in for an orderLinkId that is missing or empty.
constexpr auto kCreate = kit::record<CreateResult>(
    "CreateResult", kit::text("orderId", &CreateResult::orderId),
    kit::text("orderLinkId", &CreateResult::orderLinkId, Presence::Optional));

struct BatchList {
    json list;
};
// The elements stay raw JSON, so that one odd element does not fail the reading of the whole
// batch; read_batch_list checks that they form an array.
constexpr auto kBatch = kit::record<BatchList>("BatchCreateResult", kit::any("list", &BatchList::list));

// Required are the fields an Order cannot be built without. The prices and the filled amount are
// optional, as order_from_raw reads a blank one as none or zero. The symbol is optional too,
// because a query for one market uses the caller's symbol.
constexpr auto kOrder = kit::record<RawOrder>(
    "RawOrder", kit::text("symbol", &RawOrder::symbol, Presence::Optional), kit::text("orderId", &RawOrder::orderId),
    kit::text("orderLinkId", &RawOrder::orderLinkId, Presence::Optional), kit::text("side", &RawOrder::side),
    kit::text("orderType", &RawOrder::orderType), kit::text("orderStatus", &RawOrder::orderStatus),
    kit::text("qty", &RawOrder::qty), kit::text("cumExecQty", &RawOrder::cumExecQty, Presence::Optional),
    kit::text("price", &RawOrder::price, Presence::Optional),
    kit::text("avgPrice", &RawOrder::avgPrice, Presence::Optional),
    kit::text("stopOrderType", &RawOrder::stopOrderType, Presence::Optional),
    kit::text("triggerPrice", &RawOrder::triggerPrice, Presence::Optional),
    kit::text("marketUnit", &RawOrder::marketUnit, Presence::Nullable));
// Shared by read_order_list and scan_order_list_reply, so a field added to the order record
// reaches both readers.
constexpr auto kOrderList = kit::record<OrderList>(
    "OrderList", kit::list("list", &OrderList::list, kOrder),
    kit::text("nextPageCursor", &OrderList::nextPageCursor, Presence::Nullable));

// Only the coin's name is required. The amounts may be absent, and balances_of chooses its
// calculation by which of them hold text.
constexpr auto kCoin = kit::record<CoinBalance>(
    "CoinBalance", kit::text("coin", &CoinBalance::coin),
    kit::text("availableToWithdraw", &CoinBalance::availableToWithdraw, Presence::Optional),
    kit::text("locked", &CoinBalance::locked, Presence::Optional),
    kit::text("walletBalance", &CoinBalance::walletBalance, Presence::Optional),
    kit::text("totalPositionIM", &CoinBalance::totalPositionIM, Presence::Optional),
    kit::text("totalOrderIM", &CoinBalance::totalOrderIM, Presence::Optional),
    kit::text("bonus", &CoinBalance::bonus, Presence::Optional),
    kit::text("equity", &CoinBalance::equity, Presence::Optional),
    kit::text("usdValue", &CoinBalance::usdValue, Presence::Optional));
constexpr auto kAccount = kit::record<WalletAccount>(
    "WalletAccount", kit::text("totalAvailableBalance", &WalletAccount::totalAvailableBalance, Presence::Optional),
    kit::text("totalInitialMargin", &WalletAccount::totalInitialMargin, Presence::Optional),
    kit::list("coin", &WalletAccount::coin, kCoin));
constexpr auto kWallet = kit::record<WalletBalance>("WalletBalance", kit::list("list", &WalletBalance::list, kAccount));

// No field is optional: a position without its size, side or leverage fails the whole list instead
// of being reported with made-up values.
constexpr auto kPosition = kit::record<RawPosition>(
    "RawBybitPosition", kit::text("symbol", &RawPosition::symbol), kit::text("side", &RawPosition::side),
    kit::text("size", &RawPosition::size), kit::text("avgPrice", &RawPosition::avgPrice),
    kit::text("markPrice", &RawPosition::markPrice), kit::text("leverage", &RawPosition::leverage),
    kit::text("unrealisedPnl", &RawPosition::unrealisedPnl));
constexpr auto kPositionListRecord = kit::record<PositionList>(
    "PositionList", kit::list("list", &PositionList::list, kPosition),
    kit::text("nextPageCursor", &PositionList::nextPageCursor, Presence::Nullable));

constexpr auto kAccountInfoRecord =
    kit::record<AccountInfo>("AccountInfo", kit::text("marginMode", &AccountInfo::marginMode));

// A static value, so that field_of and ext_list_of can return a reference for a missing field
// without it dangling.
const json& null_json() {
    static const json kNull;
    return kNull;
}

// The member `key` of an object, or the element `index` of the array form.
const json& field_of(const json& root, std::string_view key, std::size_t index) {
    // A missing key gives null instead of an error; the record reader that receives it then
    // reports the wrong type. The index is used only when the root is an array, and one past its
    // end gives null as well.
    if (root.is_object()) {
        const json* found = kit::member(root, key);
        return found != nullptr ? *found : null_json();
    }
    if (root.is_array() && index < root.size()) return root[index];
    return null_json();
}

}  // namespace

namespace {

// An envelope whose retCode is 0 (a string retMsg where there is one), its
// "result" read by `result(in)`: what check_reply passes as it is.
template <class Read>
bool scan_envelope(std::string_view body, Read&& result) {
    // The values are positions in the key table below, so the two must keep the same order:
    // kResult is 2 because "result" is the third key.
    enum : int { kCode, kMessage, kResult };
    static constexpr kit::KeyTable<3> kKeys({"retCode", "retMsg", "result"});
    // Starts at a value other than 0, so that a reply without retCode cannot pass for a success.
    std::int64_t code = -1;
    kit::SeenKeys seen;
    // The code is compared only after the whole body is read, since retCode may follow the result.
    // The callback may therefore have filled its target from a reply that turns out to be refused,
    // and callers must drop that target when this returns false.
    return kit::scan_reply(body, [&](kit::Scanner& in) {
               return kit::reply_members(in, kKeys, seen, [&](int k) {
                   std::string_view message;
                   if (k == kCode) return kit::reply_i64(in, code);
                   if (k == kMessage) return in.plain_string(message);
                   return result(in);
               });
           }) &&
           code == 0 && kit::has_all(seen, {kCode, kResult});
}

}  // namespace

// The key enum follows the order of its table, as in scan_envelope, and this `seen` tracks the
// keys inside "result", apart from the envelope's own.
std::optional<OrderBookSnapshot> scan_depth_reply(std::string_view body) {
    enum : int { kUpdate, kTime, kBids, kAsks };
    static constexpr kit::KeyTable<4> kKeys({"u", "ts", "b", "a"});
    OrderBookSnapshot book;
    kit::SeenKeys seen;
    const bool read = scan_envelope(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            switch (k) {
                case kUpdate: return kit::reply_u64(in, book.last_update_id);
                case kTime: return kit::reply_i64(in, book.timestamp);
                case kBids: return in.reply_levels(book.bids, kit::LevelForm::TextPair);
                default: return in.reply_levels(book.asks, kit::LevelForm::TextPair);
            }
        });
    });
    // "ts" is not demanded, just as the kDepth record leaves it optional; the timestamp then keeps
    // its default. A book lacking either side is given up here, so that it is not taken for an
    // empty one.
    if (!read || !kit::has_all(seen, {kUpdate, kBids, kAsks})) return std::nullopt;
    return book;
}

std::optional<std::vector<Candle>> scan_kline_reply(std::string_view body) {
    static constexpr kit::KeyTable<1> kKeys({"list"});
    std::vector<Candle> candles;
    kit::SeenKeys seen;
    const bool read = scan_envelope(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int) {
            // Candles are appended in the venue's order, newest first; fetch_klines turns them
            // round.
            return in.array([&] { return kit::reply_text_candle(in, candles); });
        });
    });
    // Tells a missing "list" from an empty one: an empty list is a valid answer with no candles, a
    // missing one goes to the document reader for its error.
    if (!read || !seen.has(0)) return std::nullopt;
    return candles;
}

// Orders read before a failure are dropped with the local list, so the caller gets a whole page or
// nothing.
std::optional<OrderList> scan_order_list_reply(std::string_view body) {
    OrderList orders;
    if (!scan_envelope(body, [&](kit::Scanner& in) { return kit::scan_record(in, kOrderList, orders); }))
        return std::nullopt;
    return orders;
}

Result<Envelope> read_envelope(const kit::Document& doc) { return kEnvelope.read(doc.root(), {&doc, true}); }

// For {"retCode":0,"result":{...}} this is the inner object, and for the array form [0,"OK",{...}]
// the third element. The reference points into `doc`, so the document must stay alive while it is
// used.
const json& result_of(const kit::Document& doc) { return field_of(doc.root(), "result", 2); }

// The per-element outcomes of a batch stand beside "result", not in it. Null when either level is
// missing, which callers must expect.
const json& ext_list_of(const kit::Document& doc) {
    const json* ext = kit::member(doc.root(), "retExtInfo");
    const json* list = ext != nullptr ? kit::member(*ext, "list") : nullptr;
    return list != nullptr ? *list : null_json();
}

// A missing or null time gives 0, meaning unknown, and does not fail the call. A time that is
// present but not an integer is an error.
Result<std::int64_t> reply_time(const kit::Document& doc) {
    const json* time = kit::member(doc.root(), "time");
    if (time == nullptr || time->is_null()) return std::int64_t{0};
    if (const std::optional<std::int64_t> ms = kit::as_i64(*time)) return *ms;
    return ExchangeError::deserialization("reply time not an integer: " + kit::describe(*time));
}

Result<TickerList> read_ticker_list(const json& v, const kit::ReadContext& ctx) { return kTickerList.read(v, ctx); }
Result<KlineList> read_kline_list(const json& v, const kit::ReadContext& ctx) { return kKlineList.read(v, ctx); }
Result<RawDepth> read_depth(const json& v, const kit::ReadContext& ctx) { return kDepth.read(v, ctx); }
Result<CreateResult> read_create_result(const json& v, const kit::ReadContext& ctx) { return kCreate.read(v, ctx); }
Result<json> read_batch_list(const json& v, const kit::ReadContext& ctx) {
    OLV_TRY(BatchList batch, kBatch.read(v, ctx));
    // The record accepts any value for "list", so the array check is made here and callers can
    // walk the elements without testing it again.
    if (!batch.list.is_array()) return ctx.at(kit::invalid_type(batch.list, "a sequence"), v);
    return std::move(batch.list);
}
Result<RawOrder> read_order(const json& v, const kit::ReadContext& ctx) { return kOrder.read(v, ctx); }
Result<OrderList> read_order_list(const json& v, const kit::ReadContext& ctx) { return kOrderList.read(v, ctx); }
Result<WalletAccount> read_wallet_account(const json& v, const kit::ReadContext& ctx) { return kAccount.read(v, ctx); }
Result<WalletBalance> read_wallet_balance(const json& v, const kit::ReadContext& ctx) { return kWallet.read(v, ctx); }
Result<PositionList> read_position_list(const json& v, const kit::ReadContext& ctx) {
    return kPositionListRecord.read(v, ctx);
}
Result<AccountInfo> read_account_info(const json& v, const kit::ReadContext& ctx) { return kAccountInfoRecord.read(v, ctx); }

// Base and quote are joined with nothing between them: BTC and USDT give "BTCUSDT".
std::string market_id(const Symbol& market) { return kit::join_symbol(market, ""); }

// The id has no separator, so the split relies on the known quote suffixes: "BTCUSDT" gives BTC
// and USDT if USDT is among them. A new quote currency has to be added to that table.
Symbol split_market_id(std::string_view id) { return kit::split_by_quote_suffix(id, kQuoteSuffixes); }

// Two questions decide the kind: limit or market, and stop or plain. Any one sign makes it a stop:
// the conditional book, a stopOrderType that is not a plain order's, or a positive trigger. So
// "Limit" with trigger "95" is a StopLimit, and "Market" from the conditional book is a StopMarket
// even with trigger "0".
Result<OrderType> order_kind(const RawOrder& raw, bool conditional) {
    OLV_TRY(std::optional<Decimal> trigger, positive_decimal(raw.triggerPrice, "triggerPrice"));
    bool limit = raw.orderType == "Limit";
    if (!limit && raw.orderType != "Market") {
        // A kind the model lacks is read onto the nearest one, so that it
        // fails neither itself nor the list it stands in.
        OLV_TRY(std::optional<Decimal> price, positive_decimal(raw.price, "price"));
        // For an unknown kind the price decides: "101.5" makes it a limit order, "0" or an empty
        // text a market order.
        limit = price.has_value();
    }
    bool typed = true;  // a stopOrderType other than a plain order's
    // `typed` stays true only if the text differs from every entry of the table; a single match
    // clears it for good.
    for (const std::string_view none : kPlainStopTypes) typed = typed && raw.stopOrderType != none;
    if (conditional || typed || trigger) return limit ? OrderType::StopLimit : OrderType::StopMarket;
    return limit ? OrderType::Limit : OrderType::Market;
}

// A stop order counts as New both while it waits and once it has triggered. One cancelled after a
// partial fill is Canceled, and its fill still shows in filled_quantity. An unknown text is an
// error, because a guess could present a finished order as open.
Result<OrderStatus> parse_status(std::string_view text) {
    if (text == "New" || text == "Untriggered" || text == "Triggered") return OrderStatus::New;
    if (text == "PartiallyFilled") return OrderStatus::PartiallyFilled;
    if (text == "Filled") return OrderStatus::Filled;
    if (text == "Cancelled" || text == "Deactivated" || text == "PartiallyFilledCanceled") return OrderStatus::Canceled;
    if (text == "Rejected") return OrderStatus::Rejected;
    return ExchangeError::deserialization("unknown status " + quoted(text));
}

// The venue writes "0" or an empty text where there is no price. Both become none, so callers do
// not take zero for a real price; a text that is not a number is still an error naming `field`.
Result<std::optional<Decimal>> positive_decimal(std::string_view text, std::string_view field) {
    OLV_TRY(Decimal value, kit::parse_optional_decimal(text, field));
    return kit::price_or_none(value, field);
}

// `conditional` says which book the order was read from, and only order_kind uses it. The market
// is the caller's, so raw.symbol is not compared with it.
Result<Order> order_from_raw(const Symbol& market, const RawOrder& raw, bool conditional) {
    Order order;
    OLV_TRY(order.side, bybit::kSides.read(raw.side));
    OLV_TRY(order.order_type, order_kind(raw, conditional));
    OLV_TRY(order.status, parse_status(raw.orderStatus));
    OLV_TRY(order.quantity, kit::parse_quantity(raw.qty, "qty"));
    order.id = raw.orderId;
    // An empty link id leaves client_order_id unset, so that an order placed without one does not
    // seem to have an empty id.
    if (!raw.orderLinkId.empty()) order.client_order_id = raw.orderLinkId;
    order.symbol = market;
    OLV_TRY(order.filled_quantity, kit::parse_optional_quantity(raw.cumExecQty, "cumExecQty"));
    // Here qty is an amount of the quote coin, not of the base. The step needs the quantity and
    // the filled quantity already read, so it must stay below both.
    if (raw.marketUnit == kQuoteUnit) kit::read_quote_sized(order, order.filled_quantity);
    OLV_TRY(order.price, positive_decimal(raw.price, "price"));
    OLV_TRY(order.average_price, positive_decimal(raw.avgPrice, "avgPrice"));
    // A trigger makes the order a stop kind (order_kind); "0" or "" is none.
    OLV_TRY(order.stop_price, positive_decimal(raw.triggerPrice, "triggerPrice"));
    return order;
}

// The create reply holds only ids, so the rest of the order comes from the request. The venue's
// orderLinkId wins over the caller's when there is one.
Order placed_order(const OrderRequest& request, const CreateResult& created) {
    return kit::accepted_order(request, created.orderId,
                               created.orderLinkId.empty() ? request.client_order_id
                                                           : std::optional<std::string>(created.orderLinkId));
}

namespace {

// What a unified account leaves free of one coin (balances_of).
Result<Decimal> free_of(const WalletAccount& account, const CoinBalance& c) {
    // Works in two steps: what the coin itself has left, then a cap from the margin shared by the
    // account. The early returns below are the cases where no cap applies.
    const std::string what = "free amount of " + quoted(c.coin);
    OLV_TRY(Decimal wallet, kit::parse_optional_decimal(c.walletBalance, "walletBalance"));
    Decimal held;
    // These are the parts of the wallet balance that cannot be spent. With a wallet of 100, locked
    // 10, position margin 20, order margin 5 and no bonus, held is 35 and 65 is left.
    const std::pair<std::string_view, std::string_view> parts[] = {{c.locked, "locked"},
                                                                   {c.totalPositionIM, "totalPositionIM"},
                                                                   {c.totalOrderIM, "totalOrderIM"},
                                                                   {c.bonus, "bonus"}};
    for (const auto& [text, field] : parts) {
        OLV_TRY(Decimal part, kit::parse_optional_quantity(text, field));
        // The sum is checked at each step, so huge figures in a reply end in an error and not in a
        // wrapped or rounded balance.
        std::optional<Decimal> sum = held.checked_add(part);
        if (!sum) return ExchangeError::deserialization(what + " is out of range");
        held = *sum;
    }
    OLV_TRY(Decimal free, kit::quantity_difference(wallet, held, what));
    const std::string_view stated = trim_white_space(account.totalAvailableBalance);
    if (stated.empty() || stated == "null") return free;  // isolated margin: the coin's own figures say it all
    // Once the text is neither blank nor "null" it has to be a number; one that does not read
    // fails the balance instead of dropping the cap unnoticed.
    OLV_TRY(Decimal available, kit::in_field(kit::parse_decimal(stated), "totalAvailableBalance"));
    // Margin shared by the whole account but holding nothing leaves each coin
    // what it has (the available balance is net of the collateral haircut,
    // which binds nothing then). An account that does not say is taken to
    // hold something.
    const std::string_view initial = trim_white_space(account.totalInitialMargin);
    if (!initial.empty() && initial != "null") {
        OLV_TRY(Decimal held_margin, kit::in_field(kit::parse_decimal(initial), "totalInitialMargin"));
        // With an initial margin of "0" the cap is skipped: a coin with 65 left reports 65 even if
        // the account's available balance would convert to less.
        if (held_margin.is_zero()) return free;
    }

    // The account's available balance, in the coin at the coin's own value.
    OLV_TRY(Decimal equity, kit::parse_optional_decimal(c.equity, "equity"));
    OLV_TRY(Decimal usd, kit::parse_optional_decimal(c.usdValue, "usdValue"));
    // Also keeps the division below away from a zero divisor. Without a positive equity and value
    // there is no rate, and the coin's own figure stands.
    if (!equity.is_positive() || !usd.is_positive()) return free;  // no value to convert at
    // The coin's rate is equity over usdValue. With 1000 available, equity 2 and usdValue 4000,
    // the cap is 1000 * 2 / 4000 = 0.5 coin. Multiplying first avoids rounding the rate before it
    // is used; a product out of range is reported as an error.
    std::optional<Decimal> in_coin = available.checked_mul(equity);
    if (in_coin) in_coin = in_coin->checked_div(usd);
    if (!in_coin) return ExchangeError::deserialization(what + " is out of range");
    OLV_TRY(Decimal cap, kit::quantity_difference(*in_coin, Decimal(), what));
    // The cap can only lower the figure: 65 left with a cap of 0.5 gives 0.5, while 0.3 left stays
    // 0.3.
    return cap < free ? cap : free;
}

}  // namespace

// The free amount has two sources: it is computed from walletBalance when the reply gives one, and
// is availableToWithdraw otherwise. One coin that cannot be read fails the whole call, so a
// balance is never silently missing.
Result<std::vector<Balance>> balances_of(const WalletAccount& account) {
    std::vector<kit::RawBalance> raws;
    raws.reserve(account.coin.size());
    for (const CoinBalance& c : account.coin) {
        std::string free = c.availableToWithdraw;
        if (!trim_white_space(c.walletBalance).empty()) {
            // No longer the coin's free amount, but still a figure of the
            // reply: one that does not read is a broken reply.
            OLV_CHECK(kit::parse_optional_quantity(c.availableToWithdraw, "availableToWithdraw"));
            OLV_TRY(Decimal left, free_of(account, c));
            // Written back as text because RawBalance carries texts; both sources then go through
            // the same final parsing in balance_from_raw.
            free = kit::decimal_text(left);
        }
        raws.push_back(kit::RawBalance{c.coin, std::move(free), c.locked});
    }
    return kit::balance_from_raw(raws, {"availableToWithdraw", "locked"});
}

// "Sell" is a short and any other side text a long. The result may be none, which held_positions
// leaves out of its list.
Result<std::optional<Position>> position_from_raw(const RawPosition& raw) {
    // The venue writes the side apart from the size.
    return kit::sided_position(raw.size, "size", raw.side == "Sell" ? PositionSide::Short : PositionSide::Long,
                               split_market_id(raw.symbol),
                               {raw.avgPrice, raw.markPrice, raw.leverage, raw.unrealisedPnl});
}

// Portfolio margin is reported as Cross, since MarginMode is given no value of its own for it
// here. An unknown text is an error: taking it for either mode could misstate how much of the
// account a position puts at risk.
Result<MarginMode> account_margin_mode(std::string_view text) {
    if (text == kIsolatedMargin) return MarginMode::Isolated;
    if (text == kRegularMargin || text == kPortfolioMargin) return MarginMode::Cross;
    return ExchangeError::deserialization("unknown margin mode " + quoted(text));
}

// Joins the reasons into one text: messages "A" and "B" with codes "1" and "2" give "A (1); B
// (2)". An empty result means that no reason was listed, and set_margin_mode relies on that to
// tell success from refusal.
std::string refusal_reasons(const json& result) {
    const json* reasons = kit::member(result, "reasons");
    std::string out;
    if (reasons == nullptr || !reasons->is_array()) return out;
    for (const json& reason : *reasons) {
        if (!out.empty()) out += "; ";
        out += kit::str_or_empty(reason, "reasonMsg");
        // The code is added only when there is one, so a reason without it does not end in empty
        // brackets.
        if (const std::string_view code = kit::str_or_empty(reason, "reasonCode"); !code.empty()) {
            out += " (";
            out += code;
            out += ')';
        }
    }
    return out;
}

}  // namespace olvane::bybit
