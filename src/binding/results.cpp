#include "binding/results.hpp"

#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace olvane::binding {

namespace {

// Dict keys, made once per process and interned.
enum Key : int {
    kId, kClientOrderId, kSymbol, kSide, kStatus, kQuantity, kFilledQuantity, kPrice, kAveragePrice,
    kEntryPrice, kMarkPrice, kLeverage, kUnrealizedPnl, kMarginMode,
    kOpen, kHigh, kLow, kClose, kVolume, kTimestamp,
    kLast, kBid, kAsk, kLastUpdateId, kBids, kAsks, kError, kType, kOrder, kBalances, kChannel,
    kKeyCount
};

constexpr const char* kKeyTexts[kKeyCount] = {
    "id", "client_order_id", "symbol", "side", "status", "quantity", "filled_quantity", "price", "average_price",
    "entry_price", "mark_price", "leverage", "unrealized_pnl", "margin_mode",
    "open", "high", "low", "close", "volume", "timestamp",
    "last", "bid", "ask", "last_update_id", "bids", "asks", "error", "type", "order", "balances", "channel",
};

PyObject* key(Key k) {
    static PyObject* keys[kKeyCount] = {};
    if (!keys[k]) keys[k] = PyUnicode_InternFromString(kKeyTexts[k]);
    return keys[k];
}

// Fixed enum texts, made once per process.
PyObject* cached_text(PyObject*& slot, const char* text) {
    if (!slot) slot = PyUnicode_InternFromString(text);
    Py_XINCREF(slot);
    return slot;
}

PyObject* side_text(Side s) {
    static PyObject* texts[2] = {};
    return s == Side::Buy ? cached_text(texts[0], "buy") : cached_text(texts[1], "sell");
}

PyObject* status_text(OrderStatus s) {
    static PyObject* texts[6] = {};
    static constexpr const char* names[6] = {"new", "partially_filled", "filled", "canceled", "rejected", "expired"};
    auto i = static_cast<std::size_t>(s);
    return cached_text(texts[i], names[i]);
}

// A dict holding the keys in order (values None), made once and copied for
// each result: the copy is sized at once and keeps the order.
PyObject* shaped_copy(std::initializer_list<Key> keys, PyObject*& shape) {
    if (!shape) {
        PyObject* d = PyDict_New();
        if (!d) return nullptr;
        for (Key k : keys) {
            if (!key(k) || PyDict_SetItem(d, key(k), Py_None) < 0) {
                Py_DECREF(d);
                return nullptr;
            }
        }
        shape = d;
    }
    return PyDict_Copy(shape);
}

// Builds a dict from (key, new reference) pairs in order; consumes the values.
class DictBuilder {
public:
    DictBuilder() : dict_(PyDict_New()) { failed_ = dict_ == nullptr; }
    explicit DictBuilder(PyObject* prepared) : dict_(prepared) { failed_ = dict_ == nullptr; }
    ~DictBuilder() { Py_XDECREF(dict_); }
    DictBuilder(const DictBuilder&) = delete;
    DictBuilder& operator=(const DictBuilder&) = delete;

    DictBuilder& set(Key k, PyObject* value) { return set_obj(key(k), value); }
    DictBuilder& set_obj(PyObject* k, PyObject* value) {
        if (failed_ || !value || !k || PyDict_SetItem(dict_, k, value) < 0) failed_ = true;
        Py_XDECREF(value);
        return *this;
    }
    PyObject* done() {
        if (failed_) return nullptr;
        return std::exchange(dict_, nullptr);
    }

private:
    PyObject* dict_;
    bool failed_ = false;
};

// Exact when the mantissa fits 53 bits and 10^scale is an exact double: one
// correctly rounded division (the common case of prices and quantities);
// otherwise the decimal type's own conversion.
double to_double(const Decimal& d) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    auto limbs = d.mantissa_limbs();
    std::uint64_t m = (static_cast<std::uint64_t>(limbs[1]) << 32) | limbs[0];
    if (limbs[2] != 0 || m > (std::uint64_t{1} << 53) || d.scale() > 22) return d.to_f64();
    double v = static_cast<double>(m) / kPow10[d.scale()];
    return d.is_negative() ? -v : v;
}

