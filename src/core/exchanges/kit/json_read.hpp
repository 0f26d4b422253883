// Reading venue replies: the body parsed into a JSON document under a stated
// duplicate-key rule, records read from a table of fields, and the strict
// typed getters the readers and stream decoders share.
//
// Every failure is ExchangeError::Deserialization with the reader's text:
//   "missing field `key`", "duplicate field `key`",
//   "invalid type: <what was found>, expected <what the field takes>",
//   "invalid value: integer `-1`, expected u64",
//   "invalid length 4, expected struct RawOrder with 11 elements",
// JSON syntax errors with the JSON facility's own text. A record read from a
// document with positions on appends " at line L column C" (the last byte of
// the value that failed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::kit {

using json = nlohmann::json;

// What a body may do with a key given twice in one object.
enum class DuplicateKeys : std::uint8_t {
    Refuse,    // "duplicate field `key`"
    KeepLast,  // the last occurrence stands, as in any JSON reader
};

// A parsed reply body that remembers where each value stood in the text: the
// exact text of a number (a decimal read from a JSON number keeps every
// digit the venue sent) and the line and column of a value for error texts.
class Document;
Result<Document> parse_document(std::string_view body, DuplicateKeys duplicates);

class Document {
public:
    const json& root() const noexcept { return *root_; }
    // The text of `node` as it stands in the body; empty for a value that is
    // not part of this document. Immediate for a number whose text its value
    // does not give back (noted_text); for any other value the body is walked
    // again to find it.
    std::string_view text_of(const json& node) const noexcept;
    // The exact text of a number whose value does not give it back: a float
    // ("1.50", "1e2") or "-0". Empty for any other node: an integer of the
    // document is written exactly as its value renders it (JSON allows no
    // leading zero and no '+'), so only those are remembered.
    std::string_view noted_text(const json& node) const noexcept;
    // " at line L column C" for the last byte of `node`; empty when unknown.
    std::string position_of(const json& node) const;

    struct Span {
        std::size_t begin = 0, end = 0;
    };

private:
    friend class Parser;
    friend Result<Document> parse_document(std::string_view body, DuplicateKeys duplicates);

    std::string_view text() const noexcept { return body_; }
    // Where `node` stands in the body, if it belongs to this document.
    std::optional<Span> span_of(const json& node) const;
    // The place of a number noted at parse time.
    std::optional<Span> noted_span(const json& node) const noexcept;

    // Only numbers whose text their value does not give back keep their
    // place (see noted_text), sorted by node once the parse is done: 12
    // bytes each (the node's address as bytes, so that no padding is paid;
    // the end is found again from the text). Other places are found again
    // from the node's path when asked for.
    struct NumberPlace {
        unsigned char node[sizeof(const json*)];
        std::uint32_t begin;
        const json* address() const noexcept;
        void set(const json* n) noexcept;
        // While its array is read, before its node stands: the place noted
        // before it among the array's elements.
        std::uint32_t link() const noexcept;
        void set_link(std::uint32_t previous) noexcept;
    };
    std::string body_;
    // Frees a tree from its leaves up: the facility's own destructor first
    // moves every member of a list into a list of its own, which for a long
    // list takes its size a second time.
    struct Release {
        void operator()(json* node) const noexcept;
    };
    std::unique_ptr<json, Release> root_;
    std::vector<NumberPlace> numbers_;
    // Values replaced by a repeated key (KeepLast), kept until the document
    // goes so that no later value can take an address a number was noted at.
    std::vector<json> replaced_;
};

// Exactly one JSON value, with only white space around it. A body holding a
// NUL byte is refused: a reader that stopped there would take a prefix for the
// whole reply. Nesting deeper than 256 levels is refused.
Result<Document> parse_document(std::string_view body, DuplicateKeys duplicates);
// The same without remembering positions, for stream frames and for replies
// whose numbers are not read as decimals.
Result<json> parse_json(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::KeepLast);
// A JSON facility's exception text without its "[json.exception...] " prefix.
std::string reader_text(const char* what);

// How a value was found, in the reader's texts: "null", "boolean `true`",
// "string \"x\"", "integer `5`", "floating point `1.5`", "map", "sequence".
std::string describe(const json& v);
ExchangeError invalid_type(const json& v, std::string_view expected);

