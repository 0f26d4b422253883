// The Exchange class: one backend (paper, replay or live) behind the same
// seventeen methods.
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/factories.hpp"
#include "binding/results.hpp"
#include "binding/state.hpp"

namespace olvane::binding {

namespace {

constexpr const char* kBinding = "_olvane_exchange::PyExchange";

Venue& venue_of(ExchangeBackend& b) {
    return std::visit(
        [](auto& v) -> Venue& {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::unique_ptr<Venue>>) {
                return *v;
            } else {
                return v;
            }
        },
        b);
}

// The paper account of a paper or replay backend; null for a live one.
PaperExchange* paper_of(ExchangeBackend& b) {
    if (auto* paper = std::get_if<PaperExchange>(&b)) return paper;
    if (auto* replay = std::get_if<ReplayExchange>(&b)) return &replay->paper();
    return nullptr;
}

PyObject* new_exchange(ExchangeBackend backend);

using Call = Entered<ExchangeBackend>;

// ---- static constructors ----

struct FeeArgs {
    double maker = 0.0, taker = 0.0, slippage = 0.0;
};

// balances: a dict of str -> float, copied before its values are converted,
// since a value's __float__ may change the dict.
PyResult<std::vector<std::pair<std::string, double>>> arg_balances(PyObject* o) {
    if (!PyDict_Check(o)) {
        return fail_for_param(PyFail::type_error("expected a dict of asset -> amount"), "balances");
    }
    Ref items = Ref::steal(PyDict_Items(o));
    if (!items) return fail_for_param(PyFail::pending(), "balances");
    std::vector<std::pair<std::string, double>> out;
    Py_ssize_t n = PyList_Size(items.get());
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* pair = PyList_GetItem(items.get(), i);  // the list keeps it alive
        auto asset = arg_str(PyTuple_GetItem(pair, 0), "balances");
        if (!asset.ok()) return std::move(asset).error();
        std::string name(asset.value());
        auto amount = arg_f64(PyTuple_GetItem(pair, 1), "balances");
        if (!amount.ok()) return std::move(amount).error();
        out.emplace_back(std::move(name), amount.value());
    }
    return out;
}

PyResult<FeeArgs> arg_fees(const Args& a, std::size_t first) {
    FeeArgs f;
    static constexpr const char* names[3] = {"maker_bps", "taker_bps", "slippage_bps"};
    double* slots[3] = {&f.maker, &f.taker, &f.slippage};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!a[first + i]) continue;
        auto v = arg_f64(a[first + i], names[i]);
        if (!v.ok()) return std::move(v).error();
        *slots[i] = v.value();
    }
    return f;
}

// The account's refusal of a setting, in its own words: it names the setting
// and its value, so no "invalid order" heading goes before it.
PyFail refused_setting(const ExchangeError& e) { return PyFail::value_error(e.text()); }

// Fees (maker, taker, slippage) then the balances, all as exact decimals.
PyResult<PaperExchange> seeded_paper(const FeeArgs& fees, const std::vector<std::pair<std::string, double>>& balances) {
    PaperExchange paper;
    auto maker = float_to_decimal(fees.maker);
    if (!maker.ok()) return std::move(maker).error();
    auto taker = float_to_decimal(fees.taker);
    if (!taker.ok()) return std::move(taker).error();
    auto slippage = float_to_decimal(fees.slippage);
    if (!slippage.ok()) return std::move(slippage).error();
    auto set = paper.set_fees(maker.value(), taker.value(), slippage.value());
    if (!set.ok()) return refused_setting(set.error());
    for (const auto& [asset, amount] : balances) {
        auto d = float_to_decimal(amount);
        if (!d.ok()) return std::move(d).error();
        auto credited = paper.credit_balance(asset, d.value());
        if (!credited.ok()) return refused_setting(credited.error());
    }
    return paper;
}

// ---- the replay tape ----

// An element that converts to a float without running Python code: a float
// (a subclass's value is read directly) or an exact int. Anything else may
// run a __float__ of its own.
bool converts_without_code(PyObject* o) noexcept { return PyFloat_Check(o) || PyLong_CheckExact(o); }

