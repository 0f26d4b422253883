#include "core/exchanges/binance/stream_decode.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "core/exchanges/binance/records.hpp"
#include "core/text.hpp"

namespace olvane::binance {

namespace {

using nlohmann::json;

const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Result<Decimal> decimal_field(const json& object, std::string_view key) {
    OLV_TRY(std::string_view text, binance_str_field(object, key));
    return parse_decimal(text);
}

// Milliseconds: a JSON integer within the signed 64-bit range, else 0.
std::int64_t time_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr) return 0;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                         : static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return 0;
}

// A JSON integer from 0 to 2^64-1, else 0.
std::uint64_t update_id_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr) return 0;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
        const auto i = v->get<std::int64_t>();
        return i < 0 ? 0 : static_cast<std::uint64_t>(i);
    }
    return 0;
}

// The futures 24-hour ticker carries no best bid and ask: a missing quote
// reads as zero (as a missing venue value may), so those tickers are still
// delivered. A quote that is present must be readable.
Result<Decimal> quote_field(const json& object, std::string_view key) {
    if (member(object, key) == nullptr) return Decimal{};
    return decimal_field(object, key);
}

Result<Event> decode_trade(const json& p, const VenueSymbolMap& symbols) {
    TradePrint t;
    const json* m = member(p, "m");
    t.aggressor = (m != nullptr && m->is_boolean() && m->get<bool>()) ? Side::Sell : Side::Buy;
    OLV_TRY(std::string_view id, binance_str_field(p, "s"));
    t.symbol = lookup_venue_symbol(symbols, id);
    OLV_TRY(t.price, decimal_field(p, "p"));
    OLV_TRY(t.quantity, decimal_field(p, "q"));
    t.timestamp = time_field(p, "T");
    return Event(std::move(t));
}

Result<Event> decode_ticker(const json& p, const VenueSymbolMap& symbols) {
    Ticker t;
    OLV_TRY(std::string_view id, binance_str_field(p, "s"));
    t.symbol = lookup_venue_symbol(symbols, id);
    OLV_TRY(t.last, decimal_field(p, "c"));
    OLV_TRY(t.bid, quote_field(p, "b"));
    OLV_TRY(t.ask, quote_field(p, "a"));
    OLV_TRY(t.volume, decimal_field(p, "v"));
    t.timestamp = time_field(p, "E");
    return Event(std::move(t));
}

Result<Event> decode_depth(const json& p, const VenueSymbolMap& symbols) {
    BookDelta d;
    OLV_TRY(std::string_view id, binance_str_field(p, "s"));
    d.symbol = lookup_venue_symbol(symbols, id);
    d.first_update_id = update_id_field(p, "U");
    d.final_update_id = update_id_field(p, "u");
    OLV_TRY(d.bids, binance_depth_levels(member(p, "b")));
    OLV_TRY(d.asks, binance_depth_levels(member(p, "a")));
    d.timestamp = time_field(p, "E");
    return Event(std::move(d));
}

Result<Event> decode_order_event(const json& order, bool futures) {
    OLV_TRY(std::string_view id, binance_str_field(order, "s"));
    OLV_TRY(Order o, binance_order_update(binance_split_symbol(id), order, futures));
    return Event(std::move(o));
}

Result<Event> decode_balance_event(const json& object, std::string_view free_key,
                                   std::optional<std::string_view> locked_key) {
    OLV_TRY(std::vector<Balance> balances, binance_balance_update(object, free_key, locked_key));
    return Event(BalanceUpdate{std::move(balances)});
}

template <class T>
Result<std::optional<Event>> some(Result<T> decoded) {
    if (!decoded) return std::move(decoded).error();
    return std::optional<Event>(std::move(decoded).value());
}

