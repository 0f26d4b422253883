// The agreement test of a venue's fast REST reader (kit/json_reply.hpp) with
// its document reader, over the stream sweep's nearby bodies (every prefix
// and every one-byte change of each sample): whatever the fast reader takes,
// the document reader reads to the same result. Results are compared as
// texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "support/stream_agreement.hpp"

namespace olvane::testing {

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
std::pair<FrameScan, FrameReading> body_readers(Fast fast, Slow slow) {
    FrameScan scan = [fast](std::string_view body) -> std::optional<std::string> {
        auto read = fast(body);
        if (!read) return std::nullopt;
        return rest_render(*read);
    };
    FrameReading document = [slow](std::string_view body) -> std::string { return rest_render(slow(body)); };
    return {std::move(scan), std::move(document)};
}

// The same where the slow reading is the document reader's: the body parsed
// under the REST rule, `check`ed as the venue's reply check does past that
// (its envelope) where it has one, then read by `slow`.
template <class Fast, class Slow, class Check>
std::pair<FrameScan, FrameReading> rest_readers(Fast fast, Slow slow, Check check) {
    return body_readers(fast, [slow, check](std::string_view body) -> decltype(slow(std::declval<const kit::Document&>())) {
        Result<kit::Document> doc = kit::parse_document(body, kit::DuplicateKeys::Refuse);
        if (!doc) return std::move(doc).error();
        const Status checked = check(doc.value());
        if (!checked) return checked.error();
        return slow(doc.value());
    });
}
template <class Fast, class Slow>
std::pair<FrameScan, FrameReading> rest_readers(Fast fast, Slow slow) {
    return rest_readers(fast, slow, [](const kit::Document&) { return Status(); });
}

// Every sample taken by the fast reader, and the sweep around them agreeing,
// with enough of the nearby bodies still taken for it to mean something.
inline void expect_rest_readers_agree(const std::vector<std::string>& samples,
                                      const std::pair<FrameScan, FrameReading>& readers) {
    for (const std::string& sample : samples) {
        const std::optional<std::string> fast = readers.first(sample);
        EXPECT_TRUE(fast.has_value()) << "the fast reader declines a sample: " << sample;
        if (fast) {
            EXPECT_EQ(*fast, readers.second(sample)) << sample;
        }
    }
    const AgreementFigures figures = expect_readers_agree(samples, readers.first, readers.second);
    EXPECT_GT(figures.taken, figures.frames / 10) << figures.taken << " of " << figures.frames;
}

}  // namespace olvane::testing
