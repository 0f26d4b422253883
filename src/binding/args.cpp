/*
 * Turns Python arguments into the values the exchange layer takes, reporting a refusal as a PyFail
 * and never as a C++ exception of its own. Numbers go through extract_decimal, which tries its
 * conversions in a fixed order and stops at the first that applies; text and float inputs end in
 * shared helpers that tell "too large" from "not a number". Option texts are looked up in small
 * tables, and a live configuration is built from three such lookups laid over common defaults. The
 * Python integer constants and the decimal type are cached in module_state(), so those paths need
 * the interpreter's usual calling rules.
 */
#include "binding/args.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "binding/state.hpp"
#include "core/secret.hpp"
#include "core/text.hpp"

namespace olvane::binding {

namespace {

constexpr const char* kNotANumberBool = "expected a number, not a bool";
constexpr const char* kUnknownNumber = "expected a float, int, str or decimal.Decimal";

// What follows a number that is finite but beyond the decimal's range.
constexpr std::string_view kTooLarge = " is too large for a price or quantity (at most 79228162514264337593543950335)";

// Plain parse first; the scientific form only when the text has an exponent mark.
Result<Decimal, DecimalError> parse_decimal_text(std::string_view text) {
    // With an exponent mark the scientific parse's error replaces the plain one, so callers judge
    // the last attempt. "1.5" ends here if the plain form accepts it.
    auto plain = Decimal::parse(text);
    if (plain.ok() || text.find_first_of("eE") == std::string_view::npos) return plain;
    return Decimal::parse_scientific(text);
}

// Whether a text failed for its magnitude alone: it is a number, just too
// large for the decimal (the decimal type's overflow text).
bool too_large(const Result<Decimal, DecimalError>& parsed) {
    // Matches the decimal type's wording exactly: if that text changes, overflows are reported as
    // malformed numbers instead.
    return !parsed.ok() && parsed.error().text == "Invalid decimal: overflow";
}

PyFail too_large_text_error(std::string_view text) {
    return PyFail::value_error(quoted(text) + std::string(kTooLarge));
}

// Null means a Python error is set. The constants are built once and then kept in the module
// state.
const IntLimits* int_limits() {
    IntLimits& lim = module_state().int_limits;
    // zero is assigned last and marks the whole set as ready.
    if (!lim.zero) {
        Ref p96 = Ref::steal(PyLong_FromString("79228162514264337593543950336", nullptr, 10));
        Ref p127 = Ref::steal(PyLong_FromString("170141183460469231731687303715884105728", nullptr, 10));
        Ref mask = Ref::steal(PyLong_FromUnsignedLongLong(0xFFFFFFFFFFFFFFFFull));
        Ref sf = Ref::steal(PyLong_FromLong(64));
        Ref zero = Ref::steal(PyLong_FromLong(0));
        // Nothing is stored until all five exist, so a failure releases the ones already made and
        // the next call starts afresh.
        if (!p96 || !p127 || !mask || !sf || !zero) return nullptr;
        lim.two_pow_96 = p96.release();
        lim.two_pow_127 = p127.release();
        lim.low_64_mask = mask.release();
        lim.sixty_four = sf.release();
        lim.zero = zero.release();
    }
    return &lim;
}

// An int beyond 64 bits: exact within 96 bits, "does not fit" up to the
// signed 128-bit range, nullopt (not an integer here) beyond it.
std::optional<PyResult<Decimal>> big_int_to_decimal(PyObject* v) {
    const IntLimits* lim = int_limits();
    if (!lim) return PyResult<Decimal>(PyFail::pending());
    // The comparison gives 1, 0 or -1 for an error, so the error is ruled out before the value is
    // used as a sign.
    int negative = PyObject_RichCompareBool(v, lim->zero, Py_LT);
    if (negative < 0) return PyResult<Decimal>(PyFail::pending());
    Ref mag = Ref::steal(PyNumber_Absolute(v));
    if (!mag) return PyResult<Decimal>(PyFail::pending());
    int below96 = PyObject_RichCompareBool(mag.get(), lim->two_pow_96, Py_LT);
    if (below96 < 0) return PyResult<Decimal>(PyFail::pending());
    if (!below96) {
        // Signed 128-bit: -2**127 .. 2**127 - 1.
        int in128 = PyObject_RichCompareBool(mag.get(), lim->two_pow_127, negative ? Py_LE : Py_LT);
        // The bound differs by sign: for -2**127 the magnitude equals 2**127 and passes "<=",
        // while +2**127 fails "<" and yields nullopt.
        if (in128 < 0) return PyResult<Decimal>(PyFail::pending());
        if (!in128) return std::nullopt;
        // Taken from v rather than mag, so the message keeps the minus sign.
        Ref digits = Ref::steal(PyObject_Str(v));
        if (!digits) return PyResult<Decimal>(PyFail::pending());
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(digits.get(), &n);
        if (!s) return PyResult<Decimal>(PyFail::pending());
        return PyResult<Decimal>(
            PyFail::value_error(std::string(s, static_cast<std::size_t>(n)) + " does not fit a decimal"));
    }
    // Splits the magnitude into 32-bit words. 2**64 + 5 gives lo = 5 and hi = 1, hence the words
    // 5, 0, 1. Since mag is below 2**96, hi is below 2**32 and its cast drops no bits.
    Ref low = Ref::steal(PyNumber_And(mag.get(), lim->low_64_mask));
    Ref high = Ref::steal(PyNumber_Rshift(mag.get(), lim->sixty_four));
    if (!low || !high) return PyResult<Decimal>(PyFail::pending());
    unsigned long long lo = PyLong_AsUnsignedLongLong(low.get());
    unsigned long long hi = PyLong_AsUnsignedLongLong(high.get());
    // One check serves both reads: the error value is all ones, which is also a valid low half, so
    // only the error indicator can tell.
    if (PyErr_Occurred()) return PyResult<Decimal>(PyFail::pending());
    auto d = Decimal::from_parts(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(lo >> 32),
                                 static_cast<std::uint32_t>(hi), negative != 0, 0);
    return PyResult<Decimal>(*d);
}

// Only a TypeError means "does not offer this conversion"; any other failure
// of user code is the caller's to see.
bool clear_if_type_error() {
    // Call only with a Python error set. True means it was cleared and the next rule may run;
    // false leaves it set for the caller to return as pending.
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        return true;
    }
    return false;
}

// Matches the key exactly, case included; callers that accept either case fold it first, and the
// error then echoes the folded text.
template <class E>
PyResult<E> lookup_option(std::string_view key, std::initializer_list<std::pair<const char*, E>> table, const char* prefix,
                          const char* suffix) {
    for (const auto& [text, value] : table) {
        if (key == text) return value;
    }
    return PyFail::value_error(prefix + quoted(key) + suffix);
}

}  // namespace

