#include "binding/results.hpp"

#include <cstdint>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/state.hpp"
#include "core/compiler.hpp"
#include "core/exchanges/kit/withheld.hpp"

namespace olvane::binding {

namespace {

// Dict keys, interned.
enum Key : int {
    kId, kClientOrderId, kSymbol, kSide, kOrderType, kStatus, kQuantity, kFilledQuantity, kPrice, kAveragePrice,
    kStopPrice, kEntryPrice, kMarkPrice, kLeverage, kUnrealizedPnl, kMarginMode,
    kOpen, kHigh, kLow, kClose, kVolume, kTimestamp,
    kLast, kBid, kAsk, kLastUpdateId, kBids, kAsks, kError, kType, kOrder, kBalances, kChannel,
    kKeyCount
};

constexpr const char* kKeyTexts[kKeyCount] = {
    "id", "client_order_id", "symbol", "side", "order_type", "status", "quantity", "filled_quantity", "price",
    "average_price", "stop_price", "entry_price", "mark_price", "leverage", "unrealized_pnl", "margin_mode",
    "open", "high", "low", "close", "volume", "timestamp",
    "last", "bid", "ask", "last_update_id", "bids", "asks", "error", "type", "order", "balances", "channel",
};

static_assert(static_cast<std::size_t>(kKeyCount) == kDictKeyCount);

PyObject* key(Key k) {
    PyObject*& slot = module_state().dict_keys[k];
    if (!slot) slot = PyUnicode_InternFromString(kKeyTexts[k]);
    return slot;
}

// Fixed enum texts.
PyObject* cached_text(PyObject*& slot, const char* text) {
    if (!slot) slot = PyUnicode_InternFromString(text);
    Py_XINCREF(slot);
    return slot;
}

PyObject* side_text(Side s) {
    PyObject** texts = module_state().side_texts;
    return s == Side::Buy ? cached_text(texts[0], "buy") : cached_text(texts[1], "sell");
}

PyObject* order_type_text(OrderType t) {
    static constexpr const char* names[] = {"market", "limit", "stop_market", "stop_limit"};
    static_assert(std::size(names) == std::extent_v<decltype(ModuleState::order_type_texts)>);
    auto i = static_cast<std::size_t>(t);
    return cached_text(module_state().order_type_texts[i], names[i]);
}

PyObject* status_text(OrderStatus s) {
    static constexpr const char* names[] = {"new", "partially_filled", "filled", "canceled", "rejected", "expired"};
    static_assert(std::size(names) == std::extent_v<decltype(ModuleState::status_texts)>);
    auto i = static_cast<std::size_t>(s);
    return cached_text(module_state().status_texts[i], names[i]);
}

// A dict holding the keys in order (values None; "type" holds `type` when it
// is given, as an event's shape does), made once into `shape` and copied for
// each result.
PyObject* shaped_copy(std::initializer_list<Key> keys, PyObject*& shape, const char* type = nullptr) {
    if (!shape) {
        PyObject* d = PyDict_New();
        if (!d) return nullptr;
        for (Key k : keys) {
            Ref v = type && k == kType ? Ref::steal(PyUnicode_InternFromString(type)) : Ref::borrow(Py_None);
            if (!v || !key(k) || PyDict_SetItem(d, key(k), v.get()) < 0) {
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

PyObject* new_ref(PyObject* o) {
    Py_INCREF(o);
    return o;
}

PyObject* asset_text(std::string_view asset) {
    Kept<std::string>& kept = module_state().asset_texts;
    if (const auto* e = kept.find([&](const std::string& k) { return k == asset; })) return new_ref(e->second);
    PyObject* made = new_str(asset);
    try {
        kept.keep(std::string(asset), made);
    } catch (const std::exception&) {
        // not kept; the text itself is fine
    }
    return made;
}

PyObject* symbol_text(const Symbol& s) {
    Kept<Symbol>& kept = module_state().symbol_texts;
    if (const auto* e = kept.find([&](const Symbol& k) { return k == s; })) return new_ref(e->second);
    PyObject* made = new_str(s.to_string());
    kept.keep(s, made);
    return made;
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

// What an order dict shows, read from an Order or from an order where the
// paper account keeps it; it borrows every text and value.
struct OrderFields {
    std::uint64_t paper_number;  // N of a paper order "paper-N"; 0 for any other
    std::string_view id;
    const std::string* client_order_id;  // null: none
    const Symbol& symbol;
    Side side;
    OrderType order_type;
    const Decimal& quantity;
    const Decimal& filled_quantity;
    const Decimal* price;          // null: none
    const Decimal* average_price;  // null: none
    const Decimal* stop_price;     // null: none
};

OrderFields fields_of(const Order& o) {
    return {0,
            o.id,
            o.client_order_id ? &*o.client_order_id : nullptr,
            o.symbol,
            o.side,
            o.order_type,
            o.quantity,
            o.filled_quantity,
            o.price ? &*o.price : nullptr,
            o.average_price ? &*o.average_price : nullptr,
            o.stop_price ? &*o.stop_price : nullptr};
}

OrderFields fields_of(const PaperExchange::OrderView& o, PaperExchange::OrderView::IdBuffer& id) {
    // The paper account takes no stop orders.
    return {o.number(), o.id(id), o.client_order_id(), o.symbol(), o.side(), o.order_type(), o.quantity(),
            o.filled_quantity(), o.price(), o.average_price(), nullptr};
}

// The id text and average-price float of the paper orders converted last, by
// order number. A paper order is converted when placed and again when its
// event is polled, and both dicts may share one text and one float: they are
// immutable, so no caller can tell. The number fixes the id text in every
// account; the price is shared only when it is the same decimal. (Inline:
// they run twice in every paper order's conversion.)

// The slot of `number`, emptied first when it held another order.
inline RecentPaperOrder& recent_paper_order(std::uint64_t number) {
    RecentPaperOrder& s = module_state().recent_paper_orders[number % kRecentPaperOrders];
    if (s.number != number) {
        Py_XDECREF(std::exchange(s.id, nullptr));
        Py_XDECREF(std::exchange(s.average, nullptr));
        s.number = number;
    }
    return s;
}

inline PyObject* paper_order_id(std::uint64_t number, std::string_view text) {
    RecentPaperOrder& s = recent_paper_order(number);
    if (s.id) return new_ref(s.id);
    s.id = new_str(text);
    return s.id ? new_ref(s.id) : nullptr;
}

inline PyObject* paper_average_price(std::uint64_t number, const Decimal& value) {
    RecentPaperOrder& s = recent_paper_order(number);
    if (s.average && s.average_value.identical(value)) return new_ref(s.average);
    Py_XDECREF(std::exchange(s.average, num(value)));
    s.average_value = value;
    return s.average ? new_ref(s.average) : nullptr;
}

// Sets what an order dict holds beyond its market, side and status, skipping
// the quantities that `shared` (when given) already holds.
void set_order_values(DictBuilder& d, const OrderFields& o, const OrderShared* shared) {
    d.set(kId, o.paper_number ? paper_order_id(o.paper_number, o.id) : new_str(o.id));
    if (o.client_order_id) d.set(kClientOrderId, new_str(*o.client_order_id));
    const bool same_quantity = shared && o.quantity.identical(shared->quantity);
    const bool same_filled = shared && o.filled_quantity.identical(shared->filled);
    // A fill's quantity and filled quantity share one float.
    Ref quantity = Ref::steal(same_quantity && same_filled ? nullptr : num(o.quantity));
    if (!same_quantity) d.set(kQuantity, quantity ? new_ref(quantity.get()) : nullptr);
    if (!same_filled) {
        d.set(kFilledQuantity, quantity && o.filled_quantity.identical(o.quantity) ? new_ref(quantity.get())
                                                                                   : num(o.filled_quantity));
    }
    if (o.price) d.set(kPrice, num(*o.price));
    if (o.average_price) {
        d.set(kAveragePrice, o.paper_number ? paper_average_price(o.paper_number, *o.average_price)
                                            : num(*o.average_price));
    }
    if (o.stop_price) d.set(kStopPrice, num(*o.stop_price));
}

// The order dict, with `status` as the order's status. Orders of one market,
// side, kind and status share those values and often their quantities, so the
// first few such groups keep a dict of their first order with its own values (id,
// client id, prices) back to None: a later order copies it and sets the rest.
// Absent values stay the shape's None.
PyObject* order_dict(const OrderFields& o, OrderStatus status) {
    ModuleState& state = module_state();
    Kept<OrderShared>& kept = state.order_groups;
    const auto same_trio = [&](const OrderShared& k) {
        return k.side == o.side && k.order_type == o.order_type && k.status == status && k.symbol == o.symbol;
    };
    if (const auto* e = kept.find(same_trio)) {
        DictBuilder d(PyDict_Copy(e->second));
        set_order_values(d, o, &e->first);
        return d.done();
    }
    DictBuilder d(shaped_copy({kId, kClientOrderId, kSymbol, kSide, kOrderType, kStatus, kQuantity, kFilledQuantity,
                               kPrice, kAveragePrice, kStopPrice},
                              state.shapes.order));
    d.set(kSymbol, symbol_text(o.symbol))
        .set(kSide, side_text(o.side))
        .set(kOrderType, order_type_text(o.order_type))
        .set(kStatus, status_text(status));
    set_order_values(d, o, nullptr);
    PyObject* made = d.done();
    if (!made) return nullptr;
    Ref prepared = Ref::steal(PyDict_Copy(made));
    bool reset = static_cast<bool>(prepared);
    for (Key k : {kId, kClientOrderId, kPrice, kAveragePrice, kStopPrice}) {
        reset = reset && PyDict_SetItem(prepared.get(), key(k), Py_None) == 0;
    }
    try {
        const OrderShared shared{o.symbol, o.side, o.order_type, status, o.quantity, o.filled_quantity};
        if (!reset || !kept.keep(shared, prepared.get())) {
            PyErr_Clear();  // not kept; the dict itself is fine
        }
    } catch (const std::exception&) {
        // not kept; the dict itself is fine
    }
    return made;
}

// The two account events wrap a dict of their own; the wrapper's shape holds
// its "type" text already.
PyObject* order_update_dict(PyObject* order) {
    DictBuilder d(shaped_copy({kType, kOrder}, module_state().shapes.order_update, "order_update"));
    d.set(kOrder, order);
    return d.done();
}

PyObject* balance_update_dict(PyObject* balances) {
    DictBuilder d(shaped_copy({kType, kBalances}, module_state().shapes.balance_update, "balance_update"));
    d.set(kBalances, balances);
    return d.done();
}

// A new trade dict with every value set.
PyObject* full_trade_dict(const TradePrint& t) {
    DictBuilder d(
        shaped_copy({kType, kSymbol, kPrice, kQuantity, kSide, kTimestamp}, module_state().shapes.trade, "trade"));
    d.set(kSymbol, symbol_text(t.symbol))
        .set(kPrice, num(t.price))
        .set(kQuantity, num(t.quantity))
        .set(kSide, side_text(t.aggressor))
        .set(kTimestamp, PyLong_FromLongLong(t.timestamp));
    return d.done();
}

// Trades of one market mostly repeat their side and, on a replay tape, their
// quantity, so the first few markets keep a private dict of their first
// trade: a later trade copies it and sets its price and timestamp, and its
// side and quantity only where they differ.
PyObject* trade_dict(const TradePrint& t) {
    Kept<FirstTrade, 8>& kept = module_state().first_trades;
    if (const auto* e = kept.find([&](const FirstTrade& k) { return k.symbol == t.symbol; })) {
        DictBuilder d(PyDict_Copy(e->second));
        d.set(kPrice, num(t.price)).set(kTimestamp, PyLong_FromLongLong(t.timestamp));
        if (t.aggressor != e->first.side) d.set(kSide, side_text(t.aggressor));
        if (!t.quantity.identical(e->first.quantity)) d.set(kQuantity, num(t.quantity));
        return d.done();
    }
    PyObject* made = full_trade_dict(t);
    if (made) {
        Ref prepared = Ref::steal(PyDict_Copy(made));
        try {
            if (!prepared || !kept.keep(FirstTrade{t.symbol, t.aggressor, t.quantity}, prepared.get())) PyErr_Clear();
        } catch (const std::exception&) {
            // not kept; the dict itself is fine
        }
    }
    return made;
}

}  // namespace

PyObject* order_to_dict(const Order& o) { return order_dict(fields_of(o), o.status); }

PyObject* paper_order_to_dict(const PaperExchange::OrderView& o) {
    PaperExchange::OrderView::IdBuffer id;
    return order_dict(fields_of(o, id), o.status());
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

namespace {

// The collector paused while a large result is built: its new dicts, all
// kept, would set off a collection every few hundred, each walking what the
// process holds, and none can be in a cycle (nothing else sees them, and no
// Python code runs meanwhile). Its state is restored after.
class CollectorPause {
public:
    CollectorPause() : was_on_(PyGC_Disable() != 0) {}
    ~CollectorPause() {
        if (was_on_) PyGC_Enable();
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    bool was_on_;
};

// Lists of more items than this pause the collector while they are made.
constexpr std::size_t kPausedListItems = 64;

template <class T, class F>
PyObject* large_list_of(const std::vector<T>& items, F convert) {
    if (items.size() <= kPausedListItems) return list_of(items, convert);
    CollectorPause paused;
    return list_of(items, convert);
}

}  // namespace

PyObject* candle_to_dict(const Candle& c) {
    DictBuilder d(shaped_copy({kOpen, kHigh, kLow, kClose, kVolume, kTimestamp}, module_state().shapes.candle));
    d.set(kOpen, num(c.open()))
        .set(kHigh, num(c.high()))
        .set(kLow, num(c.low()))
        .set(kClose, num(c.close()))
        .set(kVolume, num(c.volume()))
        .set(kTimestamp, PyLong_FromLongLong(c.timestamp()));
    return d.done();
}

PyObject* candles_to_list(const std::vector<Candle>& candles) { return large_list_of(candles, candle_to_dict); }

PyObject* book_level_to_dict(const BookLevel& l) {
    DictBuilder d(shaped_copy({kPrice, kQuantity}, module_state().shapes.level));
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
        .set(kBids, large_list_of(b.bids, book_level_to_dict))
        .set(kAsks, large_list_of(b.asks, book_level_to_dict));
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
    if (e.is_order_update()) {
        PaperExchange::OrderView::IdBuffer id;
        return order_update_dict(order_dict(fields_of(e.order(), id), e.status()));
    }
    return balance_update_dict(balances_dict(e.balance_count(), [&](std::size_t i) {
        return std::pair<std::string_view, const Decimal&>(e.asset(i), e.free(i));
    }));
}

// A rendering buffer grown past this by one huge book is let go after it.
constexpr std::size_t kKeptRenderingBytes = 1 << 20;

namespace {

// The rendering buffer kept from event to event, its address fetched once an
// event (left to itself, the compiler fetches a thread-local's address again
// at every use, each a call in a shared library).
OLV_NOINLINE std::string& rendering_buffer() {
    thread_local std::string text;
    return text;
}

}  // namespace

PyObject* event_to_dict(const Event& e) {
    return std::visit(
        [&](const auto& v) -> PyObject* {
            using T = std::decay_t<decltype(v)>;
            // A fixed-format event copies a dict that already holds its keys in
            // order and its "type" text, since a poll converts every event it
            // drains.
            if constexpr (std::is_same_v<T, TradePrint>) {
                return trade_dict(v);
            } else if constexpr (std::is_same_v<T, Ticker>) {
                DictBuilder d(shaped_copy({kType, kSymbol, kLast}, module_state().shapes.ticker, "ticker"));
                d.set(kSymbol, symbol_text(v.symbol)).set(kLast, num(v.last));
                return d.done();
            } else if constexpr (std::is_same_v<T, Order>) {
                return order_update_dict(order_to_dict(v));
            } else if constexpr (std::is_same_v<T, BalanceUpdate>) {
                return balance_update_dict(balances_to_dict(v.balances));
            } else if constexpr (std::is_same_v<T, Subscribed>) {
                DictBuilder d(shaped_copy({kType, kChannel}, module_state().shapes.subscribed, "subscribed"));
                d.set(kChannel, new_str(v.channel));
                return d.done();
            } else {
                // Book snapshots and deltas, stream state, derivatives data:
                // their diagnostic rendering, made in one buffer kept from
                // event to event (a book's text runs to kilobytes).
                std::string& text = rendering_buffer();
                text.clear();
                append_debug_string(text, e);
                DictBuilder d;
                d.set(kType, new_str(text));
                if (text.capacity() > kKeptRenderingBytes) std::string().swap(text);
                return d.done();
            }
        },
        e);
}

namespace {

// The dicts of one poll are held here as they are made, and the list is made
// at its final size once they all are: appended one by one, a list of a large
// burst would be copied again at every growth. The room is kept for the next
// poll on the thread, up to a bound.
constexpr std::size_t kKeptPollDicts = std::size_t{1} << 18;

std::vector<PyObject*>& kept_poll_dicts() {
    thread_local std::vector<PyObject*> dicts;
    return dicts;
}

class ListSink final : public EventSink {
public:
    // The collector is paused while the dicts are made (paused_).
    ListSink() { made_.swap(kept_poll_dicts()); }
    ~ListSink() {
        for (PyObject* dict : made_) Py_DECREF(dict);
        made_.clear();
        if (made_.capacity() <= kKeptPollDicts) made_.swap(kept_poll_dicts());
    }
    ListSink(const ListSink&) = delete;
    ListSink& operator=(const ListSink&) = delete;

    void take(Event&& event) override {
        // After a failure the interpreter's error stays as it was set.
        if (failed_) return;
        PyObject* dict = event_to_dict(event);
        if (dict == nullptr) {
            failed_ = true;
            return;
        }
        try {
            made_.push_back(dict);
        } catch (const std::bad_alloc&) {
            Py_DECREF(dict);
            PyErr_NoMemory();
            failed_ = true;
        }
    }
    PyObject* done() {
        if (failed_) return nullptr;
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(made_.size()));
        if (list == nullptr) return nullptr;
        // The list takes over each dict's reference.
        for (std::size_t i = 0; i < made_.size(); ++i) PyList_SetItem(list, static_cast<Py_ssize_t>(i), made_[i]);
        made_.clear();
        return list;
    }

private:
    std::vector<PyObject*> made_;
    CollectorPause paused_;
    bool failed_ = false;
};

}  // namespace

PyObject* poll_to_list(MarketData& source) {
    ListSink sink;
    source.poll_events_into(sink);
    return sink.done();
}

PyObject* poll_list(Py_ssize_t n) {
    // Only short lists are kept: a long one would hold its events past the
    // caller's use of them.
    constexpr Py_ssize_t kKept = 4;
    PyObject*& spare = module_state().spare_poll_list;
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

PyObject* raise_exchange_error(const ExchangeError& e) {
    return value_error_from_message(kit::withhold_known_secrets(e).to_string());
}

}  // namespace olvane::binding
