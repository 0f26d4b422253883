/*
 * Reads a decimal from either a JSON number or a quoted string; a number's own characters go to
 * parse_decimal, with no detour through double.
 */
#include "core/exchanges/kit/scan_number.hpp"

#include "core/exchanges/kit/values.hpp"

namespace olvane::kit {

bool scan_number_text(Scanner& in, std::string_view& out) noexcept {
    // Taken before skip_number moves the scanner; out then views the scanned text and holds no
    // copy.
    const char* const start = in.mark();
    if (!in.skip_number()) return false;
    out = std::string_view(start, static_cast<std::size_t>(in.mark() - start));
    return true;
}

bool decimal_value(Scanner& in, Decimal& out) noexcept {
    if (in.at('"')) return in.decimal_string(out);
    std::string_view text;
    if (!scan_number_text(in, text)) return false;
    const Result<Decimal> parsed = parse_decimal(text);
    if (!parsed) return false;
    out = parsed.value();
    return true;
}

}  // namespace olvane::kit
