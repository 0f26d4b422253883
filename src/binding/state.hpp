// What the module keeps from one call to the next: the type objects of its
// classes, its panic exception, and the Python objects it makes once and then
// hands out again (dict keys and shapes, fixed texts, the texts and dicts of
// the first few assets, markets, order groups and trade markets, the last
// market text, the ids of recent paper orders). Beside it there are only
// constant tables (argument lists, method and module definitions) and two
// per-thread C++ buffers of the results, which hold no Python object between
// calls.
//
// All of it is this one object, and none of it has a lock: every member is
// read and written only by code that holds the interpreter lock, as every
// method, conversion and type creation of the module does. It belongs to the
// main interpreter, the only one the module can be imported into (the exec
// step refuses a sub-interpreter), so no object here is ever handed to another
// interpreter. A type object is made once per process: instances hold their
// type, and an argument is checked against it by identity, so nothing here is
// released while the module is in use. `clear()` gives back every reference at
// once: the module's teardown calls it when the last module object goes
// (module.cpp), and the loopback build lets its tests call it; each member is
// made again on its next use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "binding/runtime.hpp"
#include "core/decimal.hpp"
#include "core/records.hpp"

namespace olvane::binding {

// Python objects made for values that repeat across results, kept for the
// first few distinct keys and shared. Beyond the cap, objects are made afresh.
template <class Key, std::size_t Cap = 16>
class Kept {
public:
    using Entry = std::pair<Key, PyObject*>;

    // The entry whose key `same` accepts, or null.
    template <class Same>
    const Entry* find(Same&& same) const noexcept {
        for (const Entry& e : entries_) {
            if (same(e.first)) return &e;
        }
        return nullptr;
    }
    // Keeps a reference to `obj` under `key` while there is room; false when
    // it is not kept.
    bool keep(const Key& key, PyObject* obj) noexcept {
        if (!obj || entries_.size() >= Cap) return false;
        try {
            entries_.emplace_back(key, obj);
        } catch (const std::exception&) {
            return false;
        }
        Py_INCREF(obj);
        return true;
    }
    void clear() noexcept {
        std::vector<Entry> dropped;
        dropped.swap(entries_);
        for (Entry& e : dropped) Py_DECREF(e.second);
    }
    int traverse(visitproc visit, void* arg) const {
        for (const Entry& e : entries_) {
            if (int failed = visit(e.second, arg)) return failed;
        }
        return 0;
    }

private:
    std::vector<Entry> entries_;
};

// The values an order dict shares with the orders of its market, side, kind
// and status, as the first such order had them.
struct OrderShared {
    Symbol symbol;
    Side side;
    OrderType order_type;
    OrderStatus status;
    Decimal quantity, filled;
};

// What the trades of one market mostly repeat, as its first trade had them.
struct FirstTrade {
    Symbol symbol;
    Side side;
    Decimal quantity;
};

// One of the paper orders converted last: its number, id text and
// average-price float (results.cpp shares them between its dicts).
struct RecentPaperOrder {
    std::uint64_t number = 0;
    PyObject* id = nullptr;
    PyObject* average = nullptr;
    Decimal average_value;
};
// Long enough for a caller that polls every few hundred orders.
inline constexpr std::size_t kRecentPaperOrders = 256;

// The Python ints the conversion of a large int to a decimal compares with.
struct IntLimits {
    PyObject* two_pow_96 = nullptr;
    PyObject* two_pow_127 = nullptr;
    PyObject* low_64_mask = nullptr;
    PyObject* sixty_four = nullptr;
    PyObject* zero = nullptr;
};

// How many dict keys the results use (their texts are in results.cpp).
inline constexpr std::size_t kDictKeyCount = 33;

struct ModuleState {
    // The classes' type objects, made by the exec step or by the first
    // object of the class.
    struct Types {
        PyObject* credentials = nullptr;
        PyObject* order_request = nullptr;
        PyObject* exchange = nullptr;
        PyObject* user_data = nullptr;
        PyObject* derivatives = nullptr;
        PyObject* ws_execution = nullptr;
        PyObject* advanced_orders = nullptr;
    } types;
    // _olvane_exchange.PanicException, made at the first panic.
    PyObject* panic = nullptr;

    // Arguments.
    IntLimits int_limits;
    // The first decimal.Decimal type met, for a quick identity test.
    PyObject* decimal_type = nullptr;
    // The market text parsed last, and its market: a strategy passes one text
    // object over and over, and the reference kept makes the same object the
    // same text.
    PyObject* last_market_text = nullptr;
    Symbol last_market;

    // Results: interned keys and fixed enum texts.
    PyObject* dict_keys[kDictKeyCount] = {};
    PyObject* side_texts[2] = {};
    PyObject* order_type_texts[4] = {};
    PyObject* status_texts[6] = {};
    // Dicts holding a result's keys in order (and an event's "type" text),
    // copied for each result: the copy is sized at once and keeps the order.
    struct Shapes {
        PyObject* order = nullptr;
        PyObject* order_update = nullptr;
        PyObject* balance_update = nullptr;
        PyObject* trade = nullptr;
        PyObject* ticker = nullptr;
        PyObject* subscribed = nullptr;
        PyObject* level = nullptr;
        PyObject* candle = nullptr;
    } shapes;
    Kept<std::string> asset_texts;
    Kept<Symbol> symbol_texts;  // keyed by the symbol, so a hit builds no display text
    Kept<OrderShared> order_groups;  // a dict of each group's first order, its own values None
    Kept<FirstTrade, 8> first_trades;  // a dict of each market's first trade
    std::array<RecentPaperOrder, kRecentPaperOrders> recent_paper_orders{};  // by order number, modulo their count
    // The short event list of the previous poll, taken again once only this holds it.
    PyObject* spare_poll_list = nullptr;

    // Gives back every reference; each member is made again on its next use.
    void clear() noexcept;
    // Visits every object kept, for the garbage collector.
    int traverse(visitproc visit, void* arg) const;
};

extern ModuleState g_module_state;

inline ModuleState& module_state() noexcept { return g_module_state; }

}  // namespace olvane::binding