// Where a record is read from: the document (for exact number texts and
// positions) when there is one.
struct ReadContext {
    const Document* document = nullptr;
    bool positions = false;  // append " at line L column C" to record errors

    // `error` with the position of `node` appended when asked for.
    ExchangeError at(ExchangeError error, const json& node) const;
};

// ---- single members (for decoders that read a frame member by member) ----

// The member `key` of `object`, or null when absent or `object` is no object.
const json* member(const json& object, std::string_view key) noexcept;
// A JSON string member; Deserialization "missing string field "<key>"" when
// absent, not a string, or `object` is no object.
Result<std::string_view> str_field(const json& object, std::string_view key);
// The string member, or "" when absent or not a string. Never fails.
std::string_view str_or_empty(const json& object, std::string_view key) noexcept;
// A JSON integer within the signed 64-bit range (an unsigned one above it is
// refused); none for anything else.
std::optional<std::int64_t> as_i64(const json& v) noexcept;
// A JSON integer from 0 to 2^64-1; none for anything else.
std::optional<std::uint64_t> as_u64(const json& v) noexcept;
// A decimal from a JSON string (parse_decimal) or a JSON number (its exact
// text in the document, else its shortest round-trip text).
Result<Decimal> as_decimal(const json& v, const ReadContext& ctx = {});
// A decimal member as `as_decimal`; Deserialization naming the key when it is
// absent or neither a string nor a number.
Result<Decimal> decimal_field(const json& object, std::string_view key, const ReadContext& ctx = {});
// A decimal the venue writes as a JSON number or string (the number's text
// kept exactly): parse_decimal's failure, or Deserialization "not a number:
// <the value as JSON, cut>" for a value of any other type.
Result<Decimal> number_value(const json& v, const ReadContext& ctx = {});
// number_value of the member `key`; absent: "missing field <key>".
Result<Decimal> number_member(const json& object, std::string_view key, const ReadContext& ctx = {});
// number_member for a quantity: a value that does not read or is negative
// fails naming the key (quantity_field).
Result<Decimal> number_quantity_member(const json& object, std::string_view key, const ReadContext& ctx = {});
// A decimal member the venue writes as a JSON string only ("price":"1.5"):
// str_field's "missing string field" when it is absent or of another type,
// then parse_decimal.
Result<Decimal> string_decimal_field(const json& object, std::string_view key);
// The same for a quantity: parse_quantity, naming the key.
Result<Decimal> string_quantity_field(const json& object, std::string_view key);
// A price that a venue writes as zero (or below) when there is none.
std::optional<Decimal> positive_or_none(const Decimal& value) noexcept;
// A quantity member (values.hpp): as decimal_field, then checked_quantity; a
// value that does not read names the key.
Result<Decimal> quantity_field(const json& object, std::string_view key, const ReadContext& ctx = {});
// A decimal member that may be missing: absent, JSON null, the empty text or
// "null" read as zero; another string or a number as as_decimal reads it.
// A value that does not read, or of another type, fails naming the key.
Result<Decimal> optional_decimal_field(const json& object, std::string_view key, const ReadContext& ctx = {});
// optional_decimal_field, then checked_quantity.
Result<Decimal> optional_quantity_field(const json& object, std::string_view key, const ReadContext& ctx = {});
// A JSON array of strings (a candle row) as its texts; invalid type naming
// what stood there otherwise.
Result<std::vector<std::string>> text_row(const json& row);

// The book levels under `key`, each [price text, quantity text]
// (collect_checked_book_levels); Deserialization "missing depth levels" when
// the member is absent or not an array.
Result<std::vector<BookLevel>> book_levels_field(const json& object, std::string_view key);

// ---- records from a table of fields ----

enum class Presence : std::uint8_t {
    Required,  // absent: "missing field `key`"
    Optional,  // absent: the member keeps its default; a value of another type still fails
    Nullable,  // absent or JSON null: the default
};

