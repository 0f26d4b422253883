// Python arguments into the system's values: decimals, market symbols, option
// texts and the live-client configuration. Every failure text is the one the
// caller reads; the malformed text is echoed in quoted form.
#pragma once

#include <string>
#include <string_view>

#include "binding/runtime.hpp"
#include "core/decimal.hpp"
#include "core/records.hpp"
#include "core/traits.hpp"

namespace olvane::binding {

// bool refused; str by the text rule; int exactly within 96 bits; float (or
// anything with __float__) through float_to_decimal; decimal.Decimal by its text.
PyResult<Decimal> extract_decimal(PyObject* o);
// The same, the error noted with the argument's name.
PyResult<Decimal> extract_decimal_argument(PyObject* o, const char* param);
// NaN and infinities fail with "{} is not a finite number", the float in
// plain float text; a finite magnitude beyond the decimal range (1e300) with
// "{} is too large for a price or quantity (at most 79228162514264337593543950335)",
// the float in its shortest text ("1e+300").
PyResult<Decimal> float_to_decimal(double v);
// True when the object's type is exactly decimal.Decimal (by its name).
bool is_decimal_instance(PyObject* o);
PyFail not_finite_decimal_error(std::string_view text);

// "BASE/QUOTE"; anything after the first slash is the quote.
PyResult<Symbol> parse_symbol_arg(std::string_view text);
PyResult<MarginMode> parse_margin_mode(std::string_view text);
PyResult<TimeInForce> parse_time_in_force(std::string_view text);
PyResult<SelfTradePrevention> parse_self_trade_prevention(std::string_view text);
PyResult<Side> parse_side(std::string_view text);
// Market first, then margin mode, then position mode.
PyResult<ClientConfig> parse_live_config(bool testnet, std::string_view market, std::string_view margin_mode,
                                         std::string_view position_mode);
// The configuration of the service classes' connect: one-way, cross.
ClientConfig service_config(bool testnet, bool futures);

}  // namespace olvane::binding