PyFail not_finite_decimal_error(std::string_view text) {
    return PyFail::value_error(quoted(text) + " is not a finite decimal");
}

// The conversion is tried first and only a failure is sorted: NaN and infinities get one message,
// every finite value the "too large" one.
PyResult<Decimal> float_to_decimal(double v) {
    auto d = Decimal::from_f64(v);
    if (d.ok()) return d.value();
    if (!std::isfinite(v)) return PyFail::value_error(plain_float_text(v) + " is not a finite number");
    // Finite, only too large: shown in its shortest form (1e+300, not 301 digits).
    char buf[32];
    // The shortest form of a double takes at most 24 characters, so the buffer suffices. to_chars
    // writes no terminator; the end comes from written.ptr.
    const auto written = std::to_chars(buf, buf + sizeof buf, v);
    return PyFail::value_error(std::string(buf, written.ptr) + std::string(kTooLarge));
}

bool is_decimal_instance(PyObject* o) {
    // The first type found is kept for a quick identity test; others (the
    // pure-Python implementation carries the same name) are read by name.
    PyObject*& known = module_state().decimal_type;
    // The object's own type is examined, so an instance of a subclass with another name does not
    // match.
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
    if (type == known) return true;
    PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
    // The attribute lookups may raise, so an error already pending is set aside here and put back
    // below. Fetch hands over the references; a return in between would lose them.
    PyErr_Fetch(&t, &v, &tb);
    bool match = false;
    Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
    Ref qualname = Ref::steal(PyObject_GetAttrString(type, "__qualname__"));
    if (module && qualname && PyUnicode_Check(module.get()) && PyUnicode_Check(qualname.get())) {
        match = PyUnicode_CompareWithASCIIString(module.get(), "decimal") == 0 &&
                PyUnicode_CompareWithASCIIString(qualname.get(), "Decimal") == 0;
    }
    PyErr_Clear();
    PyErr_Restore(t, v, tb);
    if (match && !known) {
        // The cache owns a reference, which keeps the type's address from being reused and the
        // identity test above valid.
        Py_INCREF(type);
        known = type;
    }
    return match;
}

