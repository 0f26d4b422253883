// OrderRequest (an immutable order description with builders) and Credentials
// (key material that never shows itself and wipes every copy).
#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/state.hpp"
#include "core/secret.hpp"
#include "core/text.hpp"

namespace olvane::binding {

namespace {

// ---------------------------------------------------------------- OrderRequest

// The market of a text argument, the last one parsed kept with its text.
PyResult<Symbol> market_of(PyObject* text_object, std::string_view text) {
    // A one-entry cache in the module state, keyed by the identity of the string object and not by
    // its characters. An equal text held in another object is parsed again. Both names are
    // references, so the assignments below update the shared state itself.
    PyObject*& last_text = module_state().last_market_text;
    Symbol& last_market = module_state().last_market;
    if (text_object == last_text) return last_market;
    auto market = parse_symbol_arg(text);
    // A failed parse returns here with the cache untouched, so the previous text and market still
    // belong together.
    if (!market.ok()) return market;
    // The copy is made before the cache changes, so an exception while copying cannot leave a new
    // text beside an old market.
    Symbol kept = market.value();
    // The cache owns a reference to its key. While it is held, the object cannot be freed and its
    // address cannot be reused by another string, which is what makes the pointer comparison above
    // a valid hit test.
    Py_INCREF(text_object);
    Py_XDECREF(std::exchange(last_text, text_object));
    last_market = std::move(kept);
    return market;
}

// Common body of the four static constructors: `limit` picks the parameter list, the order type
// and whether a price is read. Arguments are converted from left to right, but the market text is
// parsed last, so a bad quantity or price is reported before a malformed market.
PyObject* build_order(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Side side, bool limit) {
    // The trailing number is how many of the listed parameters are required: here all of them,
    // whereas Credentials lists four and requires two.
    static const Params market{"market_order", {"market", "quantity"}, 2};
    static const Params limited{"limit_order", {"market", "quantity", "price"}, 3};
    Args a;
    if (!bind_args(limit ? limited : market, args, nargs, kwnames, a)) return nullptr;
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto quantity, extract_decimal_argument(a[1], "quantity"));
    // Stays empty for a market order, which is how a missing price is told apart from a given one;
    // the repr then shows price=None.
    std::optional<Decimal> price;
    if (limit) {
        OLV_PY_TRY(auto p, extract_decimal_argument(a[2], "price"));
        price = p;
    }
    // Parsed after every argument has been taken.
    OLV_PY_TRY(auto symbol, market_of(a[0], text));
    // Fields not assigned below keep the defaults of OrderRequest; the builder methods change them
    // later on copies.
    OrderRequest r;
    r.market = std::move(symbol);
    r.side = side;
    r.type = limit ? OrderType::Limit : OrderType::Market;
    r.quantity = quantity;
    r.price = price;
    return new_order_request(std::move(r));
}

// A static method, so the leading parameter carries no instance and stays unnamed. The same holds
// for the three constructors after it.
PyObject* market_buy(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return build_order(args, nargs, kw, Side::Buy, false);
}
PyObject* market_sell(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return build_order(args, nargs, kw, Side::Sell, false);
}
PyObject* limit_buy(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return build_order(args, nargs, kw, Side::Buy, true);
}
PyObject* limit_sell(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return build_order(args, nargs, kw, Side::Sell, true);
}

// A builder: convert the one argument, then copy the record and change one field.
template <class Convert, class Apply>
PyObject* build_from(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const Params& p,
                     Convert convert, Apply apply) {
    // Shared path of the builders that take a value. Binding comes first, so a wrong argument
    // count is reported before the borrow is tried. The borrow then lasts until return and covers
    // both the conversion and the copy of the record.
    Args a;
    if (!bind_args(p, args, nargs, kwnames, a)) return nullptr;
    SharedBorrow borrow(flag_of<OrderRequest>(self));
    if (!borrow.ok()) return nullptr;
    // Converted before the record is copied, so a rejected value returns its error without making
    // a new object.
    OLV_PY_TRY(auto value, convert(a[0]));
    // The receiver is left as it was. A chain of three builder calls makes three new objects, each
    // starting from the one before it, so callers must keep the returned object.
    OrderRequest copy = contents<OrderRequest>(self);
    apply(copy, std::move(value));
    return new_order_request(std::move(copy));
}

PyObject* with_stop_price(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"with_stop_price", {"stop_price"}, 1};
    return build_from(self, args, nargs, kw, p,
                      [](PyObject* o) { return extract_decimal_argument(o, "stop_price"); },
                      [](OrderRequest& r, Decimal v) {
                          // The type follows from the current one: a market order becomes
                          // StopMarket, and a limit order becomes StopLimit with its limit price
                          // kept. On an order that is already a stop, neither test matches, so a
                          // second call replaces the stop price and leaves the type alone.
                          r.stop_price = v;
                          if (r.type == OrderType::Market) r.type = OrderType::StopMarket;
                          if (r.type == OrderType::Limit) r.type = OrderType::StopLimit;
                      });
}

