/*
 * Turns Kraken's spot and futures JSON into candles, order books, orders, balances and positions.
 * Several replies have two routes: a scan function reads the raw bytes and returns nothing when
 * the reply strays from the shape it expects, and a reader of the parsed document accepts more
 * forms and names what is wrong. Both routes meet in shared builders such as candle_of, spot_order
 * and futures_order, so a rule changed there changes for both. An empty scan result is therefore a
 * cue to use the document and not an error in itself. Nothing read is kept between calls.
 */
#include "core/exchanges/kraken/records.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_reply.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/text.hpp"

namespace olvane::kraken {

namespace {

using kit::member;

// A candle value: a JSON number, or a string holding a float.
// A figure's text: an optional "+", then a float as from_chars reads it.
std::optional<double> float_text(std::string_view text) {
    // from_chars does not take a leading plus sign, so it is stepped over by hand: "+1.5" reads as
    // 1.5.
    const char* first = text.data();
    const char* const last = first + text.size();
    if (first != last && *first == '+') ++first;
    double out = 0;
    const auto [end, ec] = std::from_chars(first, last, out, std::chars_format::general);
    // The whole text has to be used up. An empty text or a lone "+" has nothing to read, "1.5x"
    // stops before the end, and "1e999" is out of range; each gives no value.
    if (first == last || end != last || ec != std::errc()) return std::nullopt;
    return out;
}

// A value that is neither a number nor text, null included, gives nothing, and the caller words
// the error.
std::optional<double> float_value(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    return float_text(v.get_ref<const std::string&>());
}

// A figure read from the bytes as float_value reads it from the document.
bool scan_float(kit::Scanner& in, double& out) {
    // The opening quote decides the form: quoted text goes through float_text, so both routes take
    // the same spellings. `out` is written from a text only after all of it has read.
    if (!in.at('"')) return kit::reply_f64(in, out);
    std::string_view text;
    if (!in.plain_string(text)) return false;
    const std::optional<double> value = float_text(text);
    if (!value) return false;
    out = *value;
    return true;
}

// A JSON integer time within the signed 64-bit range.
std::optional<std::int64_t> time_value(const json* v) { return v != nullptr ? kit::as_i64(*v) : std::nullopt; }

// The five figures must stand as open, high, low, close, volume. The column table, the name table
// and the index sums in the scanners all fill the array in that order. The unit says what `time`
// counts, and the result can still be an error.
Result<Candle> candle_of(std::int64_t time, kit::TimeUnit unit, const double (&f)[5]) {
    return kit::make_candle({.open = f[0], .high = f[1], .low = f[2], .close = f[3], .volume = f[4], .timestamp = time},
                            unit);
}

// Status of a futures order by the words its status text holds.
OrderStatus futures_status(std::string_view text) {
    // The order of the tests matters. "partiallyFilled" holds both "partial" and "filled" and must
    // meet the partial test first. Searching for "cancel" covers both spellings of cancelled. Text
    // that matches nothing, an empty one included, counts as a new order.
    const std::string s = ascii_lower(text);
    const auto has = [&s](const char* word) { return s.find(word) != std::string::npos; };
    if (has("cancel") || has("expired")) return OrderStatus::Canceled;
    if (has("reject")) return OrderStatus::Rejected;
    if (has("partial")) return OrderStatus::PartiallyFilled;
    if (has("fully") || has("filled") || has("executed")) return OrderStatus::Filled;
    return OrderStatus::New;
}

// An absent text and an empty one are the same here, so an order without a client id does not get
// an empty one.
std::optional<std::string> nonempty_text(const json& object, std::string_view key) {
    const std::string_view text = kit::str_or_empty(object, key);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace

// Tells apart a price that is not there from one that does not read: absent or null is a success
// without a value, while an unreadable figure is an error that names the key. A figure that reads
// still has to pass price_or_none.
Result<std::optional<Decimal>> positive_member(const json& object, std::string_view key,
                                               const kit::ReadContext& ctx) {
    const json* v = member(object, key);
    if (v == nullptr || v->is_null()) return std::optional<Decimal>();
    OLV_TRY(const Decimal value, kit::in_field(kit::number_value(*v, ctx), key));
    return kit::price_or_none(value, key);
}

// An absent member gives 0, the mark for no time. A null, a number or a text without a time zone
// is an error, so a caller that allows null must test for it first.
Result<std::int64_t> utc_time(const json& element, std::string_view key) {
    const json* v = member(element, key);
    if (v == nullptr) return std::int64_t{0};
    if (v->is_string()) {
        const std::string& text = v->get_ref<const std::string&>();
        if (const std::optional<std::int64_t> ms = kit::parse_utc_time_ms(text, kit::MissingZone::Refused)) return *ms;
        return fail("invalid " + std::string(key) + " " + quoted(text));
    }
    return fail("invalid " + std::string(key) + ": " + kit::describe(*v));
}

// A level is a list of price, quantity and perhaps more, which is ignored: ["30000.1", "2.5",
// 1688671200] gives 30000.1 and 2.5. The sizes are tested before each access because reading a
// constant JSON array past its end is undefined.
Result<BookLevel> depth_level(const json& level, const kit::ReadContext& ctx) {
    if (!level.is_array()) return fail("depth level not an array");
    if (level.empty()) return fail("depth price missing");
    BookLevel out;
    OLV_TRY(out.price, kit::number_value(level[0], ctx));
    if (level.size() < 2) return fail("depth quantity missing");
    OLV_TRY(out.quantity, kit::number_value(level[1], ctx));
    // The two figures are judged as a pair once both have read.
    return kit::checked_book_level(out);
}

// Takes a pointer so that callers can pass what member() found without a test of their own. Null
// is an error, an empty list an empty side, and one bad level fails the whole side.
Result<std::vector<BookLevel>> depth_levels(const json* levels, const kit::ReadContext& ctx) {
    if (levels == nullptr || !levels->is_array()) return fail("missing depth levels");
    std::vector<BookLevel> out;
    out.reserve(levels->size());
    for (const json& level : *levels) {
        OLV_TRY(BookLevel l, depth_level(level, ctx));
        out.push_back(std::move(l));
    }
    return out;
}

namespace {

// A book's sides: "bids" and "asks", both there, the other members skipped.
bool scan_sides(kit::Scanner& in, OrderBookSnapshot& book) {
    // The values are the positions of the names in the key table below, and the callback is handed
    // such a position. The two lists must stay in the same order.
    enum : int { kBids, kAsks };
    static constexpr kit::KeyTable<2> kKeys({"bids", "asks"});
    kit::SeenKeys seen;
    return kit::reply_members(in, kKeys, seen,
                              [&](int k) {
                                  // The levels go straight into the book. If the scan fails later,
                                  // the half-filled book is dropped by the callers, which return
                                  // it only after a complete read.
                                  return in.reply_levels(k == kBids ? book.bids : book.asks,
                                                         kit::LevelForm::TextsOrNumbers);
                              }) &&
           kit::has_all(seen, {kBids, kAsks});
}

}  // namespace

// Leaves the book's symbol unset, as the reply names the pair in the venue's own way; the caller
// has to fill it in. Nothing returned means the document should be read instead.
std::optional<OrderBookSnapshot> scan_spot_book(std::string_view body) {
    enum : int { kError, kResult };
    static constexpr kit::KeyTable<2> kKeys({"error", "result"});
    OrderBookSnapshot book;
    kit::SeenKeys seen;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            // Just an empty list is accepted, with or without blanks inside. Any entry ends the
            // scan, which leaves errors to the document route.
            if (k == kError) return in.eat('[') && (in.ws(), in.eat(']'));
            // One pair's book: with more, the document reader takes the first by key order.
            std::size_t pairs = 0;
            // The count is tested twice: a second pair stops the scan at once, and an empty
            // object, where the callback does not run, fails on the count of 0.
            return in.object([&](std::string_view) { return pairs++ == 0 && scan_sides(in, book); }) && pairs == 1;
        });
    });
    // A reply can read through without having a "result" at all, so its presence is asked for
    // separately.
    if (!read || !seen.has(kResult)) return std::nullopt;
    return book;
}

