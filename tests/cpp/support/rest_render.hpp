// REST replies' readings as texts, and a fast REST reader (kit/json_reply.hpp)
// paired with the reading it stands in for, for the agreement tests and the
// fuzz target (no test framework here).
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::testing {

// A fast reader's reading of a body as a text, none where it declines; the
// slow reading's text (the error's where it fails).
using RestScan = std::function<std::optional<std::string>(std::string_view body)>;
using RestReading = std::function<std::string(std::string_view body)>;
using RestReaders = std::pair<RestScan, RestReading>;

inline std::string rest_render(const OrderBookSnapshot& book) { return debug_string(Event(book)) + "\n"; }
inline std::string rest_render(const Candle& c) {
    char text[200];
    std::snprintf(text, sizeof text, "candle %lld %.17g %.17g %.17g %.17g %.17g\n",
                  static_cast<long long>(c.timestamp()), c.open(), c.high(), c.low(), c.close(), c.volume());
    return text;
}
inline std::string rest_render(const TradePrint& t) { return debug_string(Event(t)) + "\n"; }
inline std::string rest_render(const Order& o) { return debug_string(Event(o)) + "\n"; }
template <class T>
std::string rest_render(const std::vector<T>& items) {
    std::string out = "list of " + std::to_string(items.size()) + "\n";
    for (const T& item : items) out += rest_render(item);
    return out;
}
template <class T>
std::string rest_render(const Result<T>& result) {
    if (!result) return "error: " + result.error().to_string();
    return rest_render(result.value());
}

// A fast reader (body to an optional) and the slow reading it stands in for
// (body to a Result) as the sweep's two readings.
template <class Fast, class Slow>
RestReaders body_readers(Fast fast, Slow slow) {
    RestScan scan = [fast](std::string_view body) -> std::optional<std::string> {
        auto read = fast(body);
        if (!read) return std::nullopt;
        return rest_render(*read);
    };
    RestReading document = [slow](std::string_view body) -> std::string { return rest_render(slow(body)); };
    return {std::move(scan), std::move(document)};
}

// The same where the slow reading is the document reader's: the body parsed
// under the REST rule, `check`ed as the venue's reply check does past that
// (its envelope) where it has one, then read by `slow`.
template <class Fast, class Slow, class Check>
RestReaders rest_readers(Fast fast, Slow slow, Check check) {
    return body_readers(fast, [slow, check](std::string_view body) -> decltype(slow(std::declval<const kit::Document&>())) {
        Result<kit::Document> doc = kit::parse_document(body, kit::DuplicateKeys::Refuse);
        if (!doc) return std::move(doc).error();
        const Status checked = check(doc.value());
        if (!checked) return checked.error();
        return slow(doc.value());
    });
}
template <class Fast, class Slow>
RestReaders rest_readers(Fast fast, Slow slow) {
    return rest_readers(fast, slow, [](const kit::Document&) { return Status(); });
}

}  // namespace olvane::testing
