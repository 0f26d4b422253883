// The four live service classes: UserData, Derivatives, WsExecution and
// AdvancedOrders. Each holds one live client seen through one trait, and every
// method makes exactly one call on it.
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/factories.hpp"
#include "binding/results.hpp"
#include "binding/state.hpp"

namespace olvane::binding {

namespace {

using UserDataBox = std::unique_ptr<UserDataStream>;
using DerivativesBox = std::unique_ptr<DerivativesTrading>;
using WsBox = std::unique_ptr<WsTrading>;
using AdvancedBox = std::unique_ptr<AdvancedTrading>;

// These names appear in the messages about use or release on another thread. Python code sees the
// class under the spec name, such as "builtins.UserData".
constexpr const char* kUserDataBinding = "_olvane_exchange::PyUserData";
constexpr const char* kDerivativesBinding = "_olvane_exchange::PyDerivatives";
constexpr const char* kWsBinding = "_olvane_exchange::PyWsExecution";
constexpr const char* kAdvancedBinding = "_olvane_exchange::PyAdvancedOrders";

// Declared ahead to break a cycle: a method table needs the wrap function as a template argument
// of `connect_service`, the wrap function needs the class spec, and the spec needs the method
// table.
PyObject* wrap_user_data(UserDataBox client);
PyObject* wrap_derivatives(DerivativesBox client);
PyObject* wrap_ws(WsBox client);
PyObject* wrap_advanced(AdvancedBox client);

// connect(name, credentials, testnet=False, futures=False) of UserData,
// WsExecution and AdvancedOrders.
template <class Trait, auto Factory, auto Wrap>
PyObject* connect_service(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    // The first two parameters are required. An omitted flag leaves its slot null and stays false,
    // but an explicit None is refused, since `arg_bool` takes only True and False.
    static const Params p{"connect", {"name", "credentials", "testnet", "futures"}, 2};
    Args a;
    if (!bind_args(p, args, nargs, kw, a)) return nullptr;
    OLV_PY_TRY(auto name, arg_str(a[0], "name"));
    OLV_PY_TRY(auto credentials, arg_credentials(a[1], "credentials"));
    bool flags[2] = {false, false};
    static constexpr const char* names[2] = {"testnet", "futures"};
    // The pairing is by position: i = 0 reads slot 2 as "testnet", i = 1 reads slot 3 as
    // "futures". The name is needed only for the note on a failed conversion.
    for (std::size_t i = 0; i < 2; ++i) {
        if (!a[2 + i]) continue;
        OLV_PY_TRY(auto f, arg_bool(a[2 + i], names[i]));
        flags[i] = f;
    }
    // Reached only when all arguments have converted, so a wrong type never starts a connection.
    // `name` is a view into the caller's str, which lives until the call returns.
    auto client = Factory(name, std::move(credentials), service_config(flags[0], flags[1]));
    if (!client.ok()) return raise_exchange_error(client.error());
    // The client moves into a new Python object, which records the current thread. From then on
    // its methods work only on the thread that called connect.
    return Wrap(std::move(client).value());
}

// Reads (market) and parses it.
PyResult<Symbol> market_arg(PyObject* o) {
    // Joins the type check and the parse, which suits methods with nothing else to check. Methods
    // with more arguments read the text first and parse it later, so that a wrong type in another
    // argument is reported before a malformed market.
    auto text = arg_str(o, "market");
    if (!text.ok()) return std::move(text).error();
    return parse_symbol_arg(text.value());
}

// A live client dropped on another thread stops receiving.
template <class Box_>
void foreign_drop(PyObject* self) noexcept {
    // Called by `dealloc_box` when the last reference goes away on a thread other than the
    // creating one. The client is only asked to close its connections; its destructor does not
    // run, so the unique_ptr and what it owns stay allocated.
    close_connections_from_any_thread(contents<Box_>(self).get());
}

// ------------------------------------------------------------------ UserData

template <Status (UserDataStream::*Op)()>
PyObject* user_data_call(PyObject* self) {
    // The operation is fixed at compile time, so each table entry gets its own function without a
    // lookup. The exclusive borrow lasts until return, and a nested call on the same object fails
    // with "Already borrowed".
    Entered<UserDataBox> c(self, kUserDataBinding);
    if (!c.ok()) return nullptr;
    // The first * gives the unique_ptr in the box, the second the client. A success becomes None,
    // an ExchangeError a ValueError.
    return reply(((**c).*Op)());
}

PyObject* user_data_poll(PyObject* self) {
    Entered<UserDataBox> c(self, kUserDataBinding);
    if (!c.ok()) return nullptr;
    // The client is passed as the MarketData it also is. The borrow covers the poll and the
    // conversion to dicts, because `poll_to_list` converts events while the poll is still running.
    return poll_to_list(**c);
}

// In each doc text the part before "--" is the signature that the interpreter splits off for
// introspection, so that marker and the blank line after it must stay. `connect` is static and has
// no $self. The end entry stops the interpreter's walk through the table.
PyMethodDef kUserDataMethods[] = {
    static_method<&connect_service<UserDataStream, &connect_user_data, &wrap_user_data>>("connect",
        "connect(name, credentials, testnet=False, futures=False)\n--\n\n"
        "Connect a user-data client for `name`. `futures` selects the USD\u24c8-M\n"
        "futures market. Raises for a venue without a private user-data stream."),
    noargs_method<&user_data_call<&UserDataStream::subscribe_user_data>>("subscribe_user_data",
        "subscribe_user_data($self)\n--\n\n"
        "Open the private user-data stream. Afterwards `poll_events` also drains the\n"
        "account's own order/balance events."),
    noargs_method<&user_data_call<&UserDataStream::keepalive_user_data>>("keepalive_user_data",
        "keepalive_user_data($self)\n--\n\n"
        "Keep the private stream alive (refresh the venue session / send a\n"
        "heartbeat) so it is not dropped for inactivity; call this periodically. A\n"
        "dropped stream is also recovered automatically on the next `poll_events`."),
    noargs_method<&user_data_poll>("poll_events",
        "poll_events($self)\n--\n\n"
        "Drain all events buffered since the last call, each as a dict."),
    kMethodsEnd,
};

// Declared before the spec, which stores its address, and defined after it, because the release
// step reads the spec.
void user_data_dealloc(PyObject* self);
// `true` ties instances to their creating thread. The two nulls stand for no constructor and no
// repr: without a constructor the type refuses direct instantiation, so `connect` is the way to
// get an object. The last entry is what may still be done when an instance is released on another
// thread.
const ClassSpec kUserDataClass{
    "builtins.UserData", kUserDataBinding,
    "A live private user-data client. After `subscribe_user_data`, `poll_events`\n"
    "surfaces the account's own order and balance updates alongside the public\n"
    "market-data stream. Available on the eight trading venues.",
    kUserDataMethods, static_cast<int>(sizeof(Box<UserDataBox>)), true, &user_data_dealloc,
    nullptr, nullptr, &foreign_drop<UserDataBox>,
};
void user_data_dealloc(PyObject* self) { dealloc_box<UserDataBox>(self, kUserDataClass); }
// Uses the same cache slot as `user_data_type`, so both give one type object. If no object can be
// allocated, the client is still owned by the parameter and is destroyed on return.
PyObject* wrap_user_data(UserDataBox client) {
    return make_object(kUserDataClass, module_state().types.user_data, std::move(client));
}

// --------------------------------------------------------------- Derivatives

PyObject* derivatives_connect(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"connect", {"name", "credentials", "testnet", "margin_mode", "position_mode"}, 2};
    Args a;
    if (!bind_args(p, args, nargs, kw, a)) return nullptr;
    OLV_PY_TRY(auto name, arg_str(a[0], "name"));
    OLV_PY_TRY(auto credentials, arg_credentials(a[1], "credentials"));
    bool testnet = false;
    if (a[2]) {
        OLV_PY_TRY(auto t, arg_bool(a[2], "testnet"));
        testnet = t;
    }
    // The defaults are kept as texts so that omitted and given values take the same path through
    // the parser. With margin_mode="isolated" alone, slot 3 replaces texts[0] and texts[1] stays
    // "one_way".
    std::string_view texts[2] = {"cross", "one_way"};
    static constexpr const char* names[2] = {"margin_mode", "position_mode"};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!a[3 + i]) continue;
        OLV_PY_TRY(auto t, arg_str(a[3 + i], names[i]));
        texts[i] = t;
    }
    // Always the USD-margined futures market.
    OLV_PY_TRY(auto config, parse_live_config(testnet, "usdm_futures", texts[0], texts[1]));
    // Comes after the config is parsed, so an unknown mode text raises without a client having
    // been made.
    auto client = connect_derivatives(name, std::move(credentials), config);
    if (!client.ok()) return raise_exchange_error(client.error());
    return wrap_derivatives(std::move(client).value());
}