// Like the spot scan, but the book sits directly under "orderBook" and the reply states its
// outcome in a word. The symbol is again left to the caller.
std::optional<OrderBookSnapshot> scan_futures_book(std::string_view body) {
    enum : int { kResult, kBook };
    static constexpr kit::KeyTable<2> kKeys({"result", "orderBook"});
    OrderBookSnapshot book;
    kit::SeenKeys seen;
    std::string_view result;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            if (k == kResult) return in.plain_string(result);
            return scan_sides(in, book);
        });
    });
    // The word is weighed after the scan because it may come before or after the book. A reply
    // without it fails here as well.
    if (!read || result != "success" || !seen.has(kBook)) return std::nullopt;
    return book;
}

// Reads a row by position. Seven elements are the least that will do, since the volume is at index
// 6; an eighth may be missing and is not looked at.
Result<Candle> spot_candle(const json& row) {
    if (!row.is_array()) return fail("kline row not an array");
    if (row.size() < 7) return fail("kline row too short");
    const std::optional<std::int64_t> time = kit::as_i64(row[0]);
    if (!time) return fail("kline time not an integer");
    double f[5] = {};
    constexpr std::size_t kColumns[5] = {1, 2, 3, 4, 6};  // open, high, low, close, volume (5 is the vwap)
    // The table maps the candle's order to the row's: i = 3 reads row[4], the close, and i = 4
    // jumps to row[6], the volume.
    for (std::size_t i = 0; i < 5; ++i) {
        const std::optional<double> v = float_value(row[kColumns[i]]);
        if (!v) return fail("kline field not a number");
        f[i] = *v;
    }
    // Spot OHLC times count seconds.
    return candle_of(*time, kit::TimeUnit::Seconds, f);
}

