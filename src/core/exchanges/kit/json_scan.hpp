// A strict scanner over the bytes of a stream frame, for decoders that read
// the few members of their hot frames without building a document.
//
// It accepts a strict subset of JSON and gives up on anything it is not sure
// of: an escape or a byte outside printable ASCII in a string it returns, a
// number that the document reader would hold as a float where an integer is
// read, an exponent anywhere, an integer part so long that the document reader
// might refuse it as beyond a double's range, nesting beyond a bound. A decoder
// built on it declines such a frame and hands it to its document reader; the
// agreement test (tests/cpp/support/stream_agreement.hpp) proves the two
// readers give the same result for every frame the scanner accepts.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/compiler.hpp"
#include "core/decimal.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace olvane::kit {

namespace scan_detail {

// The bytes a string may hold as they are: printable ASCII but the quote and
// the backslash.
inline constexpr std::array<bool, 256> kPlainByte = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    return table;
}();

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHigh = 0x8080808080808080u;
inline constexpr bool kWordsLittleEndian = std::endian::native == std::endian::little;

inline std::uint64_t load_word(const char* p) noexcept {
    std::uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

// The first byte from `p` on that a string may not hold as it is (a quote, a
// backslash, a control byte or one above 0x7f), or `end`. Eight bytes are
// tested at a time where words are little-endian: in each test below, the
// lowest flagged byte is a true hit (a borrow only runs upwards, from a hit),
// so the lowest flag of all is the first such byte.
inline const char* plain_run_end(const char* p, const char* end) noexcept {
    if constexpr (kWordsLittleEndian) {
        while (end - p >= 8) {
            const std::uint64_t v = load_word(p);
            const std::uint64_t quote = v ^ (kOnes * '"');
            const std::uint64_t backslash = v ^ (kOnes * '\\');
            const std::uint64_t hits = ((v - kOnes * 0x20) & ~v) | ((quote - kOnes) & ~quote) |
                                       ((backslash - kOnes) & ~backslash) | v;
            const std::uint64_t flagged = hits & kHigh;
            if (flagged != 0) return p + std::countr_zero(flagged) / 8;
            p += 8;
        }
    }
    while (p != end && kPlainByte[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// Whether the `n` bytes at `a` and at `b` are the same. Inlined where `n` is
// a constant (a literal's size), a text longer than eight bytes is compared
// by whole words, the last one overlapping the one before, with no call.
OLV_ALWAYS_INLINE bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
    if (n < 8) return std::memcmp(a, b, n) == 0;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        if (load_word(a + i) != load_word(b + i)) return false;
    }
    return load_word(a + n - 8) == load_word(b + n - 8);
}

// A word's bytes less '0' (an exclusive or: a digit becomes its value).
inline std::uint64_t digit_values(std::uint64_t word) noexcept { return word ^ (kOnes * '0'); }
// The high bit of each byte of `x` (from digit_values) that held no digit.
inline std::uint64_t non_digits(std::uint64_t x) noexcept { return (((x & ~kHigh) + kOnes * 0x76) | x) & kHigh; }
// The value of the `n` (1 to 8) digit values in the low bytes of `x`, the
// first byte the most significant; higher bytes are ignored. They are moved
// to the top bytes (zeros in front of them change nothing) and combined in
// three steps of pairs: two digits, then four, then eight.
inline std::uint64_t digits_value(std::uint64_t x, unsigned n) noexcept {
    std::uint64_t d = x << (8 * (8 - n));
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFu;
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFu;
    return (d * 10000 + (d >> 32)) & 0xFFFFFFFFu;
}

// The digits from `p` on into `mantissa`, one byte at a time; the first byte
// past them. Digits beyond the 19th wrap the mantissa: the caller refuses so
// many. For the few digits of a price or a size this is quicker than eight at
// a time, whose steps cost more than the bytes they save.
inline const char* read_few_digits(const char* p, const char* end, std::uint64_t& mantissa) noexcept {
    for (unsigned d = 0; p != end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
        mantissa = mantissa * 10 + d;
    return p;
}

// The same for a long run (an integer's): where words are little-endian,
// eight bytes at a time, a byte above 9 after the subtraction ending the run;
// the rest one byte at a time.
inline const char* read_digits(const char* p, const char* end, std::uint64_t& mantissa) noexcept {
    if constexpr (kWordsLittleEndian) {
        while (end - p >= 8) {
            const std::uint64_t x = digit_values(load_word(p));
            const std::uint64_t other = non_digits(x);
            const unsigned n = other == 0 ? 8 : static_cast<unsigned>(std::countr_zero(other)) / 8;
            if (n == 0) return p;
            mantissa = mantissa * kPow10U64[n] + digits_value(x, n);
            p += n;
            if (n < 8) return p;
        }
    }
    return read_few_digits(p, end, mantissa);
}

}  // namespace scan_detail

// The keys of one object of a REST reply, which refuses a key given twice:
// false for a key seen before, and for one past the room kept (an object
// that large is left to the document reader).
class UniqueKeys {
public:
    static constexpr std::size_t kRoom = 64;
    bool add(std::string_view key) noexcept {
        if (count_ == kRoom) return false;
        for (std::size_t i = 0; i < count_; ++i) {
            if (keys_[i] == key) return false;
        }
        keys_[count_++] = key;
        return true;
    }

private:
    std::array<std::string_view, kRoom> keys_;
    std::size_t count_ = 0;
};

// How the book levels of a REST reply are written.
enum class LevelForm : std::uint8_t {
    TextPair,        // exactly [price text, quantity text]
    Texts,           // [price text, quantity text, ...], further elements passed over
    TextsOrNumbers,  // the same, each figure a text or a JSON number
    AllTexts,        // [price text, quantity text, ...], every element a text
    FigurePair,      // exactly [price, quantity], each a text or a JSON number
};

// A plain string that a reader takes as a decimal only once it knows what the
// frame is: its text, and its value, read as the text is passed over, where
// it has the short form (figure_decimal gives the value either way).
struct FigureText {
    std::string_view text;
    Decimal value;
    bool read = false;
};

class Scanner {
public:
    // Nesting deeper than this inside a skipped value is left to the document reader.
    static constexpr int kMaxSkipDepth = 64;
    // An integer part longer than this may lie beyond a double's range.
    static constexpr std::size_t kMaxNumberDigits = 308;

    explicit Scanner(std::string_view text) noexcept : p_(text.data()), end_(text.data() + text.size()) {}

    static bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void ws() noexcept {
        while (p_ != end_ && is_ws(*p_)) ++p_;
    }
    bool eat(char c) noexcept {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool at(char c) const noexcept { return p_ != end_ && *p_ == c; }
    // White space where a value starts: a value never starts with a byte
    // below the space, nor with the space itself.
    void blanks_before_value() noexcept {
        if (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ') ws();
    }
    // Only white space is left.
    bool finished() noexcept {
        ws();
        return p_ == end_;
    }

    const char* mark() const noexcept { return p_; }
    void rewind(const char* mark) noexcept { p_ = mark; }
    // `read()`, or where it fails the position back where it was, so that the
    // same bytes can be read another way.
    template <class Read>
    bool attempt(Read&& read) {
        const char* const start = p_;
        if (read()) return true;
        p_ = start;
        return false;
    }

    // A string with no escape, control byte or byte above 0x7f, as a view of
    // its contents; false (the frame is declined) otherwise.
    bool plain_string(std::string_view& out) noexcept { return plain_string_inline(out); }
    // The same, inlined where it is called: a member's key, read for every
    // member of every object, costs less than the call would.
    OLV_ALWAYS_INLINE bool plain_string_inline(std::string_view& out) noexcept {
        if (!eat('"')) return false;
        const char* const start = p_;
        p_ = scan_detail::plain_run_end(p_, end_);
        if (p_ == end_ || *p_ != '"') return false;
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }
    // A plain string as plain_string reads it, into `out`, with its value
    // where short_decimal reads one from it.
    bool figure_text(FigureText& out) noexcept {
        const char* const start = p_;
        out.read = short_decimal(out.value, true);
        if (!out.read) return plain_string(out.text);
        out.text = std::string_view(start + 1, static_cast<std::size_t>(p_ - start) - 2);
        return true;
    }
    // Any string, escapes included, checked as strictly as the document reader checks them.
    bool skip_string() noexcept;
    // `word` as it stands (inline: callers match constant texts).
    OLV_ALWAYS_INLINE bool literal(std::string_view word) noexcept {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || !scan_detail::same_bytes(p_, word.data(), word.size()))
            return false;
        p_ += word.size();
        return true;
    }
    bool boolean(bool& out) noexcept;
    // A JSON integer (no fraction, no exponent) whose magnitude fits: up to
    // 2^64-1, or 2^63 when negative.
    bool integer(bool& negative, std::uint64_t& magnitude) noexcept;
    // Integers as the document reader's lenient getters take them: a signed
    // 64-bit time beyond the range reads as 0; an unsigned id, negative, as 0.
    bool i64_or_zero(std::int64_t& out) noexcept;
    bool u64_or_zero(std::uint64_t& out) noexcept;
    // A number of a skipped value: the JSON grammar, without an exponent and
    // without an integer part of more than kMaxNumberDigits digits.
    bool skip_number() noexcept;
    bool skip_value(int depth = 1) noexcept;
    // The same for a REST reply, where a repeated key anywhere is refused:
    // every key of a skipped object plain and distinct (UniqueKeys).
    bool skip_unique_value(int depth = 1);
    // A plain string holding a decimal as parse_decimal reads it (the short
    // form below in one pass).
    bool decimal_string(Decimal& out) noexcept { return short_decimal(out, true) || general_decimal_string(out); }
    // The text of a number as skip_number takes it (no exponent).
    bool number_text(std::string_view& out) noexcept;
    // A decimal written as a plain string or as a JSON number, read as
    // parse_decimal reads the string or the number's exact text.
    bool decimal_value(Decimal& out) noexcept { return short_decimal(out, at('"')) || general_decimal_value(out); }
    // decimal_string and decimal_value for a quantity (values.hpp): a
    // negative one is left to the document reader, which refuses it.
    bool quantity_string(Decimal& out) noexcept { return decimal_string(out) && !out.is_negative(); }
    bool quantity_value(Decimal& out) noexcept { return decimal_value(out) && !out.is_negative(); }
    // A decimal of the common short form, -?digits(.digits)? with at most 19
    // digits (its mantissa fits 64 bits), as a JSON number or, when `quoted`,
    // inside a plain string, read in one pass. The value is the one
    // decimal_value or decimal_string reads from the same bytes; anything
    // else (a longer figure, other forms, a number the JSON grammar refuses)
    // returns false and leaves the position unchanged, for those readers.
    // Inlined where it is called: a call costs as much as the reading.
    OLV_ALWAYS_INLINE bool short_decimal(Decimal& out, bool quoted) noexcept {
        const char* p = p_;
        if (quoted) {
            if (p == end_ || *p != '"') return false;
            ++p;
        }
        const bool negative = p != end_ && *p == '-';
        if (negative) ++p;
        std::uint64_t mantissa = 0;
        const char* const whole = p;
        p = scan_detail::read_few_digits(p, end_, mantissa);
        const auto whole_digits = static_cast<std::size_t>(p - whole);
        // A JSON number's whole part is one zero or starts with another digit.
        if (whole_digits == 0 || (!quoted && *whole == '0' && whole_digits > 1)) return false;
        std::size_t scale = 0;
        if (p != end_ && *p == '.') {
            const char* const fraction = ++p;
            p = scan_detail::read_few_digits(p, end_, mantissa);
            scale = static_cast<std::size_t>(p - fraction);
            if (scale == 0) return false;
        }
        if (whole_digits + scale > 19) return false;
        if (quoted) {
            if (p == end_ || *p != '"') return false;
            ++p;
        } else if (p != end_ && (*p == 'e' || *p == 'E')) {
            return false;
        }
        out = Decimal::from_u64_scaled(mantissa, negative, static_cast<std::uint32_t>(scale));
        p_ = p;
        return true;
    }
    // An array of [price, quantity, ...] levels, price and quantity decimal
    // strings, the quantity not negative; further elements of a level are skipped.
    bool levels(std::vector<BookLevel>& out);
    // The same, price and quantity each a decimal string or a JSON number.
    bool value_levels(std::vector<BookLevel>& out);
    // The levels of a REST reply in `form`, what follows a level's figures
    // passed over by skip_unique_value.
    bool reply_levels(std::vector<BookLevel>& out, LevelForm form);

    // `{`, then for each member its key (plain string) to `member(key)`, which
    // must consume the value; `}`. A member function returning false declines.
    // Venues mostly write no blanks between tokens: each step tests first for
    // the next token itself and looks for blanks only where it is not there.
    template <class F>
    bool object(F&& member) {
        if (!eat('{')) return false;
        ws();
        if (eat('}')) return true;
        for (;;) {
            std::string_view key;
            if (!plain_string_inline(key)) return false;
            if (!eat(':')) {
                ws();
                if (!eat(':')) return false;
            }
            blanks_before_value();
            if (!member(key)) return false;
            if (!eat(',')) {
                ws();
                if (eat('}')) return true;
                if (!eat(',')) return false;
            }
            if (!at('"')) ws();
        }
    }
    // `[`, then `element()` for each element (it must consume it); `]`.
    template <class F>
    bool array(F&& element) {
        if (!eat('[')) return false;
        ws();
        if (eat(']')) return true;
        for (;;) {
            if (!element()) return false;
            if (!eat(',')) {
                ws();
                if (eat(']')) return true;
                if (!eat(',')) return false;
            }
            blanks_before_value();
        }
    }

private:
    // decimal_string and decimal_value past the short form: the text through parse_decimal.
    bool general_decimal_string(Decimal& out) noexcept;
    bool general_decimal_value(Decimal& out) noexcept;
    bool hex4(unsigned& out) noexcept;
    // "[price,quantity" with no blanks, both figures of the short form, the
    // quantity not negative (inline: it is read for every level of every book).
    template <bool Numbers>
    OLV_ALWAYS_INLINE bool short_level_start(BookLevel& level) noexcept {
        return eat('[') && short_decimal(level.price, !Numbers || at('"')) && eat(',') &&
               short_decimal(level.quantity, !Numbers || at('"')) && !level.quantity.is_negative();
    }
    // What may follow a level's two figures: anything (a stream frame), values
    // without a repeated key (a REST reply), or nothing.
    enum class Tail : std::uint8_t { Any, Unique, Texts, None };
    template <bool Numbers, Tail T>
    bool level_rest(const char* start, bool started, BookLevel& level);
    template <bool Numbers, Tail T>
    bool book_levels(std::vector<BookLevel>& out);

    const char* p_;
    const char* end_;
};

// A figure text's decimal as parse_decimal reads its text.
Result<Decimal> figure_decimal(const FigureText& figure);

// Member names a decoder reads, each given a bit; the set of bits seen so far
// refuses a repeated member (the document reader keeps the last of a repeated
// key, so a scanner that kept the first would disagree).
//
// Each name's first eight bytes are also held as one word, so that a key is
// matched by a comparison of words and sizes. A name of nine to sixteen bytes
// also holds its last eight as a word (overlapping the first), which covers
// the rest of it; only a longer name compares the rest of its text. Where a
// multiplier is found that sends the words and sizes of all names to slots of
// their own, a key is looked for in its one slot only; otherwise (names alike
// in all that is hashed) every name is tried in turn.
template <std::size_t N>
struct KeyTable {
    static constexpr int kNone = -1;
    static_assert(N >= 1 && N <= 64, "a key table holds one to 64 names");

    constexpr KeyTable(const std::array<std::string_view, N>& names) noexcept : names_(names) {
        for (std::size_t i = 0; i < N; ++i) {
            words_[i] = word(names[i]);
            if (names[i].size() > 8) tails_[i] = word(names[i].substr(names[i].size() - 8));
        }
        std::uint64_t m = kFirstMultiplier;
        for (int tries = 0; tries < kTries && multiplier_ == 0; ++tries, m += kMultiplierStep) {
            if (spreads(m)) multiplier_ = m;
        }
        if (multiplier_ != 0) {
            for (std::size_t i = 0; i < N; ++i) slots_[slot(words_[i], tails_[i], names_[i].size(), multiplier_)] = static_cast<std::int8_t>(i);
        }
    }

    constexpr int index(std::string_view key) const noexcept {
        const std::uint64_t w = word(key);
        const std::uint64_t tail = key.size() > 8 ? word(key.substr(key.size() - 8)) : 0;
        if (multiplier_ != 0) {
            const int i = slots_[slot(w, tail, key.size(), multiplier_)];
            return i != kNone && same(static_cast<std::size_t>(i), key, w, tail) ? i : kNone;
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (same(i, key, w, tail)) return static_cast<int>(i);
        }
        return kNone;
    }

private:
    // Four slots or more a name: a multiplier that spreads them is found within a few tries.
    static constexpr unsigned kSlotBits = static_cast<unsigned>(std::bit_width(4 * N - 1));
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
    static constexpr int kTries = 512;
    static constexpr std::uint64_t kFirstMultiplier = 0x9E3779B97F4A7C15u;  // odd
    static constexpr std::uint64_t kMultiplierStep = 0x632BE59BD9B4E01Au;   // even: each try stays odd

    static constexpr std::size_t slot(std::uint64_t first, std::uint64_t tail, std::size_t size,
                                      std::uint64_t multiplier) noexcept {
        const std::uint64_t h = first ^ std::rotl(tail, 29) ^ size;
        return static_cast<std::size_t>((h * multiplier) >> (64 - kSlotBits));
    }
    constexpr bool spreads(std::uint64_t multiplier) const noexcept {
        std::array<bool, kSlots> taken{};
        for (std::size_t i = 0; i < N; ++i) {
            const std::size_t s = slot(words_[i], tails_[i], names_[i].size(), multiplier);
            if (taken[s]) return false;
            taken[s] = true;
        }
        return true;
    }
    // `w` and `tail` are the key's words, as the table holds its names'.
    constexpr bool same(std::size_t i, std::string_view key, std::uint64_t w, std::uint64_t tail) const noexcept {
        if (words_[i] != w || names_[i].size() != key.size()) return false;
        if (key.size() <= 8) return true;
        if (key.size() <= 16) return tails_[i] == tail;
        return names_[i].substr(8) == key.substr(8);
    }
    // The first eight bytes of a text (fewer when it is shorter), first byte
    // lowest, the rest zero.
    static constexpr std::uint64_t word(std::string_view text) noexcept {
        if (!std::is_constant_evaluated() && scan_detail::kWordsLittleEndian) {
            if (text.size() >= 8) return scan_detail::load_word(text.data());
            // Four, two and one bytes, as the size has them, so that no byte past the text is read.
            const char* p = text.data();
            std::uint64_t w = 0;
            unsigned shift = 0;
            if ((text.size() & 4) != 0) {
                std::uint32_t v = 0;
                std::memcpy(&v, p, 4);
                w = v;
                p += 4;
                shift = 32;
            }
            if ((text.size() & 2) != 0) {
                std::uint16_t v = 0;
                std::memcpy(&v, p, 2);
                w |= std::uint64_t{v} << shift;
                p += 2;
                shift += 16;
            }
            if ((text.size() & 1) != 0) w |= std::uint64_t{static_cast<unsigned char>(*p)} << shift;
            return w;
        }
        std::uint64_t w = 0;
        for (std::size_t i = 0; i < text.size() && i < 8; ++i)
            w |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
        return w;
    }

    std::array<std::string_view, N> names_;
    std::array<std::uint64_t, N> words_{};
    std::array<std::uint64_t, N> tails_{};
    std::uint64_t multiplier_ = 0;
    std::array<std::int8_t, kSlots> slots_ = [] {
        std::array<std::int8_t, kSlots> none{};
        none.fill(static_cast<std::int8_t>(kNone));
        return none;
    }();
};

class SeenKeys {
public:
    // False when `k` was seen before in this object.
    bool first(int k) noexcept {
        const std::uint64_t bit = std::uint64_t{1} << k;
        if ((bits_ & bit) != 0) return false;
        bits_ |= bit;
        return true;
    }
    bool has(int k) const noexcept { return (bits_ & (std::uint64_t{1} << k)) != 0; }
    // Each of `keys` seen at once, as a reader of a fixed layout takes them;
    // true, so that it ends a chain of reads.
    bool mark(std::initializer_list<int> keys) noexcept {
        for (const int k : keys) bits_ |= std::uint64_t{1} << k;
        return true;
    }

private:
    std::uint64_t bits_ = 0;
};

// An object whose members named in `keys` are read by `read(k)`, `k` the
// name's index, each once: a repeated one declines, as the document reader
// would keep the last. Its other members are skipped.
template <std::size_t N, class Read>
bool keyed_members(Scanner& in, const KeyTable<N>& keys, SeenKeys& seen, Read&& read) {
    return in.object([&](std::string_view name) {
        const int k = keys.index(name);
        if (k == KeyTable<N>::kNone) return in.skip_value();
        return seen.first(k) && read(k);
    });
}

// A member whose reading depends on members that may come after it (the kind
// of a frame's items, say): read at once where they are known, else passed
// over and read once the rest of the object is, from the same bytes.
class LaterValue {
public:
    // `read()` now where `known`, else the value skipped and its place kept.
    template <class Read>
    bool now_or_later(Scanner& in, bool known, Read&& read) {
        if (known) return read();
        at_ = in.mark();
        return in.skip_value();
    }
    // After the object: `read()` over a value passed over, the position then
    // back where it was; true where none was.
    template <class Read>
    bool finish(Scanner& in, Read&& read) {
        if (at_ == nullptr) return true;
        const char* const after = in.mark();
        in.rewind(at_);
        const bool ok = read();
        in.rewind(after);
        return ok;
    }

private:
    const char* at_ = nullptr;
};

}  // namespace olvane::kit