// A tape's prices as the engine keeps them. `refused` holds the first price
// without a decimal value, or at or below zero: it is raised only once the
// account is built, after the errors of the other arguments, and nothing of
// the tape is kept from then on.
struct TapePrices {
    std::vector<Decimal> prices;
    std::optional<PyFail> refused;
};

// The current Python error, taken out of the interpreter and kept (released
// unless restored).
class HeldError {
public:
    HeldError() = default;
    HeldError(const HeldError&) = delete;
    HeldError& operator=(const HeldError&) = delete;
    ~HeldError() {
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
    }
    explicit operator bool() const noexcept { return type_ != nullptr; }
    void fetch() noexcept { PyErr_Fetch(&type_, &value_, &traceback_); }
    void restore() noexcept {
        PyErr_Restore(type_, value_, traceback_);
        type_ = value_ = traceback_ = nullptr;
    }

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// One element, converted and appended. A failed float conversion is raised at
// once, as every argument's conversion is.
PyStatus take_price(PyObject* item, TapePrices& out) {
    auto v = arg_f64(item, "tape");
    if (!v.ok()) return std::move(v).error();
    if (out.refused) return {};
    auto d = float_to_decimal(v.value());
    if (d.ok()) {
        if (PriceTape::holds(d.value())) {
            out.prices.push_back(d.value());
            return {};
        }
        out.refused = refused_setting(PriceTape::check(d.value(), out.prices.size()).error());
    } else {
        out.refused = std::move(d).error();
    }
    std::vector<Decimal>().swap(out.prices);
    return {};
}

// Reads the caller's sequence in one pass, each element converted and
// appended to the tape as it comes: no copy of the sequence, no array of
// floats beside the tape. A list whose elements run code while they convert
// has its remainder copied before the first such element, so that code
// changing the list cannot change the tape (the elements before it ran none).
PyResult<TapePrices> read_tape(PyObject* o) {
    auto checked = check_sequence_arg(o, "tape");
    if (!checked.ok()) return std::move(checked).error();
    TapePrices out;
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
        const bool list = PyList_CheckExact(o);
        const Py_ssize_t n = list ? PyList_Size(o) : PyTuple_Size(o);
        out.prices.reserve(static_cast<std::size_t>(n));
        Ref rest;  // the list from `from` on, once copied
        Py_ssize_t from = 0;
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = rest ? PyList_GetItem(rest.get(), i - from)
                                  : (list ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i));
            if (list && !rest && !converts_without_code(item)) {
                rest = Ref::steal(PyList_GetSlice(o, i, n));
                if (!rest) return fail_for_param(PyFail::pending(), "tape");
                from = i;
                item = PyList_GetItem(rest.get(), 0);
            }
            auto taken = take_price(item, out);
            if (!taken.ok()) return std::move(taken).error();
        }
        return out;
    }
    // Any other sequence through its iterator, as list() would read it; its
    // length, where it tells one, sizes the tape.
    Py_ssize_t hint = PyObject_Size(o);
    if (hint < 0) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) return fail_for_param(PyFail::pending(), "tape");
        PyErr_Clear();
        hint = 0;
    }
    try {
        out.prices.reserve(static_cast<std::size_t>(hint));
    } catch (const std::exception&) {
        // A length beyond what can be reserved: the tape grows as it is read.
    }
    Ref it = Ref::steal(PyObject_GetIter(o));
    if (!it) return fail_for_param(PyFail::pending(), "tape");
    // A failed conversion waits until the sequence is read to its end: list()
    // would have met a failure of the sequence itself first.
    HeldError held;
    while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
        if (held) continue;
        auto taken = take_price(item.get(), out);
        if (taken.ok()) continue;
        taken.error().raise();
        held.fetch();
        std::vector<Decimal>().swap(out.prices);
    }
    if (PyErr_Occurred()) return fail_for_param(PyFail::pending(), "tape");
    if (held) {
        held.restore();
        return PyFail::pending();
    }
    return out;
}

PyObject* paper(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"paper", {"balances", "maker_bps", "taker_bps", "slippage_bps"}, 1};
    Args a;
    if (!bind_args(p, args, nargs, kw, a)) return nullptr;
    OLV_PY_TRY(auto balances, arg_balances(a[0]));
    OLV_PY_TRY(auto fees, arg_fees(a, 1));
    OLV_PY_TRY(auto engine, seeded_paper(fees, balances));
    return new_exchange(ExchangeBackend(std::in_place_index<0>, std::move(engine)));
}