PyObject* positions(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"positions", {"market"}, 0};
    Args a;
    // Binds the arguments, then checks the thread, then takes the borrow. A malformed call is
    // therefore a TypeError even from the wrong thread, and a false `ok()` means that one of the
    // three steps failed and has set its error.
    Entered<DerivativesBox> c(self, kDerivativesBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    std::optional<Symbol> market;
    // Omitted and None mean the same: the optional stays empty and the client is asked without a
    // market.
    if (a[0] && a[0] != Py_None) {
        OLV_PY_TRY(auto s, market_arg(a[0]));
        market = std::move(s);
    }
    // No positions give an empty list, not None. If one position fails to convert, the partly
    // filled list is dropped and the call raises.
    return reply((*c)->positions(market), [](const std::vector<Position>& v) { return list_of(v, position_to_dict); });
}

PyObject* set_leverage(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"set_leverage", {"market", "leverage"}, 2};
    Args a;
    Entered<DerivativesBox> c(self, kDerivativesBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    // Both argument types are checked before the market text is parsed, so a call with a malformed
    // market and a str as leverage reports the leverage.
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto leverage, arg_u32(a[1], "leverage"));
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    // The only range enforced here is that of a 32-bit unsigned integer; 0 is passed on to the
    // client as it is. Success returns None.
    return reply((*c)->set_leverage(symbol, leverage));
}