// The hot frames (trades and depth updates) are read by a direct scan of the
// frame bytes that keeps only the members the decoder reads, as views into the
// frame. The scan accepts only a strict subset of JSON: it gives up (leaving
// the frame to the document reader) on anything it is not sure of, such as an
// escape or a byte outside printable ASCII in a string it needs or in any key,
// a repeated member, a member read as another type than it has, a number that
// is not a plain integer where one is read, an exponent anywhere, or an
// unreadable value. So both readers give the same result for every frame it accepts.
namespace hot {

enum Key : unsigned { kE, kS, kP, kQ, kM, kT, kEventTime, kFirstId, kFinalId, kBids, kAsks, kNone };

struct Fields {
    unsigned seen = 0;
    unsigned odd = 0;  // members of another type than the decoder reads them as
    std::string_view type, symbol, price, quantity;
    bool maker = false;
    std::int64_t trade_time = 0, event_time = 0;
    std::uint64_t first_id = 0, final_id = 0;
    std::vector<BookLevel> bids, asks;
    bool has(Key k) const { return (seen & (1u << k)) != 0; }
    // Every member in `keys` the decoder will read was of the type it reads.
    bool usable(unsigned keys) const { return (odd & keys) == 0; }
};

constexpr unsigned bits(std::initializer_list<Key> keys) {
    unsigned out = 0;
    for (const Key k : keys) out |= 1u << k;
    return out;
}
// The members each kind reads; a trade's "b" and "a" (order ids on some
// feeds) are no depth levels and need not be.
constexpr unsigned kTradeKeys = bits({kE, kS, kP, kQ, kM, kT});
constexpr unsigned kDepthKeys = bits({kE, kS, kFirstId, kFinalId, kBids, kAsks, kEventTime});

constexpr Key key_of(char c) {
    switch (c) {
        case 'e': return kE;
        case 's': return kS;
        case 'p': return kP;
        case 'q': return kQ;
        case 'm': return kM;
        case 'T': return kT;
        case 'E': return kEventTime;
        case 'U': return kFirstId;
        case 'u': return kFinalId;
        case 'b': return kBids;
        case 'a': return kAsks;
        default: return kNone;
    }
}

// The bytes a string may hold as they are: printable ASCII but the quote and
// the backslash.
constexpr std::array<bool, 256> kPlainByte = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    return table;
}();

// Nesting deeper than this inside a skipped member is left to the document
// reader rather than risking the stack.
constexpr int kMaxSkipDepth = 64;

