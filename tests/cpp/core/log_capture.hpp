// Captures the log events of one target while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.hpp"

namespace olvane::testing {

class LogCapture {
public:
    explicit LogCapture(std::string_view target) : target_(target) {
        set_log_sink([this](const LogEvent& e) {
            if (e.target == target_) events_.push_back(e);
        });
    }
    ~LogCapture() { set_log_sink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogEvent>& events() const { return events_; }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const LogEvent& e : events_) out.push_back(e.message);
        return out;
    }
    void clear() { events_.clear(); }

private:
    std::string target_;
    std::vector<LogEvent> events_;
};

// The value of a field, or nullopt when the event has no field of that name.
inline std::optional<LogField> field(const LogEvent& e, std::string_view name) {
    for (const LogField& f : e.fields) {
        if (f.name == name) return f;
    }
    return std::nullopt;
}

inline LogField u64_field(std::string name, std::uint64_t v) { return LogField{std::move(name), v}; }
inline LogField bool_field(std::string name, bool v) { return LogField{std::move(name), v}; }
inline LogField text_field(std::string name, std::string v) { return LogField{std::move(name), std::move(v)}; }

}  // namespace olvane::testing
