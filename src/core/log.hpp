// Structured logging facade: events with a target, a level and named fields,
// delivered to whatever sink the host installs. No sink is installed by default.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace olvane {

enum class LogLevel : std::uint8_t { Debug, Info, Warn };

struct LogField {
    std::string name;
    std::variant<std::uint64_t, std::int64_t, bool, std::string> value;
    friend bool operator==(const LogField&, const LogField&) = default;
};

struct LogEvent {
    std::string target;
    LogLevel level;
    std::string message;
    std::vector<LogField> fields;
};

using LogSink = std::function<void(const LogEvent&)>;

// Installs (or, with an empty function, removes) the process-wide sink.
void set_log_sink(LogSink sink);
bool log_enabled() noexcept;
void log_event(std::string_view target, LogLevel level, std::string_view message,
               std::initializer_list<LogField> fields = {});

inline constexpr std::string_view kThrottleTarget = "olvane_exchange_core::throttle";
inline constexpr std::string_view kWsutilTarget = "olvane_exchange_core::wsutil";

}  // namespace olvane