PyObject* set_margin_mode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"set_margin_mode", {"market", "mode"}, 2};
    Args a;
    Entered<DerivativesBox> c(self, kDerivativesBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    // Two passes: first both arguments must be str, then the market is parsed, and the mode last.
    // With two malformed texts the error is the one about the market.
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto mode_text, arg_str(a[1], "mode"));
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    OLV_PY_TRY(auto mode, parse_margin_mode(mode_text));
    return reply((*c)->set_margin_mode(symbol, mode));
}

PyObject* close_position(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"close_position", {"market"}, 1};
    Args a;
    Entered<DerivativesBox> c(self, kDerivativesBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    // With a single argument there is no order of checks to keep, so reading and parsing are done
    // in one step.
    OLV_PY_TRY(auto symbol, market_arg(a[0]));
    // Unlike the setters, a success carries an order, which is returned as a dict.
    return reply((*c)->close_position(symbol), order_to_dict);
}

PyMethodDef kDerivativesMethods[] = {
    static_method<&derivatives_connect>("connect",
        "connect(name, credentials, testnet=False, margin_mode=\"cross\", position_mode=\"one_way\")\n--\n\n"
        "Connect a USD\u24c8-M futures client for `name`. Raises for a spot-only venue."),
    method<&positions>("positions",
        "positions($self, market=None)\n--\n\n"
        "Open positions, optionally filtered to one `market`; each as a dict."),
    method<&set_leverage>("set_leverage",
        "set_leverage($self, market, leverage)\n--\n\n"
        "Set the leverage for `market`."),
    method<&set_margin_mode>("set_margin_mode",
        "set_margin_mode($self, market, mode)\n--\n\n"
        "Set the margin mode for `market` (`\"cross\"` or `\"isolated\"`)."),
    method<&close_position>("close_position",
        "close_position($self, market)\n--\n\n"
        "Flatten the open position in `market` with a reduce-only market order."),
    kMethodsEnd,
};