PyObject* with_time_in_force(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"with_time_in_force", {"tif"}, 1};
    return build_from(self, args, nargs, kw, p,
                      [](PyObject* o) -> PyResult<TimeInForce> {
                          // The text conversion and the parse can each fail; either error goes
                          // back through build_from, and no order is made.
                          auto t = arg_str(o, "tif");
                          if (!t.ok()) return std::move(t).error();
                          return parse_time_in_force(t.value());
                      },
                      [](OrderRequest& r, TimeInForce v) { r.time_in_force = v; });
}

PyObject* with_client_order_id(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"with_client_order_id", {"id"}, 1};
    return build_from(self, args, nargs, kw, p,
                      [](PyObject* o) -> PyResult<std::string> {
                          auto t = arg_str(o, "id");
                          if (!t.ok()) return std::move(t).error();
                          // Copied into an owned string because the record outlives the call,
                          // while the view refers to text belonging to the Python argument.
                          return std::string(t.value());
                      },
                      [](OrderRequest& r, std::string v) { r.client_order_id = std::move(v); });
}

PyObject* with_stp(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"with_stp", {"stp"}, 1};
    return build_from(self, args, nargs, kw, p,
                      [](PyObject* o) -> PyResult<SelfTradePrevention> {
                          auto t = arg_str(o, "stp");
                          if (!t.ok()) return std::move(t).error();
                          return parse_self_trade_prevention(t.value());
                      },
                      [](OrderRequest& r, SelfTradePrevention v) { r.stp = v; });
}

// The field is a template argument, so each flag gets its own plain function for the method table.
// The flag is set to true and not toggled: calling reduce_only twice still gives true, and these
// builders offer no way back to false.
template <bool OrderRequest::*Field>
PyObject* set_flag(PyObject* self) {
    SharedBorrow borrow(flag_of<OrderRequest>(self));
    if (!borrow.ok()) return nullptr;
    OrderRequest copy = contents<OrderRequest>(self);
    copy.*Field = true;
    return new_order_request(std::move(copy));
}

// The switch has no default, which lets a compiler warn when a new enumerator is not handled. The
// return after it serves values outside the listed enumerators. The two functions below follow the
// same pattern.
const char* type_text(OrderType t) {
    switch (t) {
        case OrderType::Market: return "market";
        case OrderType::Limit: return "limit";
        case OrderType::StopMarket: return "stop_market";
        case OrderType::StopLimit: return "stop_limit";
    }
    return "market";
}

const char* stp_text(SelfTradePrevention s) {
    switch (s) {
        case SelfTradePrevention::None: return "none";
        case SelfTradePrevention::ExpireMaker: return "expire_maker";
        case SelfTradePrevention::ExpireTaker: return "expire_taker";
        case SelfTradePrevention::ExpireBoth: return "expire_both";
    }
    return "none";
}