// Reads a candle by its member names, so the order and any further members do not matter. The time
// must be a JSON integer, and an absent one and one of another type end in the same error.
Result<Candle> futures_candle(const json& candle) {
    const std::optional<std::int64_t> time = time_value(member(candle, "time"));
    if (!time) return fail("candle time missing");
    double f[5] = {};
    constexpr const char* kNames[5] = {"open", "high", "low", "close", "volume"};
    for (std::size_t i = 0; i < 5; ++i) {
        const json* v = member(candle, kNames[i]);
        if (v == nullptr) return fail(std::string("candle ") + kNames[i] + " missing");
        // A figure may be a number or a text, as on spot.
        const std::optional<double> value = float_value(*v);
        if (!value) return fail(std::string("candle ") + kNames[i] + " not a number");
        f[i] = *value;
    }
    // Kraken Futures chart times count milliseconds.
    return candle_of(*time, kit::TimeUnit::Milliseconds, f);
}

// Shared by both venues, with the row reader passed in. The rows must be a list sorted oldest
// first, as keep_latest cuts from the front. One bad row fails them all.
Result<std::vector<Candle>> latest_candles(const json& rows, Result<Candle> (*read)(const json&), std::uint32_t limit) {
    std::vector<Candle> out;
    out.reserve(rows.size());
    for (const json& row : rows) {
        OLV_TRY(Candle c, read(row));
        out.push_back(c);
    }
    keep_latest(out, limit);
    return out;
}

// Builds the candles while walking the bytes, with no document in between. It holds each row to
// the same rules as spot_candle, and gives up on the whole reply where that function would report
// an error.
std::optional<std::vector<Candle>> scan_spot_candles(std::string_view body) {
    enum : int { kError, kResult };
    static constexpr kit::KeyTable<2> kKeys({"error", "result"});
    std::vector<Candle> candles;
    kit::SeenKeys seen;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            if (k == kError) return in.eat('[') && (in.ws(), in.eat(']'));
            // One pair's rows: with more, the document reader takes the first by key order.
            std::size_t pairs = 0;
            // A key given twice ends the scan, as it would leave open which of the two values
            // counts.
            kit::UniqueKeys keys;
            return in.object([&](std::string_view key) {
                if (!keys.add(key)) return false;
                // Passed over before the pairs are counted, so "last" may come before or after the
                // rows.
                if (key == "last") return in.skip_unique_value();
                // Only the first other member is read as rows. A second one stops the scan, and
                // the closing test on the count refuses a reply with none.
                return pairs++ == 0 && in.array([&] {
                    // [time, open, high, low, close, vwap, volume, count]
                    std::int64_t time = 0;
                    double f[5] = {};
                    std::size_t count = 0;
                    const bool row = kit::reply_row(in, count, [&](std::size_t i) {
                        switch (i) {
                            case 0: return kit::reply_i64(in, time);
                            // Columns 1 to 4 go to f[0] to f[3], so the close in column 4 lands in
                            // f[3]. The volume in column 6 takes f[4], and the columns between and
                            // after are skipped.
                            case 1: case 2: case 3: case 4: return scan_float(in, f[i - 1]);
                            case 6: return scan_float(in, f[4]);
                            default: return in.skip_unique_value();
                        }
                    });
                    // The same least length as in spot_candle. A shorter row would leave the
                    // volume at its starting 0 and pass for a candle without trades.
                    if (!row || count < 7) return false;
                    const Result<Candle> candle = candle_of(time, kit::TimeUnit::Seconds, f);
                    // The reason is dropped here; the document route meets the same error in
                    // candle_of and reports it.
                    if (!candle) return false;
                    candles.push_back(candle.value());
                    return true;
                });
            }) && pairs == 1;
        });
    });
    // An empty list of rows is a good answer and gives an empty vector, which is not the same as
    // nothing returned.
    if (!read || !seen.has(kResult)) return std::nullopt;
    return candles;
}

// The document route to what scan_spot_candles gives. It is more lenient: with several pairs it
// takes the first list in key order, where the scan gives up.
Result<std::vector<Candle>> spot_candles_from_document(const kit::Document& reply) {
    // {"XXBTZUSD": [[time, open, ...], ...], "last": 1688672160}
    const json* result = member(reply.root(), "result");
    const json* rows = nullptr;
    if (result != nullptr && result->is_object()) {
        for (auto it = result->begin(); it != result->end() && rows == nullptr; ++it)
            if (it.key() != "last" && it.value().is_array()) rows = &it.value();
    }
    if (rows == nullptr) return fail("missing OHLC rows");
    // The limit of 0 keeps every candle, which leaves the cutting to the caller, as in the scan.
    return latest_candles(*rows, spot_candle, 0);
}