class Scanner {
public:
    explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // The whole frame; `data_seen` tells whether a "data" object was read.
    bool frame(Fields& top, Fields& data, bool& data_seen) {
        ws();
        if (!object(top, &data, &data_seen)) return false;
        ws();
        // The document reader stops at a NUL as at the end of the text.
        return p_ == end_ || *p_ == '\0';
    }

private:
    static bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    void ws() {
        while (p_ != end_ && is_ws(*p_)) ++p_;
    }
    bool eat(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    // A string with no escape, control byte or byte above 0x7f, as a view of
    // its contents; p_ is on the opening quote.
    bool plain_string(std::string_view& out) {
        if (!eat('"')) return false;
        const char* const start = p_;
        while (p_ != end_ && kPlainByte[static_cast<unsigned char>(*p_)]) ++p_;
        if (p_ == end_ || *p_ != '"') return false;
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }

    // Any string of a skipped value, escapes included (checked as strictly as
    // the document reader checks them, surrogate pairs too).
    bool skip_string() {
        if (!eat('"')) return false;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_++);
            if (kPlainByte[c]) continue;
            if (c == '"') return true;
            if (c != '\\') return false;
            if (p_ == end_) return false;
            const char esc = *p_++;
            if (esc == 'u') {
                unsigned unit = 0;
                if (!hex4(unit)) return false;
                if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a lone low surrogate
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    unsigned low = 0;
                    if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                }
            } else if (esc != '"' && esc != '\\' && esc != '/' && esc != 'b' && esc != 'f' && esc != 'n' &&
                       esc != 'r' && esc != 't') {
                return false;
            }
        }
        return false;
    }
    bool hex4(unsigned& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            unsigned d = 0;
            if (c >= '0' && c <= '9') {
                d = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                d = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                d = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
            out = out * 16 + d;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    // A JSON integer (no fraction, no exponent) whose magnitude fits: up to
    // 2^64-1, or 2^63 when negative. Anything else the document reader would
    // hold as a float, or refuse.
    bool integer(bool& negative, std::uint64_t& magnitude) {
        negative = eat('-');
        if (p_ == end_ || !is_digit(*p_)) return false;
        magnitude = 0;
        if (*p_ == '0') {
            ++p_;
        } else {
            constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max() / 10;
            constexpr std::uint64_t kLastDigit = std::numeric_limits<std::uint64_t>::max() % 10;
            while (p_ != end_ && is_digit(*p_)) {
                const auto d = static_cast<std::uint64_t>(*p_ - '0');
                if (magnitude >= kLimit && (magnitude > kLimit || d > kLastDigit)) return false;
                magnitude = magnitude * 10 + d;
                ++p_;
            }
        }
        if (p_ != end_ && (is_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        return !negative || magnitude <= (std::uint64_t{1} << 63);
    }
    // Milliseconds as time_field reads them.
    bool time_value(std::int64_t& out) {
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!integer(negative, magnitude)) return false;
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (negative) {
            out = static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
        } else {
            out = magnitude > kMax ? 0 : static_cast<std::int64_t>(magnitude);
        }
        return true;
    }
    // An update id as update_id_field reads it.
    bool update_id_value(std::uint64_t& out) {
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!integer(negative, magnitude)) return false;
        out = negative ? 0 : magnitude;
        return true;
    }

    // A number of a skipped value: the JSON grammar, without an exponent
    // (whose range handling is left to the document reader).
    bool skip_number() {
        eat('-');
        if (p_ == end_ || !is_digit(*p_)) return false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) return false;
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        return p_ == end_ || (!is_digit(*p_) && *p_ != 'e' && *p_ != 'E');
    }

    bool skip_value(int depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '"': return skip_string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            case '{': {
                if (depth >= kMaxSkipDepth) return false;
                ++p_;
                ws();
                if (eat('}')) return true;
                for (;;) {
                    if (!skip_string()) return false;
                    ws();
                    if (!eat(':')) return false;
                    ws();
                    if (!skip_value(depth + 1)) return false;
                    ws();
                    if (eat('}')) return true;
                    if (!eat(',')) return false;
                    ws();
                }
            }
            case '[': {
                if (depth >= kMaxSkipDepth) return false;
                ++p_;
                ws();
                if (eat(']')) return true;
                for (;;) {
                    if (!skip_value(depth + 1)) return false;
                    ws();
                    if (eat(']')) return true;
                    if (!eat(',')) return false;
                    ws();
                }
            }
            default: return skip_number();
        }
    }

    // A depth update's "b" or "a": an array of [price, quantity, ...] levels,
    // price and quantity decimal strings; further elements are ignored.
    bool levels(std::vector<BookLevel>& out) {
        if (!eat('[')) return false;
        ws();
        if (eat(']')) return true;
        out.reserve(8);
        for (;;) {
            if (!eat('[')) return false;
            ws();
            std::string_view price, quantity;
            if (!plain_string(price)) return false;
            ws();
            if (!eat(',')) return false;
            ws();
            if (!plain_string(quantity)) return false;
            ws();
            while (eat(',')) {
                ws();
                if (!skip_value(2)) return false;
                ws();
            }
            if (!eat(']')) return false;
            const Result<Decimal> p = parse_decimal(price);
            if (!p) return false;
            const Result<Decimal> q = parse_decimal(quantity);
            if (!q) return false;
            out.push_back(BookLevel{p.value(), q.value()});
            ws();
            if (eat(']')) return true;
            if (!eat(',')) return false;
            ws();
        }
    }

    // A member the decoder reads: its value as the decoder reads it, or else
    // skipped and marked odd, so that the frame is still taken when its kind
    // does not read that member.
    bool member_value(Key k, Fields& f) {
        const char* const start = p_;
        if (typed_value(k, f)) return true;
        p_ = start;
        f.odd |= 1u << k;
        return skip_value(1);
    }
    bool typed_value(Key k, Fields& f) {
        switch (k) {
            case kE: return plain_string(f.type);
            case kS: return plain_string(f.symbol);
            case kP: return plain_string(f.price);
            case kQ: return plain_string(f.quantity);
            case kM:
                if (literal("true")) {
                    f.maker = true;
                    return true;
                }
                f.maker = false;
                return literal("false");
            case kT: return time_value(f.trade_time);
            case kEventTime: return time_value(f.event_time);
            case kFirstId: return update_id_value(f.first_id);
            case kFinalId: return update_id_value(f.final_id);
            case kBids: return levels(f.bids);
            case kAsks: return levels(f.asks);
            case kNone: break;
        }
        return false;
    }

    // An object whose members the decoder reads; `data` is given for the top
    // level only, where a "data" member holds the payload of a combined stream.
    bool object(Fields& f, Fields* data, bool* data_seen) {
        if (!eat('{')) return false;
        ws();
        if (eat('}')) return true;
        for (;;) {
            std::string_view name;
            if (!plain_string(name)) return false;
            ws();
            if (!eat(':')) return false;
            ws();
            const Key k = name.size() == 1 ? key_of(name[0]) : kNone;
            if (k != kNone) {
                if (f.has(k)) return false;  // a repeated member: the document reader keeps the last
                f.seen |= 1u << k;
                if (!member_value(k, f)) return false;
            } else if (data != nullptr && name == "data") {
                if (*data_seen) return false;
                *data_seen = true;
                if (p_ == end_ || *p_ != '{' || !object(*data, nullptr, nullptr)) return false;
            } else if (!skip_value(1)) {
                return false;
            }
            ws();
            if (eat('}')) return true;
            if (!eat(',')) return false;
            ws();
        }
    }

    const char* p_;
    const char* end_;
};

}  // namespace hot

}  // namespace

