/*
 * Turns KuCoin REST replies into typed records by two routes. The constexpr specs tie each JSON
 * key to a struct field and say whether it may be missing or null; the read_ functions apply a
 * spec to an already parsed document, nearly all of them to its "data" member. The scan_ functions
 * walk the reply's bytes instead, under the same envelope, and return nothing when a reply does
 * not fit. Order pages share one spec between both routes, while the book and candle scanners fill
 * the common snapshot and candle types directly, so their key and column orders are kept by hand.
 */
#include "core/exchanges/kucoin/records.hpp"

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_reply.hpp"
#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kucoin/internal.hpp"
#include "core/exchanges/kucoin/venue.hpp"

namespace olvane::kucoin {

namespace {

using kit::Presence;
using json = nlohmann::json;

// "data" is left out here because its shape differs per operation; data_of fetches it separately.
constexpr auto kEnvelope =
    kit::record<Envelope>("Envelope", kit::number_text("code", &Envelope::code),
                          kit::text("msg", &Envelope::msg, Presence::Nullable));

constexpr auto kServer = kit::record<BulletServer>(
    "BulletServer", kit::text("endpoint", &BulletServer::endpoint),
    kit::i64("pingInterval", &BulletServer::pingInterval, Presence::Nullable));
constexpr auto kToken = kit::record<BulletToken>(
    "BulletToken", kit::text("token", &BulletToken::token),
    kit::list("instanceServers", &BulletToken::instanceServers, kServer, Presence::Optional));

constexpr auto kStats = kit::record<RawStats>(
    "RawStats", kit::i64("time", &RawStats::time, Presence::Optional), kit::text("last", &RawStats::last),
    kit::text("buy", &RawStats::buy), kit::text("sell", &RawStats::sell), kit::text("vol", &RawStats::vol));

// A spot level is exactly [price text, size text].
constexpr auto kLevel =
    kit::record<RawLevel>("RawLevel", kit::text("price", &RawLevel::price), kit::text("size", &RawLevel::size));
// The spot sequence is a text, unlike the futures one, and may be missing along with the time;
// both sides of the book are required.
constexpr auto kDepth = kit::record<RawDepth>(
    "RawDepth", kit::i64("time", &RawDepth::time, Presence::Optional),
    kit::text("sequence", &RawDepth::sequence, Presence::Optional), kit::list("bids", &RawDepth::bids, kLevel),
    kit::list("asks", &RawDepth::asks, kLevel));

constexpr auto kFuturesTicker = kit::record<RawFuturesTicker>(
    "RawFuturesTicker", kit::decimal("price", &RawFuturesTicker::price),
    kit::decimal("bestBidPrice", &RawFuturesTicker::bestBidPrice, Presence::Nullable),
    kit::decimal("bestAskPrice", &RawFuturesTicker::bestAskPrice, Presence::Nullable),
    kit::i64("ts", &RawFuturesTicker::ts, Presence::Optional));

// A futures level is [price, size] as JSON numbers.
constexpr auto kNumberLevel = kit::record<RawNumberLevel>(
    "RawNumberLevel", kit::decimal("price", &RawNumberLevel::price), kit::quantity("size", &RawNumberLevel::size));
constexpr auto kFuturesDepth = kit::record<RawFuturesDepth>(
    "RawFuturesDepth", kit::u64("sequence", &RawFuturesDepth::sequence, Presence::Optional),
    kit::list("bids", &RawFuturesDepth::bids, kNumberLevel), kit::list("asks", &RawFuturesDepth::asks, kNumberLevel),
    kit::i64("ts", &RawFuturesDepth::ts, Presence::Optional));

// A null id is accepted because submit_order treats an empty orderId as a cue to look the order up
// by its client id. Making it required would turn such a reply into an error after the order
// request was already sent.
constexpr auto kPlaceResult =
    kit::record<PlaceResult>("PlaceResult", kit::text("orderId", &PlaceResult::orderId, Presence::Nullable));

// Futures orders carry their sizes as JSON numbers, spot orders as texts; the
// venue writes null for a text it leaves out (the client id of an order placed
// on its website, the price of a market order).
constexpr auto kOrder = kit::record<RawOrder>(
    "RawOrder", kit::text("id", &RawOrder::id), kit::text("clientOid", &RawOrder::clientOid, Presence::Nullable),
    kit::text("symbol", &RawOrder::symbol, Presence::Optional), kit::text("side", &RawOrder::side),
    kit::text("type", &RawOrder::type), kit::number_text("size", &RawOrder::size),
    kit::number_text("dealSize", &RawOrder::dealSize, Presence::Nullable),
    kit::number_text("funds", &RawOrder::funds, Presence::Nullable),
    kit::number_text("dealFunds", &RawOrder::dealFunds, Presence::Nullable),
    kit::number_text("price", &RawOrder::price, Presence::Nullable),
    kit::boolean("isActive", &RawOrder::isActive, Presence::Optional),
    kit::boolean("cancelExist", &RawOrder::cancelExist, Presence::Optional),
    kit::text("stop", &RawOrder::stop, Presence::Nullable), kit::text("status", &RawOrder::status, Presence::Nullable),
    kit::number_text("stopPrice", &RawOrder::stopPrice, Presence::Nullable));
// The page counts may be null: list_orders takes a totalPage of 0 as unknown and goes on for as
// long as pages come back full.
constexpr auto kOrderPage = kit::record<OrderPage>(
    "OrderPage", kit::list("items", &OrderPage::items, kOrder),
    kit::i64("currentPage", &OrderPage::currentPage, Presence::Nullable),
    kit::i64("totalPage", &OrderPage::totalPage, Presence::Nullable));

constexpr auto kAccount = kit::record<RawAccount>(
    "RawAccount", kit::text("currency", &RawAccount::currency),
    kit::text("available", &RawAccount::available, Presence::Optional),
    kit::text("holds", &RawAccount::holds, Presence::Optional));

// balances() adds the two margins to get the locked amount, so a null one must not fail the whole
// account.
constexpr auto kFuturesAccount = kit::record<RawFuturesAccount>(
    "RawFuturesAccount", kit::text("currency", &RawFuturesAccount::currency),
    kit::decimal("availableBalance", &RawFuturesAccount::availableBalance),
    kit::decimal("orderMargin", &RawFuturesAccount::orderMargin, Presence::Nullable),
    kit::decimal("positionMargin", &RawFuturesAccount::positionMargin, Presence::Nullable));

// The venue answers each leg with "id" (older replies) or "orderId", and
// writes a null "failMsg" for a leg that went through.
constexpr auto kMultiResult = kit::record<MultiResult>(
    "MultiResult", kit::text("orderId", &MultiResult::orderId, Presence::Nullable),
    kit::text("id", &MultiResult::id, Presence::Nullable),
    kit::text("status", &MultiResult::status, Presence::Nullable),
    kit::text("failMsg", &MultiResult::failMsg, Presence::Nullable));
// This "data" lies inside the envelope's own: read_multi_batch starts from data_of, so the legs
// are found at {"data":{"data":[...]}}.
constexpr auto kMultiBatch =
    kit::record<MultiBatch>("MultiBatch", kit::list("data", &MultiBatch::data, kMultiResult, Presence::Optional));

// The quantity is read as a signed whole number, so a fractional one does not fit this record.
constexpr auto kPosition = kit::record<RawKuPosition>(
    "RawKuPosition", kit::text("symbol", &RawKuPosition::symbol), kit::i64("currentQty", &RawKuPosition::currentQty),
    kit::decimal("avgEntryPrice", &RawKuPosition::avgEntryPrice, Presence::Nullable),
    kit::decimal("markPrice", &RawKuPosition::markPrice, Presence::Nullable),
    kit::decimal("realLeverage", &RawKuPosition::realLeverage, Presence::Nullable),
    kit::decimal("unrealisedPnl", &RawKuPosition::unrealisedPnl, Presence::Nullable),
    kit::boolean("crossMode", &RawKuPosition::crossMode, Presence::Optional));

// For replies whose "data" is one record. The context carries the document the value came from, so
// the value and the context must belong to the same one.
template <class Spec>
auto read_data(const Spec& spec, const kit::Document& doc) {
    return spec.read(data_of(doc), kit::ReadContext{&doc});
}

// For replies whose "data" is itself the array, with no object around it; a paged listing goes
// through read_data and its "items" instead.
template <class Spec>
auto read_data_list(const Spec& spec, const kit::Document& doc) {
    return kit::read_list(spec, data_of(doc), kit::ReadContext{&doc});
}

}  // namespace

// The one reader that starts at the root, as code and msg sit beside "data", not in it.
Result<Envelope> read_envelope(const kit::Document& doc) { return kEnvelope.read(doc.root(), kit::ReadContext{&doc}); }

const json& data_of(const kit::Document& doc) {
    // Static because the function returns a reference: a local null would be gone by the time the
    // caller looked at it. A missing "data" and an explicit null thus look the same, which
    // fetch_order uses to report an order as not found. Otherwise the reference points into the
    // document and is valid only as long as that lives.
    static const json kNull;
    const json* data = kit::member(doc.root(), "data");
    return data != nullptr ? *data : kNull;
}

Result<BulletToken> read_bullet_token(const kit::Document& doc) { return read_data(kToken, doc); }
Result<RawStats> read_stats(const kit::Document& doc) { return read_data(kStats, doc); }
Result<RawDepth> read_depth(const kit::Document& doc) { return read_data(kDepth, doc); }

namespace {

// An envelope of the success code (a text, or the number as written; a msg
// text or null), its data read by `data(in)`: what check_reply passes on.
template <class Read>
bool scan_envelope(std::string_view body, Read&& data) {
    return kit::scan_code_envelope(body, {kOkCode, true, true}, data);
}

}  // namespace

std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body) {
    // The enumerators are positions in kKeys: "bids" is third there and kBids is 2. Reordering one
    // without the other would send values to the wrong field.
    enum : int { kTime, kSequence, kBids, kAsks };
    static constexpr kit::KeyTable<4> kKeys({"time", "sequence", "bids", "asks"});
    OrderBookSnapshot book;
    kit::SeenKeys seen;
    const bool read = scan_envelope(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            std::string_view sequence;
            switch (k) {
                case kTime: return kit::reply_i64(in, book.timestamp);
                case kSequence:
                    if (!in.plain_string(sequence)) return false;
                    // A sequence that is a plain text but not a number leaves last_update_id
                    // untouched and the book is still accepted; a value that is no plain text
                    // declines the whole reply.
                    if (const Result<std::uint64_t> number = kit::parse_u64_text(sequence)) book.last_update_id = number.value();
                    return true;
                case kBids: return in.reply_levels(book.bids, kit::LevelForm::TextPair);
                default: return in.reply_levels(book.asks, kit::LevelForm::TextPair);
            }
        });
    });
    // Only the two sides are demanded, the same rule kDepth sets; a reply without time or sequence
    // still gives a book.
    if (!read || !kit::has_all(seen, {kBids, kAsks})) return std::nullopt;
    return book;
}