PyObject* replay_trades(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"replay_trades", {"market", "tape", "balances", "maker_bps", "taker_bps", "slippage_bps"}, 3};
    Args a;
    if (!bind_args(p, args, nargs, kw, a)) return nullptr;
    OLV_PY_TRY(auto market, arg_str(a[0], "market"));
    OLV_PY_TRY(auto tape, read_tape(a[1]));
    OLV_PY_TRY(auto balances, arg_balances(a[2]));
    OLV_PY_TRY(auto fees, arg_fees(a, 3));
    OLV_PY_TRY(auto symbol, parse_symbol_arg(market));
    OLV_PY_TRY(auto engine, seeded_paper(fees, balances));
    if (tape.refused) return raise(*tape.refused);
    auto prices = PriceTape::make(std::move(symbol), std::move(tape.prices));
    if (!prices.ok()) return raise(refused_setting(prices.error()));
    return new_exchange(ExchangeBackend(std::in_place_index<1>, std::move(prices).value(), std::move(engine)));
}

PyObject* connect(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"connect", {"name", "credentials", "testnet", "market", "margin_mode", "position_mode"}, 2};
    Args a;
    if (!bind_args(p, args, nargs, kw, a)) return nullptr;
    OLV_PY_TRY(auto name, arg_str(a[0], "name"));
    OLV_PY_TRY(auto credentials, arg_credentials(a[1], "credentials"));
    bool testnet = false;
    if (a[2]) {
        OLV_PY_TRY(auto t, arg_bool(a[2], "testnet"));
        testnet = t;
    }
    std::string_view texts[3] = {"spot", "cross", "one_way"};
    static constexpr const char* names[3] = {"market", "margin_mode", "position_mode"};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!a[3 + i]) continue;
        OLV_PY_TRY(auto t, arg_str(a[3 + i], names[i]));
        texts[i] = t;
    }
    OLV_PY_TRY(auto config, parse_live_config(testnet, texts[0], texts[1], texts[2]));
    auto client = connect_exchange(name, std::move(credentials), config);
    if (!client.ok()) return raise_exchange_error(client.error());
    return new_exchange(ExchangeBackend(std::in_place_index<2>, std::move(client).value()));
}

// ---- instance methods ----

// Methods taking (market) and calling one operation that answers nothing.
constexpr char kSubscribeTrades[] = "subscribe_trades";
constexpr char kSubscribeBook[] = "subscribe_book";
constexpr char kSubscribeTicker[] = "subscribe_ticker";

template <Status (MarketData::*Op)(const Symbol&), const char* Name>
PyObject* subscribe(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{Name, {"market"}, 1};
    Args a;
    Call c(self, kBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    Venue& v = venue_of(*c);
    return reply((v.*Op)(symbol));
}

PyObject* name(PyObject* self) {
    Entered<ExchangeBackend, true> c(self, kBinding);
    if (!c.ok()) return nullptr;
    return new_str(venue_of(*c).name());
}

PyObject* ticker(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"ticker", {"market"}, 1};
    Args a;
    Call c(self, kBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    return reply(venue_of(*c).ticker(symbol), ticker_to_dict);
}

PyObject* klines(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"klines", {"market", "interval", "limit"}, 3};
    Args a;
    Call c(self, kBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto interval, arg_str(a[1], "interval"));
    OLV_PY_TRY(auto limit, arg_u32(a[2], "limit"));
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    return reply(venue_of(*c).klines(symbol, std::string(interval), limit),
                 candles_to_list);
}

PyObject* order_book(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"order_book", {"market", "depth"}, 2};
    Args a;
    Call c(self, kBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto depth, arg_u32(a[1], "depth"));
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    return reply(venue_of(*c).order_book(symbol, depth), order_book_to_dict);
}