// Same arrangement as for UserData: the spec needs the address, the body needs the spec.
void derivatives_dealloc(PyObject* self);
// The size must be that of the Box for the same contents type that `make_object` and `dealloc_box`
// are given. They find the flag, the thread and the storage through that layout, so a different
// type in one place would read past or beside the object.
const ClassSpec kDerivativesClass{
    "builtins.Derivatives", kDerivativesBinding,
    "A live derivatives (futures/perpetual) client: positions, leverage, margin\n"
    "mode and reduce-only close. Available on the eight venues with futures markets.",
    kDerivativesMethods, static_cast<int>(sizeof(Box<DerivativesBox>)), true, &derivatives_dealloc,
    nullptr, nullptr, &foreign_drop<DerivativesBox>,
};
void derivatives_dealloc(PyObject* self) { dealloc_box<DerivativesBox>(self, kDerivativesClass); }
PyObject* wrap_derivatives(DerivativesBox client) {
    return make_object(kDerivativesClass, module_state().types.derivatives, std::move(client));
}

// --------------------------------------------------------------- WsExecution

PyObject* place_order_ws(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"place_order_ws", {"request"}, 1};
    Args a;
    Entered<WsBox> c(self, kWsBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    // Declared outside the conversion so that the borrow lives until the method returns. The
    // client reads `*request` during the call, and the request must not be changed meanwhile.
    SharedBorrow request_borrow;
    OLV_PY_TRY(auto request, arg_order_request(a[0], "request", request_borrow));
    return reply((*c)->place_order_ws(*request), order_to_dict);
}

PyObject* cancel_order_ws(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"cancel_order_ws", {"market", "order_id"}, 2};
    Args a;
    Entered<WsBox> c(self, kWsBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    // Only the type is checked here; the id is then copied from the view into a string for the
    // client. A success returns None, not the cancelled order.
    OLV_PY_TRY(auto id, arg_str(a[1], "order_id"));
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    return reply((*c)->cancel_order_ws(symbol, std::string(id)));
}

PyMethodDef kWsMethods[] = {
    static_method<&connect_service<WsTrading, &connect_ws_execution, &wrap_ws>>("connect",
        "connect(name, credentials, testnet=False, futures=False)\n--\n\n"
        "Connect a WebSocket order-API client for `name`. `futures` selects the\n"
        "USD\u24c8-M futures market. Raises for a venue without a WebSocket order API."),
    method<&place_order_ws>("place_order_ws",
        "place_order_ws($self, request)\n--\n\n"
        "Place an order over the WebSocket order API; returns the order as a dict."),
    method<&cancel_order_ws>("cancel_order_ws",
        "cancel_order_ws($self, market, order_id)\n--\n\n"
        "Cancel an order over the WebSocket order API by venue id."),
    kMethodsEnd,
};

void ws_dealloc(PyObject* self);
// Thread-bound and without a constructor, like the other classes here.
const ClassSpec kWsClass{
    "builtins.WsExecution", kWsBinding,
    "A live WebSocket order-API client: place and cancel orders over the venue's\n"
    "WebSocket order API. Native on Binance/Bybit/OKX/Gate/Kraken; on Bitget,\n"
    "KuCoin and HTX the methods raise (no WebSocket order-entry API \u2014 use REST).",
    kWsMethods, static_cast<int>(sizeof(Box<WsBox>)), true, &ws_dealloc,
    nullptr, nullptr, &foreign_drop<WsBox>,
};
void ws_dealloc(PyObject* self) { dealloc_box<WsBox>(self, kWsClass); }
PyObject* wrap_ws(WsBox client) {
    return make_object(kWsClass, module_state().types.ws_execution, std::move(client));
}

// ------------------------------------------------------------ AdvancedOrders

// None or omitted: absent; otherwise a float (a str is refused), then exact.
PyResult<std::optional<double>> optional_float(PyObject* o, const char* param) {
    // Null (omitted) and None both give an empty optional, which is a success and must not be
    // confused with a failed conversion.
    if (!o || o == Py_None) return std::optional<double>();
    auto v = arg_f64(o, param);
    if (!v.ok()) return std::move(v).error();
    return std::optional<double>(v.value());
}