// Fills the same array as futures_candle, but from the bytes and in whatever order the members
// come. The members of each candle are tracked in a set of their own, made anew for every candle.
std::optional<std::vector<Candle>> scan_futures_candles(std::string_view body) {
    enum : int { kCandles, kResult };
    static constexpr kit::KeyTable<2> kKeys({"candles", "result"});
    // The five figures follow one another from kOpen on, so m - kOpen is the place in the array:
    // kClose is 4 and gives 3, kVolume is 5 and gives 4. A name put among them shifts these
    // places.
    enum : int { kTime, kOpen, kHigh, kLow, kClose, kVolume };
    static constexpr kit::KeyTable<6> kFields({"time", "open", "high", "low", "close", "volume"});
    std::vector<Candle> candles;
    kit::SeenKeys seen;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            // A result word is the reply check's to weigh.
            if (k == kResult) return false;
            return in.array([&] {
                std::int64_t time = 0;
                double f[5] = {};
                kit::SeenKeys fields;
                const bool candle_read = kit::reply_members(in, kFields, fields, [&](int m) {
                    return m == kTime ? kit::reply_i64(in, time) : scan_float(in, f[m - kOpen]);
                });
                // All six members must have been seen. The figures start at 0, so a missing one
                // would otherwise pass as a price of 0.
                if (!candle_read || !kit::has_all(fields, {kTime, kOpen, kHigh, kLow, kClose, kVolume})) return false;
                const Result<Candle> candle = candle_of(time, kit::TimeUnit::Milliseconds, f);
                if (!candle) return false;
                candles.push_back(candle.value());
                return true;
            });
        });
    });
    // A reply that reads through but has no "candles" is left to the document route, which names
    // what is missing.
    if (!read || !seen.has(kCandles)) return std::nullopt;
    return candles;
}

// Gives every candle of the reply, uncut; an empty list is a success.
Result<std::vector<Candle>> futures_candles_from_document(const kit::Document& reply) {
    const json* rows = member(reply.root(), "candles");
    if (rows == nullptr || !rows->is_array()) return fail("missing candles");
    return latest_candles(*rows, futures_candle, 0);
}

// Works in place on candles sorted oldest first. Of five candles with a limit of 2 the first three
// go; a limit of 0, or one not below the count, changes nothing.
void keep_latest(std::vector<Candle>& candles, std::uint32_t limit) {
    // The size test also keeps end() minus the limit from falling before the beginning.
    if (limit > 0 && candles.size() > limit)
        candles.erase(candles.begin(), candles.end() - static_cast<std::ptrdiff_t>(limit));
}

// Builds an order from one spot entry for the document route and the scan alike; the scan passes
// an empty context, having no document. Whatever member is read here or in spot_listed must also
// be in the scan's name lists, or the scan would take it for absent.
Result<Order> spot_order(const Symbol& market, std::string id, const json& order, const kit::ReadContext& ctx) {
    // Gives `d` an object to refer to when "descr" is missing. It is static because a temporary
    // would be gone once the reference is used. The order kind is then empty, which
    // spot_order_type refuses.
    static const json kNone = json::object();
    const json* descr = member(order, "descr");
    const json& d = descr != nullptr ? *descr : kNone;
    const std::string_view type = kit::str_or_empty(d, "ordertype");
    const std::string_view status = kit::str_or_empty(order, "status");

    Order o;
    o.id = std::move(id);
    o.symbol = market;
    o.client_order_id = nonempty_text(order, "cl_ord_id");
    OLV_TRY(o.side, kraken::kSides.read(kit::str_or_empty(d, "type")));
    OLV_TRY(o.order_type, spot_order_type(type));
    // The accepted words are listed one by one. A word that is not among them is an error, so a
    // state new to the code does not pass for an open order.
    if (status == "open" || status == "pending") {
        o.status = OrderStatus::New;
    } else if (status == "closed") {
        o.status = OrderStatus::Filled;
    } else if (status == "canceled") {
        o.status = OrderStatus::Canceled;
    } else if (status == "expired") {
        o.status = OrderStatus::Expired;
    } else {
        return fail("unknown status " + quoted(status));
    }
    // The size is required, while an absent executed size is let through.
    OLV_TRY(o.quantity, kit::number_quantity_member(order, "vol", ctx));
    OLV_TRY(o.filled_quantity, kit::optional_quantity_field(order, "vol_exec", ctx));
    // A triggered kind's "price" is its trigger and its limit, if any,
    // "price2"; a trailing kind's are offsets from the market, no prices.
    if (is_stop(o.order_type)) {
        // A stop-loss-limit with price 29000 and price2 28900 gets the trigger 29000 and the limit
        // 28900. A trailing kind leaves both unset.
        if (!trailing_spot_type(type)) {
            OLV_TRY(o.stop_price, positive_member(d, "price", ctx));
            // The second price is read for stop-limit alone; for a stop-market order price2 is not
            // looked at.
            if (o.order_type == OrderType::StopLimit) {
                OLV_TRY(o.price, positive_member(d, "price2", ctx));
            }
        }
    } else if (o.order_type == OrderType::Limit || o.order_type == OrderType::Market) {
        // The member may be absent, but one that is there must read. It then goes through
        // positive_or_none, so that a price of 0 on a market order does not become a limit.
        if (member(d, "price") != nullptr) {
            OLV_TRY(const Decimal limit_price, kit::number_member(d, "price", ctx));
            o.price = kit::positive_or_none(limit_price);
        }
    }
    // This "price" is the order's own, the average of its fills, and not the one inside "descr",
    // which is the limit or the trigger.
    OLV_TRY(o.average_price, positive_member(order, "price", ctx));
    return o;
}