// The paper account (alone or under a replay) hands its events over one by
// one, so that no list of events is built only to be converted and dropped.
// As with any poll, events whose conversion fails are lost with the list.
PyObject* poll_account(PaperExchange& paper, ReplayExchange* replay) {
    const Event* played = replay ? replay->peek() : nullptr;
    Ref list = Ref::steal(poll_list(static_cast<Py_ssize_t>((played ? 1 : 0) + paper.queued_event_count())));
    if (!list) return nullptr;
    Py_ssize_t at = 0;
    const auto add = [&](PyObject* o) {
        if (o) PyList_SetItem(list.get(), at++, o);
        return o != nullptr;
    };
    bool ok = true;
    if (played) {
        replay->advance(*played);
        ok = add(event_to_dict(*played));
    }
    if (ok) paper.for_each_queued([&](const PaperExchange::QueuedEvent& e) { return ok = add(queued_event_to_dict(e)); });
    paper.clear_queue();
    return ok ? list.release() : nullptr;
}

PyObject* poll_events(PyObject* self) {
    Call c(self, kBinding);
    if (!c.ok()) return nullptr;
    if (PaperExchange* paper = paper_of(*c)) return poll_account(*paper, std::get_if<ReplayExchange>(&*c));
    return poll_to_list(venue_of(*c));
}

PyObject* place_order(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"place_order", {"request"}, 1};
    Args a;
    Call c(self, kBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    SharedBorrow request_borrow;
    OLV_PY_TRY(auto request, arg_order_request(a[0], "request", request_borrow));
    // A paper account's order is converted where the account keeps it.
    if (PaperExchange* paper = paper_of(*c)) {
        return reply(paper->place(*request), paper_order_to_dict);
    }
    return reply(venue_of(*c).place_order(*request), order_to_dict);
}

// (market, order_id) methods.
template <bool Query>
PyObject* by_order_id(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{Query ? "query_order" : "cancel_order", {"market", "order_id"}, 2};
    Args a;
    Call c(self, kBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto id, arg_str(a[1], "order_id"));
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    std::string order_id(id);
    if constexpr (Query) {
        return reply(venue_of(*c).query_order(symbol, order_id), order_to_dict);
    } else {
        return reply(venue_of(*c).cancel_order(symbol, order_id));
    }
}

PyObject* open_orders(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"open_orders", {"market"}, 0};
    Args a;
    Call c(self, kBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    std::optional<Symbol> market;
    if (a[0] && a[0] != Py_None) {
        OLV_PY_TRY(auto text, arg_str(a[0], "market"));
        OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
        market = std::move(symbol);
    }
    return reply(venue_of(*c).open_orders(market),
                 [](const std::vector<Order>& v) { return list_of(v, order_to_dict); });
}

PyObject* balances(PyObject* self) {
    Call c(self, kBinding);
    if (!c.ok()) return nullptr;
    return reply(venue_of(*c).balances(), balances_to_dict);
}

PyObject* set_price(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Params p{"set_price", {"market", "price"}, 2};
    Args a;
    Call c(self, kBinding, p, args, nargs, kw, a);
    if (!c.ok()) return nullptr;
    OLV_PY_TRY(auto text, arg_str(a[0], "market"));
    OLV_PY_TRY(auto price, arg_f64(a[1], "price"));
    auto* engine = std::get_if<PaperExchange>(&*c);
    if (!engine) return value_error_from_text("set_price is only supported on a paper exchange");
    OLV_PY_TRY(auto symbol, parse_symbol_arg(text));
    OLV_PY_TRY(auto d, float_to_decimal(price));
    auto set = engine->set_price(symbol, d);
    if (!set.ok()) return raise(refused_setting(set.error()));
    return none();
}

