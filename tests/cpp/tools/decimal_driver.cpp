// Line-oriented driver of the decimal type and the text helpers, for the
// differential test in tests/oracle/decimal_oracle.py. One request per input
// line, one answer per output line:
//
//   parse <text>      Decimal::parse, rest of the line verbatim -> text | ERR <reason>
//   sci <text>        Decimal::parse_scientific                  -> text | ERR <reason>
//   plain <text>      parse, then to_plain_string
//   add|sub|mul|div <a> <b>   operands parsed plainly            -> text | OVERFLOW | DIVZERO
//   cmp <a> <b>       -1, 0 or 1, then "same" or "differ" (identical())
//   fromf <hex64>     from_f64 of the double with these bits     -> text | ERR <reason>
//   tof <text>        to_f64, answered as the double's bits in hex
//   pft <hex64>       plain_float_text of the double with these bits
//   quote <hex bytes> quoted(), answered in hex
//
// A request the driver itself cannot read is answered "BADREQUEST".
#include <bit>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "core/text.hpp"

namespace {

using olvane::Decimal;

constexpr char kHex[] = "0123456789abcdef";

std::string to_hex(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        if (r.ec != std::errc{} || r.ptr != hex.data() + i + 2) return std::nullopt;
        out.push_back(static_cast<char>(v));
    }
    return out;
}

std::optional<double> double_from_bits(std::string_view hex) {
    std::uint64_t bits = 0;
    auto r = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
    if (r.ec != std::errc{} || r.ptr != hex.data() + hex.size()) return std::nullopt;
    return std::bit_cast<double>(bits);
}

std::string answer(const olvane::Result<Decimal, olvane::DecimalError>& r) {
    return r.ok() ? r->to_string() : "ERR " + r.error().text;
}

std::string run(std::string_view line) {
    const std::size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return "BADREQUEST";
    const std::string_view op = line.substr(0, sp);
    const std::string_view rest = line.substr(sp + 1);

    if (op == "parse") return answer(Decimal::parse(rest));
    if (op == "sci") return answer(Decimal::parse_scientific(rest));
    if (op == "plain") {
        auto r = Decimal::parse(rest);
        return r.ok() ? r->to_plain_string() : "ERR " + r.error().text;
    }
    if (op == "tof") {
        auto r = Decimal::parse(rest);
        if (!r.ok()) return "BADREQUEST";
        std::uint64_t bits = std::bit_cast<std::uint64_t>(r->to_f64());
        char buf[17];
        auto res = std::to_chars(buf, buf + sizeof buf, bits, 16);
        return std::string(buf, res.ptr);
    }
    if (op == "fromf" || op == "pft") {
        auto v = double_from_bits(rest);
        if (!v) return "BADREQUEST";
        return op == "fromf" ? answer(Decimal::from_f64(*v)) : olvane::plain_float_text(*v);
    }
    if (op == "quote") {
        auto bytes = from_hex(rest);
        if (!bytes) return "BADREQUEST";
        return to_hex(olvane::quoted(std::string_view(*bytes)));
    }

    const std::size_t sp2 = rest.find(' ');
    if (sp2 == std::string_view::npos) return "BADREQUEST";
    auto a = Decimal::parse(rest.substr(0, sp2));
    auto b = Decimal::parse(rest.substr(sp2 + 1));
    if (!a.ok() || !b.ok()) return "BADREQUEST";
    if (op == "cmp") {
        auto c = *a <=> *b;
        std::string out = c < 0 ? "-1" : (c > 0 ? "1" : "0");
        // operator== must agree with the ordering.
        if ((*a == *b) != (c == 0)) return "INCONSISTENT";
        return out + (a->identical(*b) ? " same" : " differ");
    }
    std::optional<Decimal> r;
    if (op == "add") {
        r = a->checked_add(*b);
    } else if (op == "sub") {
        r = a->checked_sub(*b);
    } else if (op == "mul") {
        r = a->checked_mul(*b);
    } else if (op == "div") {
        r = a->checked_div(*b);
        if (b->is_zero()) return r ? "DIVZERO-BUT-VALUE" : "DIVZERO";
    } else {
        return "BADREQUEST";
    }
    if (!r) return "OVERFLOW";
    // A zero result never carries a sign.
    if (r->is_zero() && r->is_negative()) return "NEGATIVE-ZERO";
    return r->to_string();
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    std::string out;
    while (std::getline(std::cin, line)) {
        out += run(line);
        out += '\n';
    }
    std::cout << out;
    return 0;
}