namespace {

// Whether an open order is listed, and under which market: `market` where one
// was asked for (the order's "descr" must name its pair), else that pair's.
std::optional<Symbol> spot_listed(const std::optional<Symbol>& market, const std::string& wanted, const json& order) {
    // Nothing returned means the order is to be skipped, not that it is faulty. Both routes use
    // this test, so they list the same orders.
    const json* descr = member(order, "descr");
    const json* pair = descr != nullptr ? member(*descr, "pair") : nullptr;
    const bool text = pair != nullptr && pair->is_string();
    const std::string_view pair_text = text ? std::string_view(pair->get_ref<const std::string&>()) : "";
    if (market) {
        // An order whose pair is missing or not text cannot be shown to belong to the market asked
        // for and is left out.
        if (!text || pair_text != wanted) return std::nullopt;
        return *market;
    }
    return split_pair(pair_text);
}

}  // namespace

// Copies just the needed members of each order into a small JSON object and hands it to
// spot_order, so that the rules for an order stand in one place. The orders are converted after
// the scan, once they are sorted and checked for repeated ids.
std::optional<std::vector<Order>> scan_spot_open_orders(std::string_view body, const std::optional<Symbol>& market) {
    enum : int { kError, kResult };
    static constexpr kit::KeyTable<2> kEnvelope({"error", "result"});
    static constexpr kit::KeyTable<1> kResultKeys({"open"});
    // The members spot_order reads, "descr" an object of its own.
    enum : int { kDescr = 0 };
    // These names and the ones for "descr" must cover all that spot_order and spot_listed read.
    // "descr" stays first, as kDescr is its position.
    static constexpr std::array<std::string_view, 6> kNames{"descr", "status", "cl_ord_id", "vol", "vol_exec", "price"};
    static constexpr kit::KeyTable<6> kKeys(kNames);
    static constexpr std::array<std::string_view, 5> kDescrNames{"ordertype", "type", "price", "price2", "pair"};
    static constexpr kit::KeyTable<5> kDescrKeys(kDescrNames);
    const std::string wanted = market ? spot_pair(*market) : std::string();
    std::vector<std::pair<std::string, json>> orders;
    kit::SeenKeys envelope, result;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kEnvelope, envelope, [&](int k) {
            if (k == kError) return in.eat('[') && (in.ws(), in.eat(']'));
            return kit::reply_members(in, kResultKeys, result, [&](int) {
                return in.object([&](std::string_view id) {
                    json order = json::object();
                    kit::SeenKeys seen;
                    const bool members = kit::reply_members(in, kKeys, seen, [&](int m) {
                        // The callback's number is a position in kNames, which gives back the
                        // member's name. Indexing the object creates the member, and the reader
                        // then fills it in place.
                        json& value = order[std::string(kNames[static_cast<std::size_t>(m)])];
                        if (m == kDescr) return kit::reply_flat_members(in, kDescrNames, kDescrKeys, value);
                        return kit::reply_flat_value(in, value);
                    });
                    if (!members) return false;
                    orders.emplace_back(std::string(id), std::move(order));
                    return true;
                });
            });
        });
    });
    // Both levels have to be there: the envelope's "result" and the "open" within it. An empty
    // "open" is fine and gives no orders.
    if (!read || !envelope.has(kResult) || !result.has(0)) return std::nullopt;
    // The document keeps an object's members sorted by key; an id given
    // twice it refuses.
    std::sort(orders.begin(), orders.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Order> out;
    out.reserve(orders.size());
    for (std::size_t i = 0; i < orders.size(); ++i) {
        // Sorting has put equal ids side by side: A, B, A becomes A, A, B, and the second A is
        // caught at i = 1. The test comes before the market filter, so a repeated id counts even
        // in orders that would be skipped.
        if (i > 0 && orders[i].first == orders[i - 1].first) return std::nullopt;
        const std::optional<Symbol> symbol = spot_listed(market, wanted, orders[i].second);
        if (!symbol) continue;
        Result<Order> o = spot_order(*symbol, orders[i].first, orders[i].second, {});
        if (!o) return std::nullopt;  // the document reader says why
        out.push_back(std::move(o).value());
    }
    return out;
}

// Walks the orders in key order and fails on the first listed one that does not read. A skipped
// order is not read at all, so a fault in another market's order does no harm.
Result<std::vector<Order>> spot_open_orders_from_document(const kit::Document& reply,
                                                          const std::optional<Symbol>& market) {
    const kit::ReadContext ctx{&reply};
    const json* result = member(reply.root(), "result");
    const json* open = result != nullptr ? member(*result, "open") : nullptr;
    if (open == nullptr || !open->is_object()) return fail("missing open orders");
    const std::string wanted = market ? spot_pair(*market) : std::string();
    std::vector<Order> out;
    for (auto it = open->begin(); it != open->end(); ++it) {
        const std::optional<Symbol> symbol = spot_listed(market, wanted, it.value());
        if (!symbol) continue;
        OLV_TRY(Order o, spot_order(*symbol, it.key(), it.value(), ctx));
        out.push_back(std::move(o));
    }
    return out;
}