std::optional<std::vector<Candle>> scan_spot_candle_reply(std::string_view body) {
    // The kit's column order (time, open, high, low, close, volume) in the venue's row.
    static constexpr kit::CandleColumns kColumns{0, 1, 3, 4, 2, 5};
    // Since the venue puts close before high and low, a row of time, 10, 12, 13, 9, 500 must give
    // open 10, high 13, low 9, close 12. Columns 3, 4 and 2 in the table above do that.
    std::vector<Candle> candles;
    const bool read = scan_envelope(body, [&](kit::Scanner& in) {
        return in.array([&] { return kit::reply_text_candle(in, candles, kit::TimeUnit::Seconds, kColumns); });
    });
    if (!read) return std::nullopt;
    return candles;
}

std::optional<std::vector<Candle>> scan_futures_candle_reply(std::string_view body) {
    std::vector<Candle> candles;
    const bool read = scan_envelope(body, [&](kit::Scanner& in) {
        return in.array([&] {
            std::int64_t time = 0;
            double values[5] = {};  // open, high, low, close, volume
            std::size_t count = 0;
            const bool row = kit::reply_row(in, count, [&](std::size_t i) {
                if (i == 0) return kit::reply_i64(in, time);
                // Column 0 is the time, so the figures shift down by one: column 1, the open, goes
                // to values[0] and column 5, the volume, to values[4]. Columns past 5 are skipped,
                // so a longer row still reads.
                if (i <= 5) return kit::reply_f64(in, values[i - 1]);
                return in.skip_unique_value();
            });
            // A short row would leave zeros in values that look like real figures, so fewer than
            // six columns declines the row.
            if (!row || count < 6) return false;
            const Result<Candle> candle = kit::make_candle(
                {values[0], values[1], values[2], values[3], values[4], time}, kit::TimeUnit::Milliseconds);
            // One row that makes no valid candle declines the page, rather than leaving a silent
            // gap in the series.
            if (!candle) return false;
            candles.push_back(candle.value());
            return true;
        });
    });
    if (!read) return std::nullopt;
    return candles;
}