PyResult<Decimal> extract_decimal(PyObject* o) {
    // 1. bool (before int: a bool is an int to Python)
    if (PyBool_Check(o)) return PyFail::value_error(kNotANumberBool);
    // Fast paths for the common exact types.
    if (PyFloat_CheckExact(o)) return float_to_decimal(PyFloat_AsDouble(o));
    // 2. text
    if (PyUnicode_Check(o)) {
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(o, &n);
        if (s) {
            std::string_view text(s, static_cast<std::size_t>(n));
            auto d = parse_decimal_text(text);
            if (d.ok()) return d.value();
            if (too_large(d)) return too_large_text_error(text);
            return PyFail::value_error(quoted(text) + " is not a decimal number");
        }
        // A text without UTF-8 form falls to the last rule.
        PyErr_Clear();
        return PyFail::value_error(kUnknownNumber);
    }
    // 3. integer through the index protocol
    if (PyLong_CheckExact(o)) {
        // On overflow v is -1 with no error set, so overflow is tested first. Without overflow, -1
        // is either the real value or a failure. An int beyond 64 bits falls through to the index
        // block.
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (!overflow) {
            if (v == -1 && PyErr_Occurred()) return PyFail::pending();
            return Decimal::from_i64(v);
        }
    }
    {
        // An object offering both __index__ and __float__ is settled here, as an integer.
        Ref idx = Ref::steal(PyNumber_Index(o));
        if (idx) {
            int overflow = 0;
            long long v = PyLong_AsLongLongAndOverflow(idx.get(), &overflow);
            if (!overflow) {
                if (v == -1 && PyErr_Occurred()) return PyFail::pending();
                return Decimal::from_i64(v);
            }
            // 2**100 is answered here with "does not fit a decimal". 2**127 gives nullopt and goes
            // on to the float rule, which reports 1.7014118346046923e+38 as too large.
            if (auto r = big_int_to_decimal(idx.get())) return std::move(*r);
            // Beyond 128 bits: the float rule decides.
        } else if (!clear_if_type_error()) {
            return PyFail::pending();
        }
    }
    // 4. float conversion, except for decimal.Decimal
    bool is_decimal = is_decimal_instance(o);
    // decimal.Decimal also converts to float, but that would round its digits to a double's
    // precision, so it is kept for the text rule.
    if (!is_decimal) {
        double v = PyFloat_AsDouble(o);
        // -1.0 doubles as the error value. An int such as 10**400 raises OverflowError here, which
        // is passed on because it is not a TypeError.
        if (!(v == -1.0 && PyErr_Occurred())) return float_to_decimal(v);
        if (!clear_if_type_error()) return PyFail::pending();
        return PyFail::value_error(kUnknownNumber);
    }
    // 5. decimal.Decimal through its text
    Ref text_obj = Ref::steal(PyObject_Str(o));
    // text_obj must outlive the view below, which points into its buffer.
    if (!text_obj) return PyFail::pending();
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(text_obj.get(), &n);
    if (!s) return PyFail::pending();
    std::string_view text(s, static_cast<std::size_t>(n));
    // Python may write a Decimal with an exponent, as "1E+3", which needs the scientific form.
    auto d = parse_decimal_text(text);
    if (d.ok()) return d.value();
    if (too_large(d)) return too_large_text_error(text);
    return not_finite_decimal_error(text);
}

