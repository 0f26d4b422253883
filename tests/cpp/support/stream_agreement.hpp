// The agreement test of a fast stream scanner with its document reader: for
// sample frames, every prefix and every frame one byte away (a byte replaced,
// deleted or inserted), whatever the scanner accepts the document reader must
// read to the same result. Results are compared as texts (a rendering of the
// events, or the error's text).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "support/event_render.hpp"

namespace olvane::testing {

// What one reader made of a frame, as a text to compare.
using FrameReading = std::function<std::string(std::string_view frame)>;
// The scanner's reading, or none when it declines the frame.
using FrameScan = std::function<std::optional<std::string>(std::string_view frame)>;

// A frame with its control and non-ASCII bytes written as \xNN.
std::string printable(std::string_view frame);

// A scanner that appends a frame's events to the caller's list (false when it
// declines) as a FrameScan. The list it is given already holds an event: one
// that declines must leave the list as it found it, and one that takes the
// frame must only add to it.
template <class Append>
FrameScan appending_scan(Append append) {
    return [append](std::string_view frame) -> std::optional<std::string> {
        std::vector<Event> list(1, Event(Subscribed{"already listed"}));
        const bool taken = append(frame, list);
        const bool kept = !list.empty() && list.front() == Event(Subscribed{"already listed"});
        EXPECT_TRUE(kept) << "the list's first event was lost: " << printable(frame);
        if (!taken) {
            EXPECT_EQ(list.size(), 1u) << "a declined frame left events in the list: " << printable(frame);
            return std::nullopt;
        }
        if (kept) list.erase(list.begin());
        return render(Result<std::vector<Event>>(std::move(list)));
    };
}

// A frame, and whether the scanner takes it.
struct HotCase {
    std::string frame;
    bool taken;
};

// For each case: the scanner takes the frame or declines it as the case says,
// and a frame it takes reads as the document reader reads it.
void expect_hot_cases(const std::vector<HotCase>& cases, const FrameScan& scan, const FrameReading& document);

// The frames the sweep tries: each sample, its prefixes and its one-byte changes.
std::vector<std::string> nearby_frames(const std::vector<std::string>& samples);

struct AgreementFigures {
    std::size_t frames = 0;  // tried
    std::size_t taken = 0;   // accepted by the scanner
};

// Runs the sweep; every disagreement is a test failure (the first ten shown).
AgreementFigures expect_readers_agree(const std::vector<std::string>& samples, const FrameScan& scan,
                                      const FrameReading& document);

}  // namespace olvane::testing