// Upper case, matching the spellings the with_time_in_force docstring gives, unlike the lower-case
// texts of the type and stp fields.
const char* tif_text(TimeInForce t) {
    switch (t) {
        case TimeInForce::Gtc: return "GTC";
        case TimeInForce::Ioc: return "IOC";
        case TimeInForce::Fok: return "FOK";
    }
    return "GTC";
}

std::string opt_decimal_text(const std::optional<Decimal>& d) { return d ? d->to_string() : "None"; }

// Reads the record by reference instead of copying it, so the borrow must last until the text is
// complete. The result mixes styles: flags print as true or false, absent values as None, and a
// present client order id is wrapped in Some(...).
PyObject* order_request_repr(PyObject* self) {
    SharedBorrow borrow(flag_of<OrderRequest>(self));
    if (!borrow.ok()) return nullptr;
    const OrderRequest& r = contents<OrderRequest>(self);
    std::string s = "OrderRequest(market=" + r.market.to_string();
    s += ", side=";
    s += r.side == Side::Buy ? "buy" : "sell";
    s += ", type=";
    s += type_text(r.type);
    s += ", quantity=" + r.quantity.to_string();
    s += ", price=" + opt_decimal_text(r.price);
    s += ", stop_price=" + opt_decimal_text(r.stop_price);
    s += ", time_in_force=";
    s += tif_text(r.time_in_force);
    s += ", client_order_id=";
    s += r.client_order_id ? "Some(" + quoted(*r.client_order_id) + ")" : std::string("None");
    s += ", reduce_only=";
    s += r.reduce_only ? "true" : "false";
    s += ", post_only=";
    s += r.post_only ? "true" : "false";
    s += ", stp=";
    s += stp_text(r.stp);
    s += ")";
    return new_str(s);
}

// CPython reads the first docstring line, up to the "--" and blank line, as the signature that
// inspect shows, so that layout must be kept when a parameter is renamed. The names there should
// also match the Params lists, which do the actual binding. The table must finish with the end
// marker.
PyMethodDef kOrderRequestMethods[] = {
    static_method<&market_buy>("market_buy", "market_buy(market, quantity)\n--\n\n"),
    static_method<&market_sell>("market_sell", "market_sell(market, quantity)\n--\n\n"),
    static_method<&limit_buy>("limit_buy", "limit_buy(market, quantity, price)\n--\n\n"),
    static_method<&limit_sell>("limit_sell", "limit_sell(market, quantity, price)\n--\n\n"),
    method<&with_stop_price>("with_stop_price",
        "with_stop_price($self, stop_price)\n--\n\n"
        "Rest until the market reaches `stop_price`, then fire.\n"
        "\n"
        "This is what turns a market order into a stop-loss and a limit order into a\n"
        "stop-limit; it is the only way to express a stop order from Python."),
    method<&with_time_in_force>("with_time_in_force",
        "with_time_in_force($self, tif)\n--\n\n"
        "`\"GTC\"` (rest until cancelled), `\"IOC\"` (fill what is possible now,\n"
        "cancel the rest) or `\"FOK\"` (fill entirely now or not at all).\n"
        "\n"
        "Case-insensitive. Anything else raises `ValueError` rather than silently\n"
        "falling back to GTC."),
    method<&with_client_order_id>("with_client_order_id",
        "with_client_order_id($self, id)\n--\n\n"
        "Attach a client order id, so a retried placement is recognised by the\n"
        "venue as the same order rather than placed twice."),
    noargs_method<&set_flag<&OrderRequest::reduce_only>>("reduce_only",
        "reduce_only($self)\n--\n\n"
        "Close-only: the order may not increase a position."),
    noargs_method<&set_flag<&OrderRequest::post_only>>("post_only",
        "post_only($self)\n--\n\n"
        "Maker-only: the order is cancelled rather than crossing the spread."),
    method<&with_stp>("with_stp",
        "with_stp($self, stp)\n--\n\n"
        "Self-trade prevention: `\"none\"`, `\"expire_maker\"`, `\"expire_taker\"` or\n"
        "`\"expire_both\"`. Case-insensitive; raises `ValueError` on anything else."),
    kMethodsEnd,
};

