// What every stream target checks of its venue's hot reader: a frame it
// takes reads as the document reader reads it, and one it declines leaves
// the list empty.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/records.hpp"
#include "core/result.hpp"
#include "fuzz_check.hpp"
#include "support/event_render.hpp"

// `scan(list)` runs the hot reader over the frame, true where it takes it;
// `document()` is the document reader's rendering of the same frame, made
// only for a frame taken.
template <class Scan, class Document>
void check_hot_reader(Scan&& scan, Document&& document) {
    std::vector<olvane::Event> hot;
    if (scan(hot)) {
        FUZZ_CHECK(olvane::testing::render(olvane::Result<std::vector<olvane::Event>>(std::move(hot))) == document());
    } else {
        FUZZ_CHECK(hot.empty());
    }
}