PyMethodDef kExchangeMethods[] = {
    static_method<&paper>("paper",
        "paper(balances, maker_bps=0.0, taker_bps=0.0, slippage_bps=0.0)\n--\n\n"
        "An offline paper account seeded from `balances` (asset -> amount), with\n"
        "optional maker/taker fees and slippage in basis points."),
    static_method<&replay_trades>("replay_trades",
        "replay_trades(market, tape, balances, maker_bps=0.0, taker_bps=0.0, slippage_bps=0.0)\n--\n\n"
        "A replay account driven by a recorded price `tape` of `market` trades,\n"
        "filling against a paper book seeded from `balances`."),
    static_method<&connect>("connect",
        "connect(name, credentials, testnet=False, market=\"spot\", margin_mode=\"cross\", position_mode=\"one_way\")\n--\n\n"
        "A live client for the venue `name` (binance, bybit, okx, bitget, kucoin, htx,\n"
        "kraken, gateio, coinbase or upbit), authenticated with `credentials`."),
    noargs_method<&name>("name",
        "name($self)\n--\n\n"
        "The venue's lowercase identifier (`\"paper\"`, `\"replay\"`, `\"binance\"`, ...)."),
    method<&set_price>("set_price",
        "set_price($self, market, price)\n--\n\n"
        "Set the mark price a paper account fills against (paper backend only)."),
    method<&place_order>("place_order",
        "place_order($self, request)\n--\n\n"
        "Place an order; returns the resulting order as a dict."),
    method<&by_order_id<false>>("cancel_order",
        "cancel_order($self, market, order_id)\n--\n\n"
        "Cancel an open order by venue id."),
    method<&ticker>("ticker",
        "ticker($self, market)\n--\n\n"
        "The current ticker for `market` as a dict."),
    noargs_method<&balances>("balances",
        "balances($self)\n--\n\n"
        "Account balances as an `asset -> free amount` dict."),
    method<&subscribe<&MarketData::subscribe_trades, kSubscribeTrades>>("subscribe_trades",
        "subscribe_trades($self, market)\n--\n\n"
        "Subscribe to the public trade stream for `market`."),
    method<&subscribe<&MarketData::subscribe_book, kSubscribeBook>>("subscribe_book",
        "subscribe_book($self, market)\n--\n\n"
        "Subscribe to the order-book stream for `market`."),
    method<&subscribe<&MarketData::subscribe_ticker, kSubscribeTicker>>("subscribe_ticker",
        "subscribe_ticker($self, market)\n--\n\n"
        "Subscribe to the ticker stream for `market`."),
    method<&klines>("klines",
        "klines($self, market, interval, limit)\n--\n\n"
        "Up to `limit` historical candles for `market` at `interval`; each a dict\n"
        "with `open`/`high`/`low`/`close`/`volume`/`timestamp`."),
    method<&order_book>("order_book",
        "order_book($self, market, depth)\n--\n\n"
        "Order-book snapshot for `market` (up to `depth` levels per side) as a dict\n"
        "with `symbol`, `last_update_id`, and `bids`/`asks` lists of `{price, quantity}`."),
    method<&by_order_id<true>>("query_order",
        "query_order($self, market, order_id)\n--\n\n"
        "Look up a single order by venue id; returns the order as a dict."),
    method<&open_orders>("open_orders",
        "open_orders($self, market=None)\n--\n\n"
        "Open orders, optionally filtered to one `market`; each as a dict."),
    noargs_method<&poll_events>("poll_events",
        "poll_events($self)\n--\n\n"
        "Drain all events buffered since the last call, each as a dict."),
    kMethodsEnd,
};

void exchange_dealloc(PyObject* self);

// A live client dropped on another thread stops receiving.
void exchange_foreign_drop(PyObject* self) noexcept {
    if (auto* live = std::get_if<std::unique_ptr<Venue>>(&contents<ExchangeBackend>(self)))
        close_connections_from_any_thread(live->get());
}

const ClassSpec kExchangeClass{
    "builtins.Exchange", kBinding,
    "A unified exchange client over the synchronous, pull-based API.\n"
    "\n"
    "Construct one with [`paper`](PyExchange::paper),\n"
    "[`replay_trades`](PyExchange::replay_trades) or [`connect`](PyExchange::connect);\n"
    "the methods are identical whichever backend you chose.",
    kExchangeMethods, static_cast<int>(sizeof(Box<ExchangeBackend>)), true, &exchange_dealloc,
    nullptr, nullptr, &exchange_foreign_drop,
};

void exchange_dealloc(PyObject* self) { dealloc_box<ExchangeBackend>(self, kExchangeClass); }

PyObject* new_exchange(ExchangeBackend backend) {
    return make_object(kExchangeClass, module_state().types.exchange, std::move(backend));
}

}  // namespace

PyObject* exchange_type() {
    return borrowed_class_type(kExchangeClass, module_state().types.exchange);
}

}  // namespace olvane::binding
