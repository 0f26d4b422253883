#include "core/exchanges/binance/stream_decode.hpp"

#include <cstdint>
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

// The hot frames (trades and depth updates) are read by a SAX pass that keeps
// only the members the decoder reads, without building a document. Anything
// the pass is not sure of (a member of an unexpected type, a repeated member,
// an unreadable value, any other event type, a parse error) is left to the
// document reader, so both readers give the same result for every frame.
class HotFrameReader final : public json::json_sax_t {
public:
    enum Key : unsigned { kE, kS, kP, kQ, kM, kT, kEventTime, kFirstId, kFinalId, kBids, kAsks, kData, kNone };

    struct Fields {
        unsigned seen = 0;
        std::string type, symbol, price, quantity;
        bool maker = false;
        std::int64_t trade_time = 0, event_time = 0;
        std::uint64_t first_id = 0, final_id = 0;
        std::vector<BookLevel> bids, asks;
        bool has(Key k) const { return (seen & (1u << k)) != 0; }
    };

    Fields top, data;
    bool data_seen = false;

    bool null() override { return scalar_other(); }
    bool boolean(bool val) override {
        if (level_slot_ != nullptr) return level_value_other();
        if (!take_pending()) return true;
        if (slot_ != kM) return false;
        rec().maker = val;
        return true;
    }
    bool number_integer(number_integer_t val) override {
        if (level_slot_ != nullptr) return level_value_other();
        if (!take_pending()) return true;
        switch (slot_) {
            case kT: rec().trade_time = val; return true;
            case kEventTime: rec().event_time = val; return true;
            case kFirstId: rec().first_id = val < 0 ? 0 : static_cast<std::uint64_t>(val); return true;
            case kFinalId: rec().final_id = val < 0 ? 0 : static_cast<std::uint64_t>(val); return true;
            default: return false;
        }
    }
    bool number_unsigned(number_unsigned_t val) override {
        if (level_slot_ != nullptr) return level_value_other();
        if (!take_pending()) return true;
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        switch (slot_) {
            case kT: rec().trade_time = val > kMax ? 0 : static_cast<std::int64_t>(val); return true;
            case kEventTime: rec().event_time = val > kMax ? 0 : static_cast<std::int64_t>(val); return true;
            case kFirstId: rec().first_id = val; return true;
            case kFinalId: rec().final_id = val; return true;
            default: return false;
        }
    }
    bool number_float(number_float_t, const string_t&) override { return scalar_other(); }
    bool string(string_t& val) override {
        if (level_slot_ != nullptr) {
            if (depth_ == list_depth_) return false;      // a level that is no array
            if (depth_ != list_depth_ + 1) return true;  // inside an extra element of a level
            const std::size_t index = level_index_++;
            if (index >= 2) return true;
            const Result<Decimal> d = parse_decimal(val);
            if (!d) return false;
            (index == 0 ? level_.price : level_.quantity) = d.value();
            return true;
        }
        if (!take_pending()) return true;
        switch (slot_) {
            case kE: rec().type = val; return true;
            case kS: rec().symbol = val; return true;
            case kP: rec().price = val; return true;
            case kQ: rec().quantity = val; return true;
            default: return false;
        }
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (level_slot_ != nullptr) {
            if (depth_ <= list_depth_ + 1) return false;  // a level, or a level's price or quantity, is an object
            ++depth_;
            return true;
        }
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (take_pending()) {
            if (slot_ != kData || in_data_) return false;
            in_data_ = true;
            data_seen = true;
        }
        ++depth_;
        return true;
    }
    bool end_object() override {
        if (in_data_ && depth_ == 2 && level_slot_ == nullptr) in_data_ = false;
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (level_slot_ != nullptr) {
            if (depth_ == list_depth_) {  // a new level
                level_ = BookLevel{};
                level_index_ = 0;
            } else if (depth_ == list_depth_ + 1) {
                if (level_index_ < 2) return false;  // price or quantity is an array
                ++level_index_;
            }
            ++depth_;
            return true;
        }
        if (take_pending()) {
            if (slot_ != kBids && slot_ != kAsks) return false;
            level_slot_ = slot_ == kBids ? &rec().bids : &rec().asks;
            list_depth_ = depth_ + 1;
        }
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        if (level_slot_ != nullptr) {
            if (depth_ == list_depth_) {  // a level closed
                if (level_index_ < 2) return false;
                level_slot_->push_back(level_);
            } else if (depth_ == list_depth_ - 1) {
                level_slot_ = nullptr;
            }
        }
        return true;
    }
    bool key(string_t& val) override {
        const bool recording = in_data_ ? depth_ == 2 : depth_ == 1;
        if (!recording) return true;
        Key k = kNone;
        if (val.size() == 1) {
            switch (val[0]) {
                case 'e': k = kE; break;
                case 's': k = kS; break;
                case 'p': k = kP; break;
                case 'q': k = kQ; break;
                case 'm': k = kM; break;
                case 'T': k = kT; break;
                case 'E': k = kEventTime; break;
                case 'U': k = kFirstId; break;
                case 'u': k = kFinalId; break;
                case 'b': k = kBids; break;
                case 'a': k = kAsks; break;
                default: break;
            }
        } else if (!in_data_ && val == "data") {
            k = kData;
        }
        pending_ = k;
        if (k == kNone) return true;
        Fields& r = rec();
        if (r.has(k)) return false;  // a repeated member: the document reader keeps the last
        r.seen |= 1u << k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }

private:
    Fields& rec() { return in_data_ ? data : top; }