PyResult<Decimal> extract_decimal_argument(PyObject* o, const char* param) {
    auto r = extract_decimal(o);
    // Only a failure is touched; a converted value passes through unchanged.
    if (!r.ok()) return fail_for_param(std::move(r).error(), param);
    return r;
}

PyResult<Symbol> parse_symbol_arg(std::string_view text) {
    auto slash = text.find('/');
    // Both sides must be non-empty: "BTC", "/USDT", "BTC/" and "" are refused, while "A/B/C" gives
    // base "A" and quote "B/C".
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) {
        return PyFail::value_error("market must be 'BASE/QUOTE', got " + quoted(text));
    }
    return Symbol(text.substr(0, slash), text.substr(slash + 1));
}

// Case matters here: "Cross" is refused.
PyResult<MarginMode> parse_margin_mode(std::string_view text) {
    return lookup_option<MarginMode>(text, {{"cross", MarginMode::Cross}, {"isolated", MarginMode::Isolated}},
                                     "margin_mode must be 'cross' or 'isolated', got ", "");
}

PyResult<TimeInForce> parse_time_in_force(std::string_view text) {
    // Accepts either case: "gtc" becomes "GTC". The folded string is a named local because the
    // lookup only views it.
    std::string up = ascii_upper(text);
    return lookup_option<TimeInForce>(up, {{"GTC", TimeInForce::Gtc}, {"IOC", TimeInForce::Ioc}, {"FOK", TimeInForce::Fok}},
                                      "unknown time-in-force ", "; expected GTC, IOC or FOK");
}

PyResult<SelfTradePrevention> parse_self_trade_prevention(std::string_view text) {
    std::string low = ascii_lower(text);
    return lookup_option<SelfTradePrevention>(low, {{"none", SelfTradePrevention::None},
         {"expire_maker", SelfTradePrevention::ExpireMaker},
         {"expire_taker", SelfTradePrevention::ExpireTaker},
         {"expire_both", SelfTradePrevention::ExpireBoth}},
        "unknown self-trade-prevention policy ", "; expected none, expire_maker, expire_taker or expire_both");
}

// Only the lowercase words match; "BUY" is refused.
PyResult<Side> parse_side(std::string_view text) {
    return lookup_option<Side>(text, {{"buy", Side::Buy}, {"sell", Side::Sell}},
                               "side must be 'buy' or 'sell', got ", "");
}

PyResult<ClientConfig> parse_live_config(bool testnet, std::string_view market, std::string_view margin_mode,
                                         std::string_view position_mode) {
    auto kind = lookup_option<MarketKind>(market, {{"spot", MarketKind::Spot}, {"usdm_futures", MarketKind::UsdMFutures}},
                                          "market must be 'spot' or 'usdm_futures', got ", "");
    // Each option is checked before the next is read, so with several bad ones the caller sees the
    // first.
    if (!kind.ok()) return std::move(kind).error();
    auto margin = parse_margin_mode(margin_mode);
    if (!margin.ok()) return std::move(margin).error();
    auto position = lookup_option<PositionMode>(position_mode, {{"one_way", PositionMode::OneWay}, {"hedge", PositionMode::Hedge}},
                                                "position_mode must be 'one_way' or 'hedge', got ", "");
    if (!position.ok()) return std::move(position).error();
    // The false is only a starting value: market_kind and both modes are overwritten below.
    // Timeout, receive window, user agent and proxy come from the shared defaults.
    ClientConfig c = service_config(testnet, false);
    c.market_kind = kind.value();
    c.margin_mode = margin.value();
    c.position_mode = position.value();
    return c;
}

// Also the base of parse_live_config, so a changed timeout or window here reaches live exchange
// clients too.
ClientConfig service_config(bool testnet, bool futures) {
    ClientConfig c;
    c.user_agent.reset();
    c.proxy.reset();
    c.timeout = std::chrono::milliseconds(10000);
    c.recv_window = 5000;
    c.testnet = testnet;
    c.position_mode = PositionMode::OneWay;
    c.margin_mode = MarginMode::Cross;
    c.market_kind = futures ? MarketKind::UsdMFutures : MarketKind::Spot;
    return c;
}

}  // namespace olvane::binding