std::optional<Result<std::optional<Event>>> binance_decode_hot_frame(std::string_view text,
                                                                     const VenueSymbolMap& symbols) {
    using hot::Fields;
    Fields top, data;
    bool data_seen = false;
    if (!hot::Scanner(text).frame(top, data, data_seen)) return std::nullopt;
    Fields& p = data_seen ? data : top;
    if (!p.has(hot::kE) || !p.usable(hot::bits({hot::kE}))) return std::nullopt;
    if (p.type == "trade") {
        if (!p.has(hot::kS) || !p.has(hot::kP) || !p.has(hot::kQ) || !p.usable(hot::kTradeKeys)) return std::nullopt;
        const Result<Decimal> price = parse_decimal(p.price);
        if (!price) return std::nullopt;
        const Result<Decimal> quantity = parse_decimal(p.quantity);
        if (!quantity) return std::nullopt;
        TradePrint t;
        t.aggressor = p.maker ? Side::Sell : Side::Buy;
        t.symbol = lookup_venue_symbol(symbols, p.symbol);
        t.price = price.value();
        t.quantity = quantity.value();
        t.timestamp = p.trade_time;
        return Result<std::optional<Event>>(std::optional<Event>(Event(std::move(t))));
    }
    if (p.type == "depthUpdate") {
        if (!p.has(hot::kS) || !p.has(hot::kBids) || !p.has(hot::kAsks) || !p.usable(hot::kDepthKeys))
            return std::nullopt;
        BookDelta d;
        d.symbol = lookup_venue_symbol(symbols, p.symbol);
        d.first_update_id = p.first_id;
        d.final_update_id = p.final_id;
        d.bids = std::move(p.bids);
        d.asks = std::move(p.asks);
        d.timestamp = p.event_time;
        return Result<std::optional<Event>>(std::optional<Event>(Event(std::move(d))));
    }
    return std::nullopt;
}

Result<std::string_view> binance_str_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr || !v->is_string())
        return ExchangeError::deserialization("missing string field " + quoted(key));
    return std::string_view(v->get_ref<const std::string&>());
}

Result<std::vector<BookLevel>> binance_depth_levels(const json* levels) {
    if (levels == nullptr || !levels->is_array()) return ExchangeError::deserialization("missing depth levels");
    return collect_checked_book_levels(*levels);
}

Result<Side> binance_parse_side(std::string_view text) {
    if (text == "BUY") return Side::Buy;
    if (text == "SELL") return Side::Sell;
    return ExchangeError::deserialization("unknown side " + quoted(text));
}

