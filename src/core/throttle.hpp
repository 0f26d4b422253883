// Request throttle: an HttpTransport in front of another that waits out a
// venue's rate limit and retries what is safe to retry.
//
// A 429 or 418 reply is sent again after the venue's Retry-After (1 s when
// absent or unreadable), whatever the method: the venue refused it, so it did
// not run. Timeouts, network failures and rate-limit errors are retried for
// GET only; any other request may already have been executed by the venue.
// Every wait sleeps the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/transport.hpp"

namespace olvane {

struct RetryPolicy {
    std::uint64_t base_delay_ms = 250;
    std::uint64_t max_delay_ms = 8000;
    std::uint32_t max_retries = 3;
};

// Blocks the calling thread for the duration.
using SleepFn = std::function<void(std::chrono::nanoseconds)>;
// A factor meant to lie in [0, 1]; values outside are clamped.
using JitterFn = std::function<double()>;

// The platform's thread sleep (non-positive durations return at once).
void default_sleep(std::chrono::nanoseconds duration);
// Elapsed fraction of the current wall-clock millisecond, in [0, 1); 0.0 when
// the clock reads before the Unix epoch.
double default_jitter() noexcept;

// The first header named "retry-after" (ASCII case ignored) decides: its value,
// trimmed of white space, as non-negative decimal seconds rounded to the
// nanosecond. Negative, infinite, not-a-number, unreadable (an HTTP date) or
// absent gives none. A value beyond what a duration holds saturates.
std::optional<std::chrono::nanoseconds> parse_retry_after(const HeaderList& headers);
std::optional<std::chrono::nanoseconds> parse_retry_after(const HttpResponse& response);

class ThrottledTransport final : public HttpTransport {
public:
    // Sleeps with default_sleep and jitters with default_jitter.
    explicit ThrottledTransport(std::unique_ptr<HttpTransport> inner, RetryPolicy policy = {});
    // For tests: a recorded sleep and a fixed jitter. An empty function falls
    // back to the default.
    ThrottledTransport(std::unique_ptr<HttpTransport> inner, RetryPolicy policy, SleepFn sleep,
                       JitterFn jitter);
    ~ThrottledTransport() override;

    ThrottledTransport(const ThrottledTransport&) = delete;
    ThrottledTransport& operator=(const ThrottledTransport&) = delete;

    // The outcome of the last attempt. A venue-advised wait longer than the
    // policy's largest delay is not slept: that 429 or 418 reply is returned
    // at once, so that a ban of minutes does not freeze the caller.
    Result<HttpResponse> execute(const HttpRequest& request) override;

    const RetryPolicy& policy() const noexcept { return policy_; }

    // The jittered backoff before retry number `attempt` (zero-based):
    // min(2^attempt * base, max) scaled by the clamped jitter, in whole ms.
    static std::uint64_t backoff_delay_ms(const RetryPolicy& policy, std::uint32_t attempt,
                                          double jitter) noexcept;

private:
    // Declared first so that they are released last: the inner transport
    // (and its worker thread) goes first.
    SleepFn sleep_;
    JitterFn jitter_;
    RetryPolicy policy_;
    std::unique_ptr<HttpTransport> inner_;
};

}  // namespace olvane