std::optional<OrderBookSnapshot> scan_futures_book_reply(std::string_view body) {
    // The order differs from the spot scanner's and follows this function's own kKeys, where the
    // time is keyed "ts".
    enum : int { kSequence, kBids, kAsks, kTime };
    static constexpr kit::KeyTable<4> kKeys({"sequence", "bids", "asks", "ts"});
    OrderBookSnapshot book;
    kit::SeenKeys seen;
    const bool read = scan_envelope(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            switch (k) {
                case kSequence: return kit::reply_u64(in, book.last_update_id);
                case kBids: return in.reply_levels(book.bids, kit::LevelForm::FigurePair);
                case kAsks: return in.reply_levels(book.asks, kit::LevelForm::FigurePair);
                default: return kit::reply_i64(in, book.timestamp);
            }
        });
    });
    if (!read || !kit::has_all(seen, {kBids, kAsks})) return std::nullopt;
    // The venue's futures "ts" is in nanoseconds while the snapshot holds milliseconds, so
    // 1700000000123456789 becomes 1700000000123. This waits until the scan has succeeded, as the
    // members may come in any order.
    book.timestamp /= kNanosPerMilli;
    return book;
}
Result<RawFuturesTicker> read_futures_ticker(const kit::Document& doc) { return read_data(kFuturesTicker, doc); }
Result<RawFuturesDepth> read_futures_depth(const kit::Document& doc) { return read_data(kFuturesDepth, doc); }
Result<PlaceResult> read_place_result(const kit::Document& doc) { return read_data(kPlaceResult, doc); }
// A null "data" is no order record, so a caller that must tell "not found" from a malformed reply
// checks data_of first, as fetch_order does.
Result<RawOrder> read_order(const kit::Document& doc) { return read_data(kOrder, doc); }
Result<OrderPage> read_order_page(const kit::Document& doc) { return read_data(kOrderPage, doc); }
Result<std::vector<RawOrder>> read_order_list(const kit::Document& doc) { return read_data_list(kOrder, doc); }
Result<std::vector<RawAccount>> read_accounts(const kit::Document& doc) { return read_data_list(kAccount, doc); }
Result<RawFuturesAccount> read_futures_account(const kit::Document& doc) { return read_data(kFuturesAccount, doc); }
Result<MultiBatch> read_multi_batch(const kit::Document& doc) { return read_data(kMultiBatch, doc); }
Result<std::vector<RawKuPosition>> read_positions(const kit::Document& doc) {
    return read_data_list(kPosition, doc);
}

// Reads with the same kOrderPage spec as read_order_page, so a field added there reaches both
// routes. list_orders hands both functions to call_read.
std::optional<OrderPage> scan_order_page(std::string_view body) {
    OrderPage page;
    if (!scan_envelope(body, [&](kit::Scanner& in) { return kit::scan_record(in, kOrderPage, page); }))
        return std::nullopt;
    return page;
}

}  // namespace olvane::kucoin