// The sum is checked because both figures come from the reply: 0.3 filled and 0.7 remaining give
// 1, and a sum too large for the type is an error.
Result<Decimal> futures_order_size(const Decimal& filled, const Decimal& remaining) {
    const auto total = filled.checked_add(remaining);
    if (!total) return fail("order quantity is out of range");
    return *total;
}

// Reads two shapes of futures order: a flat entry, or one that nests the order under "order" with
// its status beside it. The id comes from the caller. The scan of open orders relies on this
// function too, so a member newly read here must be added to its name list.
Result<Order> futures_order(const Symbol& market, std::string id, const json& entry, const kit::ReadContext& ctx) {
    const json* inner = member(entry, "order");
    const json& order = inner != nullptr ? *inner : entry;
    Order o;
    o.id = std::move(id);
    o.symbol = market;
    // Each venue form names the sizes its own way; a size that is there must
    // read as a quantity.
    const auto given = [&order](std::string_view key) {
        const json* v = member(order, key);
        return v != nullptr && !v->is_null();
    };
    OLV_TRY(o.filled_quantity, kit::optional_quantity_field(order, given("filled") ? "filled" : "filledSize", ctx));
    // A stated whole size is used as it is. Otherwise it is the sum of the parts: filledSize 2 and
    // unfilledSize 3 make 5. The filled size must therefore be read first.
    if (given("quantity")) {
        OLV_TRY(o.quantity, kit::number_quantity_member(order, "quantity", ctx));
    } else {
        OLV_TRY(const Decimal unfilled, kit::optional_quantity_field(order, "unfilledSize", ctx));
        OLV_TRY(o.quantity, futures_order_size(o.filled_quantity, unfilled));
    }
    // Has to come before the order kind, which depends on whether there is a limit price.
    OLV_TRY(o.price, positive_member(order, "limitPrice", ctx));
    o.client_order_id = nonempty_text(order, "cliOrdId");
    OLV_TRY(o.side, kraken::kSides.read(kit::str_or_empty(order, "side")));
    // openorders names the kind in "orderType", the status endpoint in "type".
    const json* kind = member(order, "orderType");
    o.order_type = futures_order_type(kit::str_or_empty(order, kind != nullptr ? "orderType" : "type"),
                                      o.price.has_value());
    if (is_stop(o.order_type)) {
        // openorders writes the trigger as "stopPrice", the status endpoint
        // under "priceTriggerOptions"; a trailing stop has neither.
        const json* options = member(order, "priceTriggerOptions");
        // Where the options are there the trigger is taken from them alone; "stopPrice" is looked
        // at only without them.
        if (options != nullptr && options->is_object()) {
            OLV_TRY(o.stop_price, positive_member(*options, "triggerPrice", ctx));
        } else {
            OLV_TRY(o.stop_price, positive_member(order, "stopPrice", ctx));
        }
    }
    // Taken from the outer entry and not from `order`: in the nested form the status stands beside
    // the order.
    o.status = futures_status(kit::str_or_empty(entry, "status"));
    return o;
}

namespace {

// Whether an open futures order is listed, and under which market.
std::optional<Symbol> futures_listed(const std::optional<Symbol>& market, const json& entry) {
    // Without a market every entry is listed, under the symbol split from its own name. With one,
    // an entry that has no text symbol or names another product is skipped.
    const std::string_view symbol = kit::str_or_empty(entry, "symbol");
    if (!market) return split_futures_symbol(symbol);
    const json* given = member(entry, "symbol");
    if (given == nullptr || !given->is_string() || !same_product(symbol, *market)) return std::nullopt;
    return *market;
}

}  // namespace