// Kept apart from `optional_float` so that a caller can check the types of several arguments
// before it converts the first of them to a Decimal.
PyResult<std::optional<Decimal>> optional_exact(const std::optional<double>& v) {
    if (!v) return std::optional<Decimal>();
    auto d = float_to_decimal(*v);
    if (!d.ok()) return std::move(d).error();
    return std::optional<Decimal>(d.value());
}

PyObject* amend_order(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"amend_order", {"market", "order_id", "new_price", "new_quantity"}, 2};
    Args a;
    Entered<AdvancedBox> c(self, kAdvancedBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto id, arg_str(a[1], "order_id"));
    // With new_price=None and new_quantity=0.5, price stays empty and quantity holds the Decimal
    // made from 0.5. The order of checks is types, then exact values, then the market text.
    OLV_PY_TRY(auto price_f, optional_float(a[2], "new_price"));
    OLV_PY_TRY(auto quantity_f, optional_float(a[3], "new_quantity"));
    OLV_PY_TRY(auto price, optional_exact(price_f));
    OLV_PY_TRY(auto quantity, optional_exact(quantity_f));
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    // Empty optionals go to the client as they are. Leaving out both values is not refused here.
    return reply((*c)->amend_order(symbol, std::string(id), price, quantity),
                 order_to_dict);
}

PyObject* place_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"place_batch", {"requests"}, 1};
    Args a;
    Entered<AdvancedBox> c(self, kAdvancedBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    // A private list copy. It must stay in scope to the end, because the items read from it below
    // are borrowed references.
    OLV_PY_TRY(auto list, arg_sequence(a[0], "requests"));
    PyObject* items = list.get();
    Py_ssize_t n = PyList_Size(items);
    // One guard per request, created empty and filled in the loop. The vector has its final size
    // from the start, so the references handed out stay valid. Shared borrows are counted, so the
    // same request object may stand in the list twice.
    std::vector<SharedBorrow> borrows(static_cast<std::size_t>(n));
    std::vector<OrderRequest> requests;
    requests.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        // A bad element ends the call before anything is sent, and the guards taken so far release
        // their borrows on return.
        OLV_PY_TRY(auto r, arg_order_request(PyList_GetItem(items, i), "requests", borrows[static_cast<std::size_t>(i)]));
        // Copied, because the client takes one vector of requests while the originals are spread
        // over separate Python objects.
        requests.push_back(*r);
    }
    // There are two levels of failure: an error of the whole call raises, while a rejected leg is
    // an entry in the returned list. An empty sequence still reaches the client, with no requests.
    return reply((*c)->place_batch(requests),
                 [](const std::vector<BatchLeg>& legs) { return list_of(legs, batch_leg_to_dict); });
}

PyObject* cancel_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"cancel_batch", {"market", "order_ids"}, 2};
    Args a;
    Entered<AdvancedBox> c(self, kAdvancedBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto list, arg_sequence(a[1], "order_ids"));
    PyObject* items = list.get();
    Py_ssize_t n = PyList_Size(items);
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Every element is converted before the client is called, so one wrong type cancels
        // nothing. The note names the parameter as a whole, not the position of the element.
        OLV_PY_TRY(auto id, arg_str(PyList_GetItem(items, i), "order_ids"));
        ids.emplace_back(id);
    }
    // Parsed last, after the types of all ids are known to be right.
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    return reply((*c)->cancel_batch(symbol, ids));
}

