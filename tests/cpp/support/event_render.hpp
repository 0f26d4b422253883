// Stream decoding results as texts, for comparing two readers (the agreement
// test and the fuzz targets).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::testing {

// Events as their renderings, one per line, or "error: <text>".
inline std::string render(const Result<std::vector<Event>>& events) {
    if (!events) return "error: " + events.error().to_string();
    std::string out;
    for (const Event& e : events.value()) {
        out += debug_string(e);
        out += '\n';
    }
    return out;
}

inline std::string render(const Result<std::optional<Event>>& event) {
    if (!event) return "error: " + event.error().to_string();
    return event.value() ? debug_string(*event.value()) + "\n" : std::string();
}

}  // namespace olvane::testing