namespace field_kinds {

struct Text {
    using value_type = std::string;
    static constexpr const char* expected = "a string";
    static Result<std::string> read(const json& v, const ReadContext& ctx);
};
struct I64 {
    using value_type = std::int64_t;
    static constexpr const char* expected = "i64";
    static Result<std::int64_t> read(const json& v, const ReadContext& ctx);
};
struct U64 {
    using value_type = std::uint64_t;
    static constexpr const char* expected = "u64";
    static Result<std::uint64_t> read(const json& v, const ReadContext& ctx);
};
struct F64 {
    using value_type = double;
    static constexpr const char* expected = "f64";
    static Result<double> read(const json& v, const ReadContext& ctx);
};
struct Bool {
    using value_type = bool;
    static constexpr const char* expected = "a boolean";
    static Result<bool> read(const json& v, const ReadContext& ctx);
};
// A decimal written as a JSON string or a JSON number.
struct Dec {
    using value_type = Decimal;
    static constexpr const char* expected = "a decimal string or number";
    static Result<Decimal> read(const json& v, const ReadContext& ctx);
};
// A decimal as Dec reads it that cannot be negative (values.hpp,
// checked_quantity); its failures name the key.
struct Quantity {
    using value_type = Decimal;
    static constexpr const char* expected = "a decimal string or number";
    static Result<Decimal> read(const json& v, const ReadContext& ctx, std::string_view key);
};
// A number or a text holding one, kept as the venue's text (numbers in their
// exact document text).
struct NumberText {
    using value_type = std::string;
    static constexpr const char* expected = "a string or a number";
    static Result<std::string> read(const json& v, const ReadContext& ctx);
};
// Any value, copied as it is.
struct Any {
    using value_type = json;
    static constexpr const char* expected = "any value";
    static Result<json> read(const json& v, const ReadContext& ctx);
};

}  // namespace field_kinds

template <class R, class Kind, class M>
struct Field {
    const char* key;
    M R::*member;
    Presence presence;
    Kind kind;
};

template <class R, class... Fs>
struct Record;

namespace detail {

template <class Spec>
struct ListOf {
    Spec spec;
    using value_type = std::vector<typename Spec::record_type>;
    static constexpr const char* expected = "a sequence";
    Result<value_type> read(const json& v, const ReadContext& ctx) const;
};

template <class Spec>
struct Nested {
    Spec spec;
    using value_type = typename Spec::record_type;
    Result<value_type> read(const json& v, const ReadContext& ctx) const { return spec.read(v, ctx); }
};

template <class K>
constexpr const char* expected_of(const K&) {
    return K::expected;
}
template <class Spec>
inline std::string expected_text(const Nested<Spec>& n) {
    return std::string("struct ") + n.spec.name;
}
template <class K>
inline std::string expected_text(const K& k) {
    return expected_of(k);
}

ExchangeError short_array(const json& v, const char* record, std::size_t fields);
ExchangeError missing_field(const char* key);

}  // namespace detail

// A record read from a JSON object by exact, case-sensitive key (unknown keys
// skipped) or from a JSON array holding its fields in declared order (a
// missing optional tail is allowed; more elements than fields are refused).
template <class R, class... Fs>
struct Record {
    using record_type = R;
    const char* name;
    std::tuple<Fs...> fields;

    Result<R> read(const json& v, const ReadContext& ctx = {}) const {
        constexpr std::size_t kCount = sizeof...(Fs);
        if (v.is_array()) {
            if (v.size() > kCount) return ctx.at(detail::short_array(v, name, kCount), v);
        } else if (!v.is_object()) {
            return ctx.at(invalid_type(v, std::string("struct ") + name), v);
        }
        R out{};
        std::optional<ExchangeError> failure;
        std::size_t index = 0;
        std::apply([&](const auto&... f) { ((failure ? void() : read_one(f, index++, v, ctx, out, failure)), ...); },
                   fields);
        if (failure) return std::move(*failure);
        return out;
    }

private:
    template <class F>
    void read_one(const F& f, std::size_t index, const json& v, const ReadContext& ctx, R& out,
                  std::optional<ExchangeError>& failure) const {
        const json* found = nullptr;
        if (v.is_object()) {
            const auto it = v.find(f.key);
            if (it != v.end()) found = &*it;
        } else if (index < v.size()) {
            found = &v[index];
        }
        if (found == nullptr || (f.presence == Presence::Nullable && found->is_null())) {
            if (f.presence == Presence::Required) {
                failure = ctx.at(v.is_array() ? detail::short_array(v, name, std::tuple_size_v<decltype(fields)>)
                                              : detail::missing_field(f.key),
                                 v);
            }
            return;
        }
        auto value = [&] {
            // A kind whose errors name the field is given its key.
            if constexpr (requires { f.kind.read(*found, ctx, std::string_view(f.key)); }) {
                return f.kind.read(*found, ctx, std::string_view(f.key));
            } else {
                return f.kind.read(*found, ctx);
            }
        }();
        if (!value) {
            failure = std::move(value).error();
            return;
        }
        out.*(f.member) = std::move(value).value();
    }
};