PyObject* place_oco(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    // Five parameters are required; only the last may be omitted or None.
    static const Params p{"place_oco", {"market", "side", "quantity", "price", "stop_price", "stop_limit_price"}, 5};
    Args a;
    Entered<AdvancedBox> c(self, kAdvancedBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto side_text, arg_str(a[1], "side"));
    OcoRequest r;
    static constexpr const char* names[3] = {"quantity", "price", "stop_price"};
    // Runs parallel to `names`, and argument 2 + i fills slot i: i = 2 reads argument 4 as
    // "stop_price" into r.stop_price. The three lists of names, slots and parameters must keep the
    // same order.
    Decimal* slots[3] = {&r.quantity, &r.price, &r.stop_price};
    for (std::size_t i = 0; i < 3; ++i) {
        OLV_PY_TRY(auto d, extract_decimal_argument(a[2 + i], names[i]));
        *slots[i] = d;
    }
    // When omitted or None, the field keeps the value that OcoRequest starts with.
    if (a[5] && a[5] != Py_None) {
        OLV_PY_TRY(auto d, extract_decimal_argument(a[5], "stop_limit_price"));
        r.stop_limit_price = d;
    }
    // Parsed after the numbers, so a bad quantity or price is reported before a malformed market
    // or side.
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    OLV_PY_TRY(auto side, parse_side(side_text));
    r.symbol = std::move(symbol);
    r.side = side;
    // The answer is a list of order dicts, one for each order the client returns.
    return reply((*c)->place_oco(r), [](const std::vector<Order>& v) { return list_of(v, order_to_dict); });
}

PyMethodDef kAdvancedMethods[] = {
    static_method<&connect_service<AdvancedTrading, &connect_advanced_orders, &wrap_advanced>>("connect",
        "connect(name, credentials, testnet=False, futures=False)\n--\n\n"
        "Connect an advanced-orders client for `name`. `futures` selects the\n"
        "USD\u24c8-M futures market. Raises for a venue without an advanced-order surface."),
    method<&amend_order>("amend_order",
        "amend_order($self, market, order_id, new_price=None, new_quantity=None)\n--\n\n"
        "Amend a resting order's price and/or quantity in place; `None` leaves that\n"
        "field unchanged. Returns the refreshed order as a dict."),
    method<&place_batch>("place_batch",
        "place_batch($self, requests)\n--\n\n"
        "Place several orders in one request; returns a list where each element is\n"
        "the order dict, or `{\"error\": ...}` for a rejected leg."),
    method<&cancel_batch>("cancel_batch",
        "cancel_batch($self, market, order_ids)\n--\n\n"
        "Cancel several orders on `market` in one request."),
    method<&place_oco>("place_oco",
        "place_oco($self, market, side, quantity, price, stop_price, stop_limit_price=None)\n--\n\n"
        "Place a one-cancels-other bracket (take-profit `price` + `stop_price`\n"
        "trigger, optional `stop_limit_price`); returns the resulting order legs."),
    kMethodsEnd,
};

void advanced_dealloc(PyObject* self);
const ClassSpec kAdvancedClass{
    "builtins.AdvancedOrders", kAdvancedBinding,
    "A live advanced-orders client: amend, batch place/cancel and OCO. Available\n"
    "on the eight trading venues (native where supported, else a documented error).",
    kAdvancedMethods, static_cast<int>(sizeof(Box<AdvancedBox>)), true, &advanced_dealloc,
    nullptr, nullptr, &foreign_drop<AdvancedBox>,
};
void advanced_dealloc(PyObject* self) { dealloc_box<AdvancedBox>(self, kAdvancedClass); }
// The by-value parameter keeps ownership clear: the client ends up in the new object, or is
// destroyed here when none can be made.
PyObject* wrap_advanced(AdvancedBox client) {
    return make_object(kAdvancedClass, module_state().types.advanced_orders, std::move(client));
}

}  // namespace

// Each getter creates its type on first use if no instance has been made yet. The result is
// borrowed from the cache, so a caller that gives a reference away must take its own; null means
// the error is set.
PyObject* user_data_type() { return borrowed_class_type(kUserDataClass, module_state().types.user_data); }
PyObject* derivatives_type() { return borrowed_class_type(kDerivativesClass, module_state().types.derivatives); }
PyObject* ws_execution_type() { return borrowed_class_type(kWsClass, module_state().types.ws_execution); }
PyObject* advanced_orders_type() {
    return borrowed_class_type(kAdvancedClass, module_state().types.advanced_orders);
}

}  // namespace olvane::binding
