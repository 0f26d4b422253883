// The seven Python classes: their specs, type objects and the helpers that
// let one class take another's instances as arguments.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "binding/runtime.hpp"
#include "core/paper.hpp"
#include "core/replay.hpp"
#include "core/traits.hpp"

namespace olvane::binding {

// What an Exchange holds: a paper engine, a replay engine or a live client.
using ExchangeBackend = std::variant<PaperExchange, ReplayExchange, std::unique_ptr<Venue>>;

// Type objects (borrowed; created on first use, once per process). Null with
// the error set when the type cannot be created.
PyObject* credentials_type();
PyObject* order_request_type();
PyObject* exchange_type();
PyObject* user_data_type();
PyObject* derivatives_type();
PyObject* ws_execution_type();
PyObject* advanced_orders_type();

PyObject* new_order_request(OrderRequest record);

// An OrderRequest argument: the record, read under a shared borrow that the
// caller keeps for the rest of the call.
PyResult<const OrderRequest*> arg_order_request(PyObject* o, const char* param, SharedBorrow& borrow);
// A Credentials argument, copied out (the copy wipes itself when released).
PyResult<Credentials> arg_credentials(PyObject* o, const char* param);

}  // namespace olvane::binding