    // Consumes the member name awaiting its value; true when it is one the
    // decoder reads (its key is then in slot_).
    bool take_pending() {
        const bool recording = in_data_ ? depth_ == 2 : depth_ == 1;
        if (!recording || pending_ == kNone) return false;
        slot_ = pending_;
        pending_ = kNone;
        return true;
    }
    bool scalar_other() {
        if (level_slot_ != nullptr) return level_value_other();
        return !take_pending();
    }
    bool level_value_other() {
        if (depth_ == list_depth_) return false;  // a level that is no array
        if (depth_ == list_depth_ + 1 && level_index_++ < 2) return false;
        return true;
    }

    int depth_ = 0;
    bool in_data_ = false;
    Key pending_ = kNone, slot_ = kNone;
    std::vector<BookLevel>* level_slot_ = nullptr;
    int list_depth_ = 0;
    std::size_t level_index_ = 0;
    BookLevel level_;
};

}  // namespace

std::optional<Result<std::optional<Event>>> binance_decode_hot_frame(std::string_view text,
                                                                     const VenueSymbolMap& symbols) {
    try {
        HotFrameReader reader;
        if (!json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
        if (reader.top.has(HotFrameReader::kData) && !reader.data_seen) return std::nullopt;
        HotFrameReader::Fields& p = reader.data_seen ? reader.data : reader.top;
        if (!p.has(HotFrameReader::kE)) return std::nullopt;
        if (p.type == "trade") {
            if (!p.has(HotFrameReader::kS) || !p.has(HotFrameReader::kP) || !p.has(HotFrameReader::kQ))
                return std::nullopt;
            TradePrint t;
            t.aggressor = (p.has(HotFrameReader::kM) && p.maker) ? Side::Sell : Side::Buy;
            t.symbol = lookup_venue_symbol(symbols, p.symbol);
            Result<Decimal> price = parse_decimal(p.price);
            if (!price) return std::nullopt;
            Result<Decimal> quantity = parse_decimal(p.quantity);
            if (!quantity) return std::nullopt;
            t.price = price.value();
            t.quantity = quantity.value();
            t.timestamp = p.trade_time;
            return Result<std::optional<Event>>(std::optional<Event>(Event(std::move(t))));
        }
        if (p.type == "depthUpdate") {
            if (!p.has(HotFrameReader::kS) || !p.has(HotFrameReader::kBids) || !p.has(HotFrameReader::kAsks))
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
    } catch (...) {
        return std::nullopt;
    }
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