PyObject* num(const Decimal& d) { return PyFloat_FromDouble(to_double(d)); }
PyObject* num(double d) { return PyFloat_FromDouble(d); }
PyObject* opt_num(const std::optional<Decimal>& d) { return d ? num(*d) : none(); }
PyObject* opt_str(const std::optional<std::string>& s) { return s ? new_str(*s) : none(); }
// Asset and market texts repeat in nearly every result and event, so the first
// few distinct ones are kept as objects and shared (conversions run under the
// GIL, which guards the cache). Beyond the cap, texts are made afresh.
class TextCache {
public:
    PyObject* get(std::string_view text) {
        for (const auto& [k, v] : entries_) {
            if (k == text) {
                Py_INCREF(v);
                return v;
            }
        }
        PyObject* made = new_str(text);
        if (made && entries_.size() < kCap) {
            try {
                entries_.emplace_back(std::string(text), made);
                Py_INCREF(made);
            } catch (const std::exception&) {
                // not cached; the text itself is fine
            }
        }
        return made;
    }

private:
    static constexpr std::size_t kCap = 16;
    std::vector<std::pair<std::string, PyObject*>> entries_;
};

PyObject* asset_text(std::string_view asset) {
    static TextCache cache;
    return cache.get(asset);
}

PyObject* symbol_text(const Symbol& s) {
    static TextCache cache;
    return cache.get(s.to_string());
}

}  // namespace

PyObject* order_to_dict(const Order& o) {
    static PyObject* shape = nullptr;
    DictBuilder d(shaped_copy({kId, kClientOrderId, kSymbol, kSide, kStatus, kQuantity, kFilledQuantity, kPrice,
                               kAveragePrice},
                              shape));
    d.set(kId, new_str(o.id))
        .set(kClientOrderId, opt_str(o.client_order_id))
        .set(kSymbol, symbol_text(o.symbol))
        .set(kSide, side_text(o.side))
        .set(kStatus, status_text(o.status))
        .set(kQuantity, num(o.quantity))
        .set(kFilledQuantity, num(o.filled_quantity))
        .set(kPrice, opt_num(o.price))
        .set(kAveragePrice, opt_num(o.average_price));
    return d.done();
}

PyObject* position_to_dict(const Position& p) {
    DictBuilder d;
    d.set(kSymbol, symbol_text(p.symbol))
        .set(kSide, new_str(p.side == PositionSide::Long ? "long" : "short"))
        .set(kQuantity, num(p.quantity))
        .set(kEntryPrice, num(p.entry_price))
        .set(kMarkPrice, num(p.mark_price))
        .set(kLeverage, num(p.leverage))
        .set(kUnrealizedPnl, num(p.unrealized_pnl))
        .set(kMarginMode, new_str(p.margin_mode == MarginMode::Cross ? "cross" : "isolated"));
    return d.done();
}

PyObject* candle_to_dict(const Candle& c) {
    DictBuilder d;
    d.set(kOpen, num(c.open()))
        .set(kHigh, num(c.high()))
        .set(kLow, num(c.low()))
        .set(kClose, num(c.close()))
        .set(kVolume, num(c.volume()))
        .set(kTimestamp, PyLong_FromLongLong(c.timestamp()));
    return d.done();
}

PyObject* book_level_to_dict(const BookLevel& l) {
    DictBuilder d;
    d.set(kPrice, num(l.price)).set(kQuantity, num(l.quantity));
    return d.done();
}

PyObject* ticker_to_dict(const Ticker& t) {
    DictBuilder d;
    d.set(kSymbol, symbol_text(t.symbol))
        .set(kLast, num(t.last))
        .set(kBid, num(t.bid))
        .set(kAsk, num(t.ask))
        .set(kVolume, num(t.volume))
        .set(kTimestamp, PyLong_FromLongLong(t.timestamp));
    return d.done();
}