// Declared ahead because the class spec stores this function and the function body in turn needs
// the spec.
void order_request_dealloc(PyObject* self);

// The slot where Credentials has its constructor is null here: orders come from the static
// constructors and the builders, which all end in new_order_request.
const ClassSpec kOrderRequestClass{
    "builtins.OrderRequest", "_olvane_exchange::PyOrderRequest",
    "An order request, built with the market/limit constructors.",
    kOrderRequestMethods, static_cast<int>(sizeof(Box<OrderRequest>)), false, &order_request_dealloc,
    nullptr, &guard_unary<&order_request_repr>,
};

void order_request_dealloc(PyObject* self) { dealloc_box<OrderRequest>(self, kOrderRequestClass); }

// ----------------------------------------------------------------- Credentials

// The text copied straight into wiping storage; the UTF-8 copy made on the
// way is wiped before it is released.
PyResult<SecretString> arg_secret(PyObject* o, const char* param) {
    // The view is used just for its success or failure; the characters are taken from the bytes
    // object made below.
    auto view = arg_str(o, param);  // type check and its note
    if (!view.ok()) return std::move(view).error();
    Ref bytes = Ref::steal(PyUnicode_AsUTF8String(o));
    if (!bytes) return fail_for_param(PyFail::pending(), param);
    char* data = nullptr;
    Py_ssize_t n = 0;
    // Passing a length pointer makes CPython accept embedded null bytes instead of raising
    // ValueError. `data` points into the bytes object, so it may be used only while `bytes` is
    // alive.
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &n) < 0) return fail_for_param(PyFail::pending(), param);
    SecretString secret(std::string_view(data, static_cast<std::size_t>(n)));
    // Short bytes objects may be shared singletons: wipe only our own copy.
    if (Py_REFCNT(bytes.get()) == 1) secure_wipe(data, static_cast<std::size_t>(n));
    return secret;
}

PyResult<std::optional<SecretString>> arg_optional_secret(PyObject* o, const char* param) {
    // A null pointer means the argument was omitted, and an explicit None counts as the same; both
    // give an empty optional. Anything else has to pass arg_secret.
    if (!o || o == Py_None) return std::optional<SecretString>();
    auto s = arg_secret(o, param);
    if (!s.ok()) return std::move(s).error();
    return std::optional<SecretString>(std::move(s).value());
}

PyObject* credentials_new(PyTypeObject*, PyObject* args, PyObject* kwargs);
void credentials_dealloc(PyObject* self);

// Holds nothing but the end marker, so no method hands key material back to Python.
PyMethodDef kNoMethods[] = {kMethodsEnd};

// The last slot, where OrderRequest puts its repr, is null: no function that prints the record is
// registered. Keep it so, or the key texts could end up in logs and tracebacks.
const ClassSpec kCredentialsClass{
    "builtins.Credentials", "_olvane_exchange::PyCredentials",
    "Credentials(api_key, api_secret, passphrase=None, private_key=None)\n--\n\nAPI credentials for a venue.",
    kNoMethods, static_cast<int>(sizeof(Box<Credentials>)), false, &credentials_dealloc,
    &guard_new<&credentials_new>, nullptr,
};

// Releasing the record wipes all four texts.
void credentials_dealloc(PyObject* self) { dealloc_box<Credentials>(self, kCredentialsClass); }

