#include "core/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace olvane {

namespace {

struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<const LogSink> sink;  // null: no sink installed
    std::atomic<bool> enabled{false};
};

SinkSlot& slot() {
    static SinkSlot s;  // initialised once, thread-safely, on first use
    return s;
}

}  // namespace

void set_log_sink(LogSink sink) {
    std::shared_ptr<const LogSink> fresh;
    if (sink) fresh = std::make_shared<const LogSink>(std::move(sink));
    SinkSlot& s = slot();
    std::shared_ptr<const LogSink> old;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        old = std::move(s.sink);
        s.sink = std::move(fresh);
        s.enabled.store(s.sink != nullptr, std::memory_order_release);
    }
    // `old` is released here, outside the lock: its destructor may run host code.
}

bool log_enabled() noexcept { return slot().enabled.load(std::memory_order_acquire); }

void log_event(std::string_view target, LogLevel level, std::string_view message,
               std::initializer_list<LogField> fields) {
    if (!log_enabled()) return;
    try {
        std::shared_ptr<const LogSink> sink;
        {
            SinkSlot& s = slot();
            std::lock_guard<std::mutex> lock(s.mutex);
            sink = s.sink;
        }
        if (!sink) return;
        LogEvent event{std::string(target), level, std::string(message),
                       std::vector<LogField>(fields)};
        // Called without the lock held, so a sink may log or swap sinks itself.
        (*sink)(event);
    } catch (...) {
        // Logging must never break the operation that logs: a failing sink
        // (or a failed allocation) drops the event.
    }
}

}  // namespace olvane