PyObject* order_book_to_dict(const OrderBookSnapshot& b) {
    DictBuilder d;
    d.set(kSymbol, symbol_text(b.symbol))
        .set(kLastUpdateId, PyLong_FromUnsignedLongLong(b.last_update_id))
        .set(kBids, list_of(b.bids, book_level_to_dict))
        .set(kAsks, list_of(b.asks, book_level_to_dict));
    return d.done();
}

PyObject* batch_leg_to_dict(const BatchLeg& leg) {
    if (leg.ok()) return order_to_dict(leg.value());
    DictBuilder d;
    d.set(kError, new_str(leg.error().to_string()));
    return d.done();
}

PyObject* balances_to_dict(const std::vector<Balance>& balances) {
    PyObject* dict = PyDict_New();
    if (!dict) return nullptr;
    // Setting in list order makes a later entry of an asset replace an earlier one.
    for (const Balance& b : balances) {
        Ref k = Ref::steal(asset_text(b.asset));
        Ref v = Ref::steal(num(b.free));
        if (!k || !v || PyDict_SetItem(dict, k.get(), v.get()) < 0) {
            Py_DECREF(dict);
            return nullptr;
        }
    }
    return dict;
}

PyObject* event_to_dict(const Event& e) {
    return std::visit(
        [&](const auto& v) -> PyObject* {
            using T = std::decay_t<decltype(v)>;
            // One pair per event kind (the lambda is instantiated per kind): a
            // fixed-format event copies a dict that already holds its keys in
            // order, and its "type" text is made once, since a poll converts
            // every event it drains.
            [[maybe_unused]] static PyObject* shape = nullptr;
            [[maybe_unused]] static PyObject* type = nullptr;
            if constexpr (std::is_same_v<T, TradePrint>) {
                DictBuilder d(shaped_copy({kType, kSymbol, kPrice, kQuantity, kSide, kTimestamp}, shape));
                d.set(kType, cached_text(type, "trade"))
                    .set(kSymbol, symbol_text(v.symbol))
                    .set(kPrice, num(v.price))
                    .set(kQuantity, num(v.quantity))
                    .set(kSide, side_text(v.aggressor))
                    .set(kTimestamp, PyLong_FromLongLong(v.timestamp));
                return d.done();
            } else if constexpr (std::is_same_v<T, Ticker>) {
                DictBuilder d(shaped_copy({kType, kSymbol, kLast}, shape));
                d.set(kType, cached_text(type, "ticker")).set(kSymbol, symbol_text(v.symbol)).set(kLast, num(v.last));
                return d.done();
            } else if constexpr (std::is_same_v<T, Order>) {
                DictBuilder d(shaped_copy({kType, kOrder}, shape));
                d.set(kType, cached_text(type, "order_update")).set(kOrder, order_to_dict(v));
                return d.done();
            } else if constexpr (std::is_same_v<T, BalanceUpdate>) {
                DictBuilder d(shaped_copy({kType, kBalances}, shape));
                d.set(kType, cached_text(type, "balance_update")).set(kBalances, balances_to_dict(v.balances));
                return d.done();
            } else if constexpr (std::is_same_v<T, Subscribed>) {
                DictBuilder d(shaped_copy({kType, kChannel}, shape));
                d.set(kType, cached_text(type, "subscribed")).set(kChannel, new_str(v.channel));
                return d.done();
            } else {
                // Book snapshots and deltas, stream state, derivatives data:
                // their diagnostic rendering.
                DictBuilder d;
                d.set(kType, new_str(debug_string(e)));
                return d.done();
            }
        },
        e);
}

PyObject* value_error_from_message(std::string message) {
    PyFail::value_error(std::move(message)).raise();
    return nullptr;
}

PyObject* value_error_from_text(const char* text) { return value_error_from_message(text); }

PyObject* raise_exchange_error(const ExchangeError& e) { return value_error_from_message(e.to_string()); }

}  // namespace olvane::binding
