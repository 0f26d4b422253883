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

// Asset and market texts repeat in nearly every result and event, so the first
// few distinct ones are kept as objects and shared (conversions run under the
// GIL, which guards the caches). Beyond the cap, texts are made afresh.
template <class Key>
class TextCache {
public:
    // `text` makes the key's text, called only when the key is not kept.
    template <class Probe, class Text>
    PyObject* get(const Probe& probe, Text&& text) {
        for (const auto& [k, v] : entries_) {
            if (k == probe) {
                Py_INCREF(v);
                return v;
            }
        }
        PyObject* made = text();
        if (made && entries_.size() < kCap) {
            try {
                entries_.emplace_back(Key(probe), made);
                Py_INCREF(made);
            } catch (const std::exception&) {
                // not cached; the text itself is fine
            }
        }
        return made;
    }

private:
    static constexpr std::size_t kCap = 16;
    std::vector<std::pair<Key, PyObject*>> entries_;
};

PyObject* asset_text(std::string_view asset) {
    static TextCache<std::string> cache;
    return cache.get(asset, [&] { return new_str(asset); });
}

// Keyed by the symbol itself, so that a hit builds no display text.
PyObject* symbol_text(const Symbol& s) {
    static TextCache<Symbol> cache;
    return cache.get(s, [&] { return new_str(s.to_string()); });
}

// A balances dict from `n` (asset, free amount) items; `item(i)` gives one.
template <class Item>
PyObject* balances_dict(std::size_t n, Item&& item) {
    PyObject* dict = PyDict_New();
    if (!dict) return nullptr;
    // Setting in list order makes a later entry of an asset replace an earlier one.
    for (std::size_t i = 0; i < n; ++i) {
        const auto [asset, free] = item(i);
        Ref k = Ref::steal(asset_text(asset));
        Ref v = Ref::steal(num(free));
        if (!k || !v || PyDict_SetItem(dict, k.get(), v.get()) < 0) {
            Py_DECREF(dict);
            return nullptr;
        }
    }
    return dict;
}

// The order dict, with `status` as the order's status. The shape holds None
// in every slot, so absent values need no setting.
PyObject* order_dict(const Order& o, OrderStatus status) {
    static PyObject* shape = nullptr;
    DictBuilder d(shaped_copy({kId, kClientOrderId, kSymbol, kSide, kStatus, kQuantity, kFilledQuantity, kPrice,
                               kAveragePrice},
                              shape));
    d.set(kId, new_str(o.id));
    if (o.client_order_id) d.set(kClientOrderId, new_str(*o.client_order_id));
    d.set(kSymbol, symbol_text(o.symbol))
        .set(kSide, side_text(o.side))
        .set(kStatus, status_text(status))
        .set(kQuantity, num(o.quantity))
        .set(kFilledQuantity, num(o.filled_quantity));
    if (o.price) d.set(kPrice, num(*o.price));
    if (o.average_price) d.set(kAveragePrice, num(*o.average_price));
    return d.done();
}

// The two account events wrap a dict of their own; the wrapper's shape holds
// its "type" text already.
PyObject* order_update_dict(PyObject* order) {
    static PyObject* shape = nullptr;
    static PyObject* type = nullptr;
    DictBuilder d(shaped_copy({kType, kOrder}, shape));
    d.set(kType, cached_text(type, "order_update")).set(kOrder, order);
    return d.done();
}

PyObject* balance_update_dict(PyObject* balances) {
    static PyObject* shape = nullptr;
    static PyObject* type = nullptr;
    DictBuilder d(shaped_copy({kType, kBalances}, shape));
    d.set(kType, cached_text(type, "balance_update")).set(kBalances, balances);
    return d.done();
}