// Builds a small flat object per entry and gives it to futures_order at once. Unlike the spot scan
// it needs no sorting, since the orders come as a list and both routes keep the list's order.
std::optional<std::vector<Order>> scan_futures_open_orders(std::string_view body, const std::optional<Symbol>& market) {
    enum : int { kResult, kOrders };
    static constexpr kit::KeyTable<2> kEnvelope({"result", "openOrders"});
    // The members futures_order reads; an order nested under "order", or a
    // trigger under "priceTriggerOptions", is the document's to read.
    enum : int { kNested = 13 };
    // The two nested names must stay last: kNested is the position of "order", 13, and
    // "priceTriggerOptions" is at 14. A name added before them moves kNested along.
    static constexpr std::array<std::string_view, 15> kNames{
        "symbol",  "order_id", "status", "filled",    "filledSize", "quantity", "unfilledSize",      "limitPrice",
        "cliOrdId", "side",    "orderType", "type",   "stopPrice",  "order",    "priceTriggerOptions"};
    static constexpr kit::KeyTable<15> kKeys(kNames);
    std::vector<Order> out;
    std::string_view result;
    kit::SeenKeys envelope;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kEnvelope, envelope, [&](int k) {
            if (k == kResult) return in.plain_string(result);
            return in.array([&] {
                json entry = json::object();
                kit::SeenKeys seen;
                const bool members = kit::reply_members(in, kKeys, seen, [&](int m) {
                    // One entry with a nested member fails the whole scan, so the result is not a
                    // mix of the two routes.
                    if (m >= kNested) return false;
                    json& value = entry[std::string(kNames[static_cast<std::size_t>(m)])];
                    return kit::reply_flat_value(in, value, {.integers = true});
                });
                if (!members) return false;
                const std::optional<Symbol> symbol = futures_listed(market, entry);
                // True skips this entry and goes on with the list; false would give up the scan.
                if (!symbol) return true;
                Result<Order> o =
                    futures_order(*symbol, std::string(kit::str_or_empty(entry, "order_id")), entry, {});
                if (!o) return false;  // the document reader says why
                out.push_back(std::move(o).value());
                return true;
            });
        });
    });
    // The outcome word may follow the orders, so it is tested once everything has been read.
    // Orders already built are dropped if it is not "success".
    if (!read || result != "success" || !envelope.has(kOrders)) return std::nullopt;
    return out;
}

// Says why where the scan only gives up, and reads the nested forms the scan leaves alone. Entries
// of other markets are skipped before they are read.
Result<std::vector<Order>> futures_open_orders_from_document(const kit::Document& reply,
                                                             const std::optional<Symbol>& market) {
    const kit::ReadContext ctx{&reply};
    const json* orders = member(reply.root(), "openOrders");
    if (orders == nullptr || !orders->is_array()) return fail("missing openOrders");
    std::vector<Order> out;
    for (const json& entry : *orders) {
        const std::optional<Symbol> symbol = futures_listed(market, entry);
        if (!symbol) continue;
        OLV_TRY(Order o, futures_order(*symbol, std::string(kit::str_or_empty(entry, "order_id")), entry, ctx));
        out.push_back(std::move(o));
    }
    return out;
}

// Gives an order, an error, or nothing when the element is about another order or is not an event
// this code reads. futures_history_order goes on to the next element after nothing and stops at
// either of the others.
Result<std::optional<Order>> futures_history_event(const Symbol& market, std::string_view id, const json& element,
                                                   const kit::ReadContext& ctx) {
    using Found = std::optional<Order>;
    const json* event = member(element, "event");
    // The kind of event is the name of its only member, so an object with none or several does not
    // say what it is and is passed over.
    if (event == nullptr || !event->is_object() || event->size() != 1) return Found();
    const std::string& kind = event->begin().key();
    const json& body = event->begin().value();
    // An update carries the order before and after it; the others the order.
    const json* order = member(body, kind == "OrderUpdated" ? "newOrder" : "order");
    // The id is compared before any figure is read, so a malformed event of another order cannot
    // end the search.
    if (order == nullptr || !order->is_object() || kit::str_or_empty(*order, "uid") != id) return Found();
    if (kind != "OrderPlaced" && kind != "OrderUpdated" && kind != "OrderCancelled" && kind != "OrderRejected")
        return Found();

    // {"uid":"2ce038ae-...","tradeable":"PF_XBTUSD","direction":"Buy","quantity":"1","filled":"0",
    //  "timestamp":1604937694000,"limitPrice":"30000","orderType":"Limit","clientId":"olex-1",
    //  "reduceOnly":false,"lastUpdateTimestamp":1604937694000}
    Order o;
    o.id = std::string(id);
    o.symbol = market;
    // The history writes "Buy" with a capital, while the shared side table is read with small
    // letters, as in "buy".
    OLV_TRY(o.side, kraken::kSides.read(ascii_lower(kit::str_or_empty(*order, "direction"))));
    OLV_TRY(o.quantity, kit::optional_quantity_field(*order, "quantity", ctx));
    OLV_TRY(o.filled_quantity, kit::optional_quantity_field(*order, "filled", ctx));
    OLV_TRY(o.price, positive_member(*order, "limitPrice", ctx));
    // Needs the limit price read just above, for the same reason as in futures_order.
    o.order_type = futures_order_type(kit::str_or_empty(*order, "orderType"), o.price.has_value());
    o.client_order_id = nonempty_text(*order, "clientId");
    // A cancel event can also close an order that filled. It counts as full if the reason says so
    // or the fill reaches the size: 1 of 1 is full. The test for a positive size keeps a 0 of 0
    // from counting as full.
    const bool full = kit::str_or_empty(body, "reason").find("full_fill") != std::string_view::npos ||
                      (o.quantity.is_positive() && !(o.filled_quantity < o.quantity));
    if (kind == "OrderRejected") {
        o.status = OrderStatus::Rejected;
    } else if (kind == "OrderCancelled" && !full) {
        o.status = OrderStatus::Canceled;
    } else {
        // The order has left the status endpoint, which holds every open
        // order, and was neither cancelled nor rejected: it filled (its later
        // fills are the execution history's events, not these), its whole
        // size at least what the event says it filled.
        o.status = OrderStatus::Filled;
        // A placement event with quantity 1 and filled 0 thus ends as 1 of 1 filled. A fill
        // already above the quantity is kept, and the quantity is raised to it below.
        if (o.filled_quantity < o.quantity) o.filled_quantity = o.quantity;
    }
    // An event's "quantity" may be what is left of the order ("0" once an
    // IoC filled at once): the order is never smaller than its fill.
    if (o.quantity < o.filled_quantity) o.quantity = o.filled_quantity;
    return Found(std::move(o));
}