// Takes a tuple and a dict, unlike the builders, which receive an argument array. The type
// parameter is ignored, and the object is made from kCredentialsClass.
PyObject* credentials_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    static const Params p{"Credentials", {"api_key", "api_secret", "passphrase", "private_key"}, 2};
    Args a;
    if (!bind_args(p, args, kwargs, a)) return nullptr;
    // Each text taken so far is wiped when a later one fails.
    Credentials record;
    // The four texts are taken in parameter order, so when several are bad the leftmost one is
    // named in the error. Each is moved into the record before the next conversion starts.
    OLV_PY_TRY(auto key, arg_secret(a[0], "api_key"));
    record.api_key = std::move(key);
    OLV_PY_TRY(auto secret, arg_secret(a[1], "api_secret"));
    record.api_secret = std::move(secret);
    OLV_PY_TRY(auto passphrase, arg_optional_secret(a[2], "passphrase"));
    record.passphrase = std::move(passphrase);
    OLV_PY_TRY(auto private_key, arg_optional_secret(a[3], "private_key"));
    record.private_key = std::move(private_key);
    // Uses the same type slot as credentials_type, which arg_credentials later compares against by
    // pointer.
    return make_object(kCredentialsClass, module_state().types.credentials, std::move(record));
}

}  // namespace

// Returns a borrowed reference that the caller must not release, or null with a Python error
// pending. The slot in the module state keeps the type.
PyObject* order_request_type() {
    return borrowed_class_type(kOrderRequestClass, module_state().types.order_request);
}

PyObject* credentials_type() {
    return borrowed_class_type(kCredentialsClass, module_state().types.credentials);
}

// The single place where order objects are made, for the constructors and the builders alike. The
// record is taken by value, so callers move theirs in.
PyObject* new_order_request(OrderRequest record) {
    return make_object(kOrderRequestClass, module_state().types.order_request, std::move(record));
}

namespace {
// Compares the exact type, so an instance of a subclass would be refused too. That matters because
// the callers go on to read the object's memory as a Box of the expected record. A null `type`
// means that obtaining the class failed, and its pending error is passed on.
PyResult<PyObject*> instance_of(PyObject* o, PyObject* type, const char* expected, const char* param) {
    if (!type) return PyFail::pending();
    if (Py_TYPE(o) != reinterpret_cast<PyTypeObject*>(type)) {
        Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__name__"));
        // Fallback for when the type's name cannot be read as text. Normally the real name
        // replaces it: passing 5 where an order is wanted gives "expected OrderRequest, got int".
        std::string got = "object";
        if (name && PyUnicode_Check(name.get())) {
            Py_ssize_t n = 0;
            const char* s = PyUnicode_AsUTF8AndSize(name.get(), &n);
            if (s) got.assign(s, static_cast<std::size_t>(n));
        }
        // Drops an error left by the name lookup, so that the TypeError built next is the one the
        // caller sees.
        PyErr_Clear();
        return fail_for_param(PyFail::type_error(std::string("expected ") + expected + ", got " + got), param);
    }
    return o;
}
}  // namespace

// The caller supplies the borrow because the returned pointer leads into the Python object itself.
// It may be used only while that borrow is held and the object is alive.
PyResult<const OrderRequest*> arg_order_request(PyObject* o, const char* param, SharedBorrow& borrow) {
    auto inst = instance_of(o, order_request_type(), "OrderRequest", param);
    if (!inst.ok()) return std::move(inst).error();
    if (!borrow.acquire(flag_of<OrderRequest>(o))) return fail_for_param(PyFail::pending(), param);
    return &contents<OrderRequest>(o);
}

// Unlike arg_order_request, this returns a copy, so the borrow can end here and the caller owns
// credentials that no longer depend on the Python object.
PyResult<Credentials> arg_credentials(PyObject* o, const char* param) {
    auto inst = instance_of(o, credentials_type(), "Credentials", param);
    if (!inst.ok()) return std::move(inst).error();
    SharedBorrow b(flag_of<Credentials>(o));
    if (!b.ok()) return fail_for_param(PyFail::pending(), param);
    return Credentials(contents<Credentials>(o));
}

}  // namespace olvane::binding