// Trades of one market mostly repeat their side and, on a replay tape, their
// quantity, so the first few markets keep a private dict of their first
// trade: a later trade copies it and sets its price and timestamp, and its
// side and quantity only where they differ.
class TradeShapes {
public:
    PyObject* dict_for(const TradePrint& t) {
        for (Shape& s : shapes_) {
            if (s.symbol == t.symbol) return from_shape(s, t);
        }
        PyObject* made = full_dict(t);
        if (made && shapes_.size() < kCap) {
            try {
                PyObject* copy = PyDict_Copy(made);
                if (!copy) {
                    PyErr_Clear();  // not cached; the dict itself is fine
                } else {
                    shapes_.push_back(Shape{t.symbol, t.aggressor, t.quantity, copy});
                }
            } catch (const std::exception&) {
                // not cached; the dict itself is fine
            }
        }
        return made;
    }

private:
    struct Shape {
        Symbol symbol;
        Side side;
        Decimal quantity;
        PyObject* dict;  // owned, never handed out
    };

    static PyObject* from_shape(const Shape& s, const TradePrint& t) {
        DictBuilder d(PyDict_Copy(s.dict));
        d.set(kPrice, num(t.price)).set(kTimestamp, PyLong_FromLongLong(t.timestamp));
        if (t.aggressor != s.side) d.set(kSide, side_text(t.aggressor));
        if (!t.quantity.identical(s.quantity)) d.set(kQuantity, num(t.quantity));
        return d.done();
    }

    static PyObject* full_dict(const TradePrint& t) {
        static PyObject* shape = nullptr;
        static PyObject* type = nullptr;
        DictBuilder d(shaped_copy({kType, kSymbol, kPrice, kQuantity, kSide, kTimestamp}, shape));
        d.set(kType, cached_text(type, "trade"))
            .set(kSymbol, symbol_text(t.symbol))
            .set(kPrice, num(t.price))
            .set(kQuantity, num(t.quantity))
            .set(kSide, side_text(t.aggressor))
            .set(kTimestamp, PyLong_FromLongLong(t.timestamp));
        return d.done();
    }

    static constexpr std::size_t kCap = 8;
    std::vector<Shape> shapes_;
};

PyObject* trade_dict(const TradePrint& t) {
    static TradeShapes shapes;
    return shapes.dict_for(t);
}

}  // namespace

PyObject* order_to_dict(const Order& o) { return order_dict(o, o.status); }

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
    return balances_dict(balances.size(), [&](std::size_t i) {
        return std::pair<std::string_view, const Decimal&>(balances[i].asset, balances[i].free);
    });
}

PyObject* queued_event_to_dict(const PaperExchange::QueuedEvent& e) {
    if (e.is_order_update()) return order_update_dict(order_dict(e.order(), e.status()));
    return balance_update_dict(balances_dict(e.balance_count(), [&](std::size_t i) {
        return std::pair<std::string_view, const Decimal&>(e.asset(i), e.free(i));
    }));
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
                return trade_dict(v);
            } else if constexpr (std::is_same_v<T, Ticker>) {
                DictBuilder d(shaped_copy({kType, kSymbol, kLast}, shape));
                d.set(kType, cached_text(type, "ticker")).set(kSymbol, symbol_text(v.symbol)).set(kLast, num(v.last));
                return d.done();
            } else if constexpr (std::is_same_v<T, Order>) {
                return order_update_dict(order_to_dict(v));
            } else if constexpr (std::is_same_v<T, BalanceUpdate>) {
                return balance_update_dict(balances_to_dict(v.balances));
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

PyObject* poll_list(Py_ssize_t n) {
    // Only short lists are kept: a long one would hold its events past the
    // caller's use of them.
    constexpr Py_ssize_t kKept = 4;
    static PyObject* spare = nullptr;
    if (spare && Py_REFCNT(spare) == 1 && PyList_Size(spare) == n) {
        Py_INCREF(spare);
        return spare;
    }
    PyObject* list = PyList_New(n);
    if (!list) return nullptr;
    Py_CLEAR(spare);
    if (n <= kKept) {
        Py_INCREF(list);
        spare = list;
    }
    return list;
}

PyObject* value_error_from_message(std::string message) {
    PyFail::value_error(std::move(message)).raise();
    return nullptr;
}

PyObject* value_error_from_text(const char* text) { return value_error_from_message(text); }

PyObject* raise_exchange_error(const ExchangeError& e) { return value_error_from_message(e.to_string()); }

}  // namespace olvane::binding