// Goes by the words in the name. The trigger words are tested first, because "stop-loss-limit"
// also holds "limit" and would otherwise be a plain limit order. "take-profit" has no "limit" and
// is a stop-market order. An empty name is an error, while one with no known word counts as
// market.
Result<OrderType> spot_order_type(std::string_view type) {
    if (type.empty()) return fail("unknown order type " + quoted(type));
    const auto has = [type](std::string_view word) { return type.find(word) != std::string_view::npos; };
    const bool triggered = has("stop") || has("profit") || has("trailing");
    if (triggered) return has("limit") ? OrderType::StopLimit : OrderType::StopMarket;
    if (has("limit") || has("iceberg")) return OrderType::Limit;
    return OrderType::Market;  // market, settle-position
}

// spot_order asks this on the raw text, since the order type it has worked out no longer shows
// that the stop was trailing.
bool trailing_spot_type(std::string_view type) { return type.starts_with("trailing"); }

// A stop's name alone does not say whether it has a limit, as orders of both kinds are placed as
// "stp", so the caller passes whether a limit price was found: "stp" with one is a stop-limit,
// without one a stop-market.
OrderType futures_order_type(std::string_view type, bool limit_priced) {
    const std::string t = ascii_lower(type);
    const auto has = [&t](const char* word) { return t.find(word) != std::string::npos; };
    // Tested before the limit words, so a name holding both, such as "take_profit_limit", is still
    // a stop.
    if (has("stop") || has("stp") || has("profit") || has("trailing") || has("trigger"))
        return limit_priced ? OrderType::StopLimit : OrderType::StopMarket;
    if (has("lmt") || has("limit") || has("post") || has("ioc")) return OrderType::Limit;
    // The status endpoint's plain orders: one resting at a price is a limit order.
    if (t == "order" && limit_priced) return OrderType::Limit;
    return OrderType::Market;
}

// The venue gives the total and the part held: a balance of 10 with 4 on hold makes 6 free and 4
// locked. An absent hold is let through.
Result<Balance> spot_balance(std::string asset, const json& value, const kit::ReadContext& ctx) {
    OLV_TRY(const Decimal balance, kit::optional_quantity_field(value, "balance", ctx));
    OLV_TRY(const Decimal hold, kit::optional_quantity_field(value, "hold_trade", ctx));
    // The asset name is needed for the error text, so it is moved into the result only afterwards.
    OLV_TRY(Decimal free, kit::quantity_difference(balance, hold, "free amount of " + asset));
    return Balance{std::move(asset), free, hold};
}

// The other way round from spot: the reply gives the total and the free part, and the locked part
// is the difference. Quantity 10 with 7 available leaves 3 locked.
Result<Balance> futures_balance(std::string asset, const json& value, const kit::ReadContext& ctx) {
    OLV_TRY(const Decimal quantity, kit::optional_decimal_field(value, "quantity", ctx));
    const json* available = member(value, "available");
    // Without an "available" figure the whole quantity counts as free, and nothing is locked.
    Decimal free = quantity;
    if (available != nullptr && !available->is_null()) {
        OLV_TRY(free, kit::optional_decimal_field(value, "available", ctx));
    }
    OLV_TRY(Decimal locked, kit::quantity_difference(quantity, free, "locked amount of " + asset));
    return Balance{std::move(asset), free, locked};
}

// Side, size and entry price come from the entry. The leverage is the caller's, and the margin
// mode is set to cross without being read from the reply.
Result<Position> futures_position(const json& entry, std::uint32_t leverage, const kit::ReadContext& ctx) {
    Position p;
    const std::string_view side = kit::str_or_empty(entry, "side");
    if (side == "long") {
        p.side = PositionSide::Long;
    } else if (side == "short") {
        p.side = PositionSide::Short;
    } else {
        // The size carries no sign, so without a known side the direction is lost; this is an
        // error and not a default.
        return fail("unknown position side " + quoted(side));
    }
    p.symbol = split_futures_symbol(kit::str_or_empty(entry, "symbol"));
    // The side is "side"; the size a quantity, never negative.
    OLV_TRY(p.quantity, kit::optional_quantity_field(entry, "size", ctx));
    OLV_TRY(p.entry_price, kit::optional_decimal_field(entry, "price", ctx));
    p.leverage = Decimal::from_u64(leverage);
    p.margin_mode = MarginMode::Cross;
    return p;
}

}  // namespace olvane::kraken