Result<Order> binance_order_update(Symbol symbol, const json& p, bool futures) {
    Order o;
    o.symbol = std::move(symbol);
    OLV_TRY(o.filled_quantity, decimal_field(p, "z"));
    if (futures) {
        OLV_TRY(std::string_view ap, binance_str_field(p, "ap"));
        const Result<Decimal> avg = parse_decimal(ap);
        if (avg && avg.value().is_positive()) o.average_price = avg.value();
    } else {
        Decimal quote_total;
        if (const json* z = member(p, "Z"); z != nullptr && z->is_string()) {
            OLV_TRY(quote_total, parse_decimal(z->get_ref<const std::string&>()));
        }
        if (quote_total.is_positive() && o.filled_quantity.is_positive()) {
            const auto avg = quote_total.checked_div(o.filled_quantity);
            if (!avg) return ExchangeError::deserialization("average price of the order is out of range");
            o.average_price = *avg;
        }
    }
    OLV_TRY(Decimal price, decimal_field(p, "p"));
    if (price.is_positive()) o.price = price;

    const json* i = member(p, "i");
    if (i != nullptr && i->is_number_unsigned() &&
        i->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        o.id = std::to_string(i->get<std::uint64_t>());
    } else if (i != nullptr && i->is_number_integer() && !i->is_number_unsigned()) {
        o.id = std::to_string(i->get<std::int64_t>());
    } else {
        return ExchangeError::deserialization("missing order id 'i'");
    }

    if (const json* c = member(p, "c"); c != nullptr && c->is_string() && !c->get_ref<const std::string&>().empty())
        o.client_order_id = c->get<std::string>();
    OLV_TRY(std::string_view side, binance_str_field(p, "S"));
    OLV_TRY(o.side, binance_parse_side(side));
    OLV_TRY(std::string_view type, binance_str_field(p, "o"));
    OLV_TRY(o.order_type, binance_order_type_from_text(type));
    OLV_TRY(std::string_view status, binance_str_field(p, "X"));
    OLV_TRY(o.status, binance_order_status(status));
    OLV_TRY(o.quantity, decimal_field(p, "q"));
    return o;
}

Result<Balance> binance_balance_list(const json& element, std::string_view free_key,
                                     std::optional<std::string_view> locked_key) {
    Balance b;
    if (locked_key) {
        OLV_TRY(b.locked, decimal_field(element, *locked_key));
    }
    OLV_TRY(std::string_view asset, binance_str_field(element, "a"));
    b.asset = std::string(asset);
    OLV_TRY(b.free, decimal_field(element, free_key));
    return b;
}

Result<std::vector<Balance>> binance_balance_update(const json& object, std::string_view free_key,
                                                    std::optional<std::string_view> locked_key) {
    const json* list = member(object, "B");
    if (list == nullptr || !list->is_array()) return ExchangeError::deserialization("missing balances 'B'");
    std::vector<Balance> out;
    out.reserve(list->size());
    for (const json& element : *list) {
        OLV_TRY(Balance b, binance_balance_list(element, free_key, locked_key));
        out.push_back(std::move(b));
    }
    return out;
}

Result<std::optional<Event>> binance_decode_stream_message(std::string_view text, const VenueSymbolMap& symbols) {
    if (auto hot = binance_decode_hot_frame(text, symbols)) return std::move(*hot);
    return binance_decode_stream_document(text, symbols);
}

Result<std::optional<Event>> binance_decode_stream_document(std::string_view text, const VenueSymbolMap& symbols) {
    // A plain parse: frames come in bursts, and the reply reader's duplicate-key
    // bookkeeping costs a fifth of the decoding time (a repeated key keeps its
    // last value, as in any JSON reader).
    json frame;
    try {
        frame = json::parse(text);
    } catch (const json::exception& e) {
        // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
        std::string_view what = e.what();
        const auto close = what.find("] ");
        if (!what.empty() && what.front() == '[' && close != std::string_view::npos) what.remove_prefix(close + 2);
        return ExchangeError::deserialization(std::string(what));
    }
    const json* wrapped = member(frame, "data");
    const json& payload = wrapped != nullptr ? *wrapped : frame;
    const json* e = member(payload, "e");
    if (e == nullptr || !e->is_string()) return std::optional<Event>();
    const std::string& type = e->get_ref<const std::string&>();

    if (type == "trade") return some(decode_trade(payload, symbols));
    if (type == "depthUpdate") return some(decode_depth(payload, symbols));
    if (type == "24hrTicker") return some(decode_ticker(payload, symbols));
    if (type == "executionReport") return some(decode_order_event(payload, false));
    if (type == "ORDER_TRADE_UPDATE") {
        const json* o = member(payload, "o");
        if (o == nullptr) return ExchangeError::deserialization("missing order payload 'o'");
        return some(decode_order_event(*o, true));
    }
    if (type == "outboundAccountPosition") return some(decode_balance_event(payload, "f", "l"));
    if (type == "ACCOUNT_UPDATE") {
        const json* a = member(payload, "a");
        if (a == nullptr) return ExchangeError::deserialization("missing account payload 'a'");
        return some(decode_balance_event(*a, "wb", std::nullopt));
    }
    return std::optional<Event>();
}

}  // namespace olvane::binance
