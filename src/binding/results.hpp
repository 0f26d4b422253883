// Records into plain Python values (dicts with keys in a fixed order, lists,
// floats, ints, texts, None) and ExchangeErrors into ValueErrors.
#pragma once

#include <string>
#include <vector>

#include "binding/runtime.hpp"
#include "core/error.hpp"
#include "core/paper.hpp"
#include "core/records.hpp"
#include "core/traits.hpp"

namespace olvane::binding {

// Each returns a new reference, or null with the interpreter's error set.
PyObject* order_to_dict(const Order& o);
// The same dict for an order read where the paper account keeps it.
PyObject* paper_order_to_dict(const PaperExchange::OrderView& o);
PyObject* position_to_dict(const Position& p);
PyObject* candle_to_dict(const Candle& c);
// The candles of a klines reply, one dict each.
PyObject* candles_to_list(const std::vector<Candle>& candles);
PyObject* book_level_to_dict(const BookLevel& l);
PyObject* ticker_to_dict(const Ticker& t);
PyObject* order_book_to_dict(const OrderBookSnapshot& b);
PyObject* batch_leg_to_dict(const BatchLeg& leg);
PyObject* event_to_dict(const Event& e);
// The events of one poll of `source` as a list of event_to_dict's dicts, each
// converted as the poll makes it, so that a burst of frames is never held as
// events and as dicts at once. Null with the error set when one does not
// convert: the poll still runs to its end, its events are then dropped.
PyObject* poll_to_list(MarketData& source);
// The same dict as event_to_dict gives for the event a queued paper event stands for.
PyObject* queued_event_to_dict(const PaperExchange::QueuedEvent& e);
// One key per asset, the free amount; a later entry of an asset wins.
PyObject* balances_to_dict(const std::vector<Balance>& balances);

// A new list of `n` empty slots for the events of one poll, to be filled
// with PyList_SetItem. Short lists are recycled: the list of the previous
// poll is taken again once nothing but this function holds it, so a loop that
// drops each poll's list before the next spares making and freeing one. No
// caller can tell, since no caller can reach a list it dropped.
PyObject* poll_list(Py_ssize_t n);

// A list of converted records, in order; null with the error set on the first failure.
template <class T, class F>
PyObject* list_of(const std::vector<T>& items, F convert) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const T& item : items) {
        PyObject* o = convert(item);
        if (!o) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SetItem(list, i++, o);
    }
    return list;
}

// Sets ValueError with exactly the message as its one argument.
PyObject* value_error_from_message(std::string message);
PyObject* value_error_from_text(const char* text);
// ValueError with the error's display text.
PyObject* raise_exchange_error(const ExchangeError& e);

// Result<T> of a backend operation into Python, through `convert` on success.
template <class T, class F>
PyObject* reply(const Result<T>& r, F convert) {
    if (!r.ok()) return raise_exchange_error(r.error());
    return convert(r.value());
}
inline PyObject* reply(const Status& s) {
    if (!s.ok()) return raise_exchange_error(s.error());
    return none();
}

}  // namespace olvane::binding
