// The agreement test of a venue's fast REST reader (kit/json_reply.hpp) with
// its document reader, over the stream sweep's nearby bodies (every prefix
// and every one-byte change of each sample): whatever the fast reader takes,
// the document reader reads to the same result. Results are compared as
// texts (support/rest_render.hpp).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/rest_readers.hpp"
#include "support/rest_render.hpp"
#include "support/stream_agreement.hpp"

namespace olvane::testing {

// Every sample taken by the fast reader, and the sweep around them agreeing,
// with enough of the nearby bodies still taken for it to mean something (one
// in twenty: a reply of figure texts, such as a candle's, is refused by both
// readers wherever a changed byte leaves a figure that does not read).
inline void expect_rest_readers_agree(const std::vector<std::string>& samples,
                                      const RestReaders& readers) {
    for (const std::string& sample : samples) {
        const std::optional<std::string> fast = readers.first(sample);
        EXPECT_TRUE(fast.has_value()) << "the fast reader declines a sample: " << sample;
        if (fast) {
            EXPECT_EQ(*fast, readers.second(sample)) << sample;
        }
    }
    const AgreementFigures figures = expect_readers_agree(samples, readers.first, readers.second);
    EXPECT_GT(figures.taken, figures.frames / 20) << figures.taken << " of " << figures.frames;
}

// The same for the venue's readers named `name` (support/rest_readers.hpp).
inline void expect_rest_readers_agree(const std::vector<std::string>& samples, std::string_view name) {
    const RestReaders* readers = find_rest_readers(name);
    ASSERT_NE(readers, nullptr) << "no REST readers named " << name;
    expect_rest_readers_agree(samples, *readers);
}

}  // namespace olvane::testing
