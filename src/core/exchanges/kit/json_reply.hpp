// REST replies read straight from their bytes, for the large ones (books,
// candles, trades, order lists), with the document reader's guarantees.
//
// A reader here is the scanner's (json_scan.hpp) under a REST body's rules:
// exactly one value with only white space around it, a key given twice in
// any object refused (reply_members, Scanner::skip_unique_value), nesting
// bounded, decimals from the figures' exact text. Like a stream decoder, it
// declines whatever it is not sure of (an escape, a byte above 0x7f, a
// value of another type, a figure that does not read, a malformed body);
// the caller then reads the reply as a document, which gives the result or
// the error it always gave (ClientBase::call_read). The agreement tests
// prove both readers give the same result wherever the scanner accepts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/records.hpp"

namespace olvane::kit {

// `read(scanner)` over the whole body: true only where it accepts and
// nothing but white space is left.
template <class Read>
bool scan_reply(std::string_view body, Read&& read) {
    Scanner in(body);
    in.ws();
    return read(in) && in.finished();
}

// An object of a reply: its members named in `keys` read by `read(k)`, each
// at most once; the others skipped; no key given twice among them all.
template <std::size_t N, class Read>
bool reply_members(Scanner& in, const KeyTable<N>& keys, SeenKeys& seen, Read&& read) {
    UniqueKeys others;
    return in.object([&](std::string_view name) {
        const int k = keys.index(name);
        if (k == KeyTable<N>::kNone) return others.add(name) && in.skip_unique_value();
        return seen.first(k) && read(k);
    });
}

// Every one of `keys` (indexes of a key table) was read.
inline bool has_all(const SeenKeys& seen, std::initializer_list<int> keys) noexcept {
    for (const int k : keys) {
        if (!seen.has(k)) return false;
    }
    return true;
}

// A JSON integer as the record kinds `u64` and `i64` take it: an unsigned
// one up to 2^64-1 (a negative one, even "-0", is not), a signed one in the
// signed 64-bit range.
inline bool reply_u64(Scanner& in, std::uint64_t& out) noexcept {
    bool negative = false;
    return in.integer(negative, out) && !negative;
}
inline bool reply_i64(Scanner& in, std::int64_t& out) noexcept {
    bool negative = false;
    std::uint64_t magnitude = 0;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!in.integer(negative, magnitude) || (!negative && magnitude > kMax)) return false;
    out = negative ? static_cast<std::int64_t>(std::uint64_t{0} - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// A member a document reader takes leniently (its integer as as_u64 or
// as_i64 gives it, else 0): the integer where it is one, 0 for any other value.
inline bool lenient_u64(Scanner& in, std::uint64_t& out) {
    if (in.attempt([&] { return reply_u64(in, out); })) return true;
    out = 0;
    return in.skip_unique_value();
}
inline bool lenient_i64(Scanner& in, std::int64_t& out) {
    if (in.attempt([&] { return reply_i64(in, out); })) return true;
    out = 0;
    return in.skip_unique_value();
}

// Beside texts and null, what else a flat member may hold: an unsigned JSON
// integer, a boolean.
struct FlatKinds {
    bool integers = false;
    bool booleans = false;
};

// One member's value into `value` as the document holds it: a text, null,
// or one of the `kinds` besides; a value of another type declined.
inline bool reply_flat_value(Scanner& in, nlohmann::json& value, FlatKinds kinds = {}) {
    if (in.literal("null")) return true;
    if (kinds.booleans && (in.at('t') || in.at('f'))) {
        bool flag = false;
        if (!in.boolean(flag)) return false;
        value = flag;
        return true;
    }
    if (kinds.integers && !in.at('"')) {
        std::uint64_t number = 0;
        if (!reply_u64(in, number)) return false;
        value = number;
        return true;
    }
    std::string_view text;
    if (!in.plain_string(text)) return false;
    value = std::string(text);
    return true;
}

// An object's members named in `names` kept in `out` (an object) as
// reply_flat_value reads them, every other member passed over. A record
// reader given `out` then reads what it would read from the document,
// member for member.
template <std::size_t N>
bool reply_flat_members(Scanner& in, const std::array<std::string_view, N>& names, const KeyTable<N>& keys,
                        nlohmann::json& out, FlatKinds kinds = {}) {
    out = nlohmann::json::object();
    SeenKeys seen;
    return reply_members(in, keys, seen, [&](int k) {
        return reply_flat_value(in, out[std::string(names[static_cast<std::size_t>(k)])], kinds);
    });
}

// One row of a listing: its members in `names` kept in `record` as
// reply_flat_members reads them, then `read(record)` (a Result) gives the
// item appended to `out`. False where the scanner declines or the item does
// not read (the document reader then says why).
template <std::size_t N, class Read, class Item>
bool reply_flat_record(Scanner& in, const std::array<std::string_view, N>& names, const KeyTable<N>& keys,
                       nlohmann::json& record, FlatKinds kinds, Read&& read, std::vector<Item>& out) {
    if (!reply_flat_members(in, names, keys, record, kinds)) return false;
    auto item = read(std::as_const(record));
    if (!item) return false;
    out.push_back(std::move(item).value());
    return true;
}

// Every member of an object kept in `out` so, its keys unique.
inline bool reply_flat_object(Scanner& in, nlohmann::json& out, FlatKinds kinds = {}) {
    out = nlohmann::json::object();
    UniqueKeys names;
    return in.object([&](std::string_view key) {
        return names.add(key) && reply_flat_value(in, out[std::string(key)], kinds);
    });
}

// A JSON number as the document gives it as a double (get<double>): an
// integer in the 64-bit ranges converted from that integer (so "-0" is 0), any
// other number rounded from its text. A number with an exponent, or a value of
// another type, is declined.
bool reply_f64(Scanner& in, double& out);

// The elements of an array: `element(index)` reads each one it is given, the
// rest are skipped; `count` receives how many there were.
template <class Element>
bool reply_row(Scanner& in, std::size_t& count, Element&& element) {
    count = 0;
    return in.array([&] { return element(count++); });
}

// Book levels written as objects, the price and the quantity decimal texts
// under the keys `price` and `quantity` (the other members passed over), the
// quantity not negative, appended to `out`.
bool reply_named_levels(Scanner& in, std::vector<BookLevel>& out, std::string_view price, std::string_view quantity);

// A reply enveloped as {"code", "msg", "data"} (OKX, Bitget, KuCoin): the
// code the venue's success code, a text, or the number as written where
// `code_may_be_number`; msg a text, or null where `msg_may_be_null`; the
// data read by `data(in)`. Anything else is the reply check's to answer.
struct CodeEnvelope {
    std::string_view success;
    bool code_may_be_number = false;
    bool msg_may_be_null = false;
};

template <class Read>
bool scan_code_envelope(std::string_view body, const CodeEnvelope& form, Read&& data) {
    enum : int { kCode, kMessage, kData };
    static constexpr KeyTable<3> kKeys({"code", "msg", "data"});
    std::string_view code;
    SeenKeys seen;
    return scan_reply(body, [&](Scanner& in) {
               return reply_members(in, kKeys, seen, [&](int k) {
                   std::string_view message;
                   if (k == kCode) {
                       return form.code_may_be_number && !in.at('"') ? in.number_text(code) : in.plain_string(code);
                   }
                   if (k == kMessage) return (form.msg_may_be_null && in.literal("null")) || in.plain_string(message);
                   return data(in);
               });
           }) &&
           code == form.success && has_all(seen, {kCode, kData});
}

// A book reply in a code envelope of `form` whose data is
// {"bids", "asks", "ts"} (the levels of `levels`, both sides there, ts a text
// kept as the update id and the time where it reads as one, else 0), or,
// where `in_list`, an array of exactly one such book.
enum class BookWrap : std::uint8_t { Bare, InList };
std::optional<OrderBookSnapshot> scan_enveloped_book(std::string_view body, const CodeEnvelope& form,
                                                     LevelForm levels, BookWrap wrap);

// ---- records of a field table (json_read.hpp) read from the bytes ----
//
// As Record::read reads an object: each field's key once at most, every
// other member skipped, a Required field there, a Nullable one null or of
// its kind, an Optional one of its kind where it is there. The kinds read
// here are text, i64, u64, boolean, decimal, quantity, number_text, lists of
// records and nested records; a table with another kind cannot be scanned
// (the build says so). A record written as an array is left to the document.

template <class Kind>
struct ScanKind;

template <>
struct ScanKind<field_kinds::Text> {
    static bool read(Scanner& in, const field_kinds::Text&, std::string& out) {
        std::string_view text;
        if (!in.plain_string(text)) return false;
        out.assign(text);
        return true;
    }
    // A text member kept as optional: engaged where it is there.
    static bool read(Scanner& in, const field_kinds::Text& kind, std::optional<std::string>& out) {
        std::string text;
        if (!read(in, kind, text)) return false;
        out = std::move(text);
        return true;
    }
};
template <>
struct ScanKind<field_kinds::NumberText> {
    static bool read(Scanner& in, const field_kinds::NumberText&, std::string& out) {
        std::string_view text;
        if (!(in.at('"') ? in.plain_string(text) : in.number_text(text))) return false;
        out.assign(text);
        return true;
    }
};
template <>
struct ScanKind<field_kinds::I64> {
    static bool read(Scanner& in, const field_kinds::I64&, std::int64_t& out) { return reply_i64(in, out); }
};
template <>
struct ScanKind<field_kinds::U64> {
    static bool read(Scanner& in, const field_kinds::U64&, std::uint64_t& out) { return reply_u64(in, out); }
};
template <>
struct ScanKind<field_kinds::Bool> {
    static bool read(Scanner& in, const field_kinds::Bool&, bool& out) { return in.boolean(out); }
};
template <>
struct ScanKind<field_kinds::Dec> {
    static bool read(Scanner& in, const field_kinds::Dec&, Decimal& out) { return in.decimal_value(out); }
};
template <>
struct ScanKind<field_kinds::Quantity> {
    static bool read(Scanner& in, const field_kinds::Quantity&, Decimal& out) { return in.quantity_value(out); }
};

template <class Spec, class R>
bool scan_record(Scanner& in, const Spec& spec, R& out);

// An array each element of which `scan_row(in, row)` reads into a fresh
// row, appended to `out`.
template <class Row, class ScanRow>
bool scan_each(Scanner& in, std::vector<Row>& out, ScanRow&& scan_row) {
    return in.array([&] {
        Row row{};
        if (!scan_row(in, row)) return false;
        out.push_back(std::move(row));
        return true;
    });
}

template <class Spec>
struct ScanKind<detail::ListOf<Spec>> {
    template <class Out>
    static bool read(Scanner& in, const detail::ListOf<Spec>& kind, Out& out) {
        return scan_each(in, out, [&](Scanner& at, typename Spec::record_type& item) {
            return scan_record(at, kind.spec, item);
        });
    }
};
template <class Spec>
struct ScanKind<detail::Nested<Spec>> {
    template <class Out>
    static bool read(Scanner& in, const detail::Nested<Spec>& kind, Out& out) {
        return scan_record(in, kind.spec, out);
    }
};

template <class R, class Kind, class M>
bool scan_field(Scanner& in, const Field<R, Kind, M>& field, R& out) {
    if (field.presence == Presence::Nullable && in.literal("null")) return true;
    return ScanKind<Kind>::read(in, field.kind, out.*(field.member));
}

template <class Spec, class R>
bool scan_record(Scanner& in, const Spec& spec, R& out) {
    static_assert(std::tuple_size_v<decltype(spec.fields)> <= 64, "a record of at most 64 fields");
    SeenKeys seen;
    UniqueKeys others;
    const bool read = in.object([&](std::string_view key) {
        bool matched = false, ok = false;
        int index = 0;
        std::apply(
            [&](const auto&... field) {
                (void)((key == std::string_view(field.key)
                            ? (matched = true, ok = seen.first(index) && scan_field(in, field, out), true)
                            : (++index, false)) ||
                       ...);
            },
            spec.fields);
        if (!matched) return others.add(key) && in.skip_unique_value();
        return ok;
    });
    if (!read) return false;
    bool complete = true;
    int index = 0;
    std::apply([&](const auto&... field) {
        ((complete = complete && (field.presence != Presence::Required || seen.has(index)), ++index), ...);
    }, spec.fields);
    return complete;
}

// A JSON array of records of `spec`, as read_list reads it.
template <class Spec>
bool scan_records(Scanner& in, const Spec& spec, std::vector<typename Spec::record_type>& out) {
    return ScanKind<detail::ListOf<Spec>>::read(in, detail::ListOf<Spec>{spec}, out);
}

// A reply that is a JSON array of records of `spec` and nothing else; none
// where the scanner declines it.
template <class Spec>
std::optional<std::vector<typename Spec::record_type>> scan_record_list(const Spec& spec, std::string_view body) {
    std::vector<typename Spec::record_type> rows;
    if (!scan_reply(body, [&](Scanner& in) { return scan_records(in, spec, rows); })) return std::nullopt;
    return rows;
}

// Where a candle row holds time, open, high, low, close and volume.
using CandleColumns = std::array<std::size_t, 6>;
inline constexpr CandleColumns kCandleColumns{0, 1, 2, 3, 4, 5};

// A candle row of texts only, [time, open, high, low, close, volume, ...]
// (or those in `columns`, among the row's first six), read as
// candle_from_row reads it (the time an integer text, counted in `unit`),
// appended to `out`; false, with nothing appended, where the row is of
// another form or its candle does not read.
bool reply_text_candle(Scanner& in, std::vector<Candle>& out, TimeUnit unit = TimeUnit::Milliseconds,
                       const CandleColumns& columns = kCandleColumns);

// The same for a row whose six figures lie among its first `width` texts
// (at most eight, every column below it), every element a text and the row
// at least `width` long.
bool reply_text_candle_within(Scanner& in, std::vector<Candle>& out, TimeUnit unit, const CandleColumns& columns,
                              std::size_t width);

// A candle written as an object whose members `keys` (time, open, high,
// low, close, volume) are texts, the others passed over; read and appended
// as reply_text_candle reads a row.
bool reply_named_candle(Scanner& in, std::vector<Candle>& out, const std::array<std::string_view, 6>& keys,
                        TimeUnit unit);

}  // namespace olvane::kit