template <class R, class... Fs>
constexpr Record<R, Fs...> record(const char* name, Fs... fields) {
    return Record<R, Fs...>{name, std::tuple<Fs...>(fields...)};
}

// The field makers of the built-in kinds: text("key", &R::member) and so on.
template <class Kind>
struct FieldOf {
    template <class R, class M>
    constexpr Field<R, Kind, M> operator()(const char* key, M R::*m, Presence p = Presence::Required) const {
        return Field<R, Kind, M>{key, m, p, {}};
    }
};
inline constexpr FieldOf<field_kinds::Text> text{};
inline constexpr FieldOf<field_kinds::I64> i64{};
inline constexpr FieldOf<field_kinds::U64> u64{};
inline constexpr FieldOf<field_kinds::F64> f64{};
inline constexpr FieldOf<field_kinds::Bool> boolean{};
inline constexpr FieldOf<field_kinds::Dec> decimal{};
inline constexpr FieldOf<field_kinds::Quantity> quantity{};
inline constexpr FieldOf<field_kinds::NumberText> number_text{};
inline constexpr FieldOf<field_kinds::Any> any{};
// A list of records of `spec`.
template <class R, class M, class Spec>
constexpr auto list(const char* key, M R::*m, Spec spec, Presence p = Presence::Required) {
    return Field<R, detail::ListOf<Spec>, M>{key, m, p, detail::ListOf<Spec>{spec}};
}
// One nested record of `spec`.
template <class R, class M, class Spec>
constexpr auto nested(const char* key, M R::*m, Spec spec, Presence p = Presence::Required) {
    return Field<R, detail::Nested<Spec>, M>{key, m, p, detail::Nested<Spec>{spec}};
}
// A field read by a venue's own kind (a struct with `read` and `expected`).
template <class R, class M, class Kind>
constexpr auto custom(const char* key, M R::*m, Kind kind, Presence p = Presence::Required) {
    return Field<R, Kind, M>{key, m, p, kind};
}

// Every element of a JSON array through `spec`; one bad element fails the list.
template <class Spec>
Result<std::vector<typename Spec::record_type>> read_list(const Spec& spec, const json& v,
                                                         const ReadContext& ctx = {}) {
    return detail::ListOf<Spec>{spec}.read(v, ctx);
}

// A record read straight from a reply body.
template <class Spec>
Result<typename Spec::record_type> read_body(const Spec& spec, std::string_view body, DuplicateKeys duplicates,
                                            bool positions = false) {
    OLV_TRY(Document doc, parse_document(body, duplicates));
    return spec.read(doc.root(), ReadContext{&doc, positions});
}

namespace detail {

template <class Spec>
Result<typename ListOf<Spec>::value_type> ListOf<Spec>::read(const json& v, const ReadContext& ctx) const {
    if (!v.is_array()) return ctx.at(invalid_type(v, expected), v);
    value_type out;
    out.reserve(v.size());
    for (const json& element : v) {
        OLV_TRY(auto item, spec.read(element, ctx));
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace detail

// One [text, text] array: exactly two members, both strings.
Result<std::pair<std::string, std::string>> read_text_pair(const json& v, const ReadContext& ctx);

// A field kind: a list of [text, text] arrays, each made into `Pair{first,
// second}` (the book levels most venues write as [price text, quantity text]).
template <class Pair>
struct TextPairs {
    using value_type = std::vector<Pair>;
    static constexpr const char* expected = "a sequence";
    Result<value_type> read(const json& v, const ReadContext& ctx) const {
        if (!v.is_array()) return ctx.at(invalid_type(v, expected), v);
        value_type out;
        out.reserve(v.size());
        for (const json& element : v) {
            OLV_TRY(auto pair, read_text_pair(element, ctx));
            out.push_back(Pair{std::move(pair.first), std::move(pair.second)});
        }
        return out;
    }
};

}  // namespace olvane::kit
