#include "core/throttle.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace olvane {

namespace {

using std::chrono::nanoseconds;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kNanosPerMilli = 1'000'000;

nanoseconds millis_to_nanos(std::uint64_t ms) noexcept {
    if (ms > static_cast<std::uint64_t>(kI64Max) / kNanosPerMilli) return nanoseconds::max();
    return nanoseconds(static_cast<std::int64_t>(ms * kNanosPerMilli));
}

std::uint64_t whole_millis(nanoseconds d) noexcept {
    return d.count() <= 0 ? 0 : static_cast<std::uint64_t>(d.count()) / kNanosPerMilli;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Decimal seconds ("0.5", "2", "1e-3", "+.5") to nanoseconds, rounded to the
// nearest nanosecond (ties away from zero), computed on the digits themselves
// so that no float conversion can overflow. Values beyond what a duration holds
// saturate. None for negative values, infinities, not-a-number and any text
// that is not such a number.
std::optional<nanoseconds> seconds_text_to_nanos(std::string_view t) {
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    const std::string_view rest = t.substr(i);
    if (ascii_iequals(rest, "inf") || ascii_iequals(rest, "infinity") || ascii_iequals(rest, "nan")) {
        return std::nullopt;
    }
    std::string digits;  // integer and fraction digits, leading zeros dropped
    std::int64_t frac_len = 0;
    std::size_t seen = 0;
    for (; i < t.size() && is_ascii_digit(t[i]); ++i, ++seen) {
        if (!digits.empty() || t[i] != '0') digits += t[i];
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        for (; i < t.size() && is_ascii_digit(t[i]); ++i, ++seen) {
            if (!digits.empty() || t[i] != '0') digits += t[i];
            ++frac_len;
        }
    }
    if (seen == 0) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            exp_negative = t[i] == '-';
            ++i;
        }
        std::size_t exp_digits = 0;
        for (; i < t.size() && is_ascii_digit(t[i]); ++i, ++exp_digits) {
            // Capped far beyond any meaningful value, so that it cannot overflow.
            if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (t[i] - '0');
        }
        if (exp_digits == 0) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (i != t.size()) return std::nullopt;
    if (digits.empty()) return nanoseconds(0);  // zero of either sign
    if (negative) return std::nullopt;

    // value = digits * 10^(exponent - frac_len) seconds = digits * 10^k ns.
    const std::int64_t k = exponent - frac_len + 9;
    const auto n = static_cast<std::int64_t>(digits.size());
    auto parse_u64 = [](std::string_view d) {
        std::uint64_t v = 0;
        for (const char c : d) v = v * 10 + static_cast<std::uint64_t>(c - '0');
        return v;
    };
    std::uint64_t ns = 0;
    if (k >= 0) {
        if (n + k > 19) return nanoseconds::max();  // at least 10^19 ns
        ns = parse_u64(digits);
        for (std::int64_t j = 0; j < k; ++j) ns *= 10;
    } else {
        const std::int64_t keep = n + k;  // digits left of the nanosecond point
        if (keep < 0) return nanoseconds(0);  // below a tenth of a nanosecond
        if (keep > 19) return nanoseconds::max();
        ns = parse_u64(std::string_view(digits).substr(0, static_cast<std::size_t>(keep)));
        if (digits[static_cast<std::size_t>(keep)] >= '5') ++ns;
    }
    if (ns > static_cast<std::uint64_t>(kI64Max)) return nanoseconds::max();
    return nanoseconds(static_cast<std::int64_t>(ns));
}

bool is_retryable(ExchangeError::Kind kind) noexcept {
    return kind == ExchangeError::Kind::RateLimited || kind == ExchangeError::Kind::Timeout ||
           kind == ExchangeError::Kind::Network;
}

void log_budget_exhausted(std::uint32_t attempt) {
    log_event(kThrottleTarget, LogLevel::Debug, "retry budget exhausted; returning the outcome",
              {LogField{"attempt", std::uint64_t{attempt}}});
}

}  // namespace

void default_sleep(std::chrono::nanoseconds duration) {
    // In slices, so that no platform's sleep has to add a huge duration to its
    // clock and overflow.
    constexpr nanoseconds kSlice = std::chrono::hours(1);
    while (duration > nanoseconds::zero()) {
        const nanoseconds step = std::min(duration, kSlice);
        std::this_thread::sleep_for(step);
        duration -= step;
    }
}

double default_jitter() noexcept {
    const auto since_epoch =
        std::chrono::duration_cast<nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    if (since_epoch.count() < 0) return 0.0;
    const std::int64_t sub_milli = since_epoch.count() % 1'000'000'000 % 1'000'000;
    return static_cast<double>(sub_milli) / 1e6;
}

std::optional<std::chrono::nanoseconds> parse_retry_after(const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        if (name.size() == 11 && ascii_iequals(name, "retry-after")) {
            // Only the first such header counts, readable or not.
            return seconds_text_to_nanos(trim_white_space(value));
        }
    }
    return std::nullopt;
}

std::optional<std::chrono::nanoseconds> parse_retry_after(const HttpResponse& response) {
    return parse_retry_after(response.headers);
}

ThrottledTransport::ThrottledTransport(std::unique_ptr<HttpTransport> inner, RetryPolicy policy)
    : ThrottledTransport(std::move(inner), policy, SleepFn{}, JitterFn{}) {}

ThrottledTransport::ThrottledTransport(std::unique_ptr<HttpTransport> inner, RetryPolicy policy,
                                       SleepFn sleep, JitterFn jitter)
    : sleep_(sleep ? std::move(sleep) : SleepFn(&default_sleep)),
      jitter_(jitter ? std::move(jitter) : JitterFn(&default_jitter)),
      policy_(policy),
      inner_(std::move(inner)) {}

ThrottledTransport::~ThrottledTransport() {
    // The inner transport first: it may run a thread that has to be joined
    // before anything else of the throttle goes away.
    inner_.reset();
}

std::uint64_t ThrottledTransport::backoff_delay_ms(const RetryPolicy& policy, std::uint32_t attempt,
                                                   double jitter) noexcept {
    double j = jitter;
    if (j < 0.0) j = 0.0;
    if (j > 1.0) j = 1.0;  // not-a-number passes through and yields 0 below
    const std::uint64_t growth = attempt >= 64 ? kU64Max : (std::uint64_t{1} << attempt);
    const std::uint64_t ceiling = (policy.base_delay_ms != 0 && growth > kU64Max / policy.base_delay_ms)
                                      ? kU64Max
                                      : growth * policy.base_delay_ms;
    const std::uint64_t raw = std::min(ceiling, policy.max_delay_ms);
    const double scaled = static_cast<double>(raw) * j;
    if (!(scaled > 0.0)) return 0;                          // zero, negative or not-a-number
    if (scaled >= 18446744073709551616.0) return kU64Max;   // 2^64: beyond the range
    return static_cast<std::uint64_t>(scaled);
}

Result<HttpResponse> ThrottledTransport::execute(const HttpRequest& request) {
    if (!inner_) return ExchangeError::not_connected();
    std::uint32_t attempt = 0;
    for (;;) {
        Result<HttpResponse> outcome = inner_->execute(request);
        nanoseconds delay{0};
        std::uint64_t delay_ms = 0;
        bool venue_advised = false;
        if (!outcome) {
            if (!is_retryable(outcome.error().kind())) return outcome;
            if (request.method != HttpMethod::Get) {
                log_event(kThrottleTarget, LogLevel::Warn,
                          "not repeating a request the venue may have executed; reconcile the order state",
                          {LogField{"method", std::string(method_variant_name(request.method))}});
                return outcome;
            }
            if (attempt >= policy_.max_retries) {
                log_budget_exhausted(attempt);
                return outcome;
            }
            delay_ms = backoff_delay_ms(policy_, attempt, jitter_());
            delay = millis_to_nanos(delay_ms);
        } else {
            const std::uint16_t status = outcome->status;
            if (status != 429 && status != 418) return outcome;
            const nanoseconds advised = parse_retry_after(outcome->headers).value_or(std::chrono::seconds(1));
            log_event(kThrottleTarget, LogLevel::Debug, "venue rate-limited; cooling off",
                      {LogField{"wait_ms", whole_millis(advised)}});
            if (attempt >= policy_.max_retries) {
                log_budget_exhausted(attempt);
                return outcome;
            }
            // A wait beyond the policy's largest delay (a 418 ban can last
            // days) is not slept: the caller holds the interpreter lock, so
            // the reply goes back at once and the connector reports it as
            // rate-limited with the venue's delay.
            if (advised > millis_to_nanos(policy_.max_delay_ms)) return outcome;
            delay = advised;
            delay_ms = whole_millis(advised);
            venue_advised = true;
        }
        log_event(kThrottleTarget, LogLevel::Debug, "retrying after delay",
                  {LogField{"attempt", std::uint64_t{attempt}}, LogField{"delay_ms", delay_ms},
                   LogField{"venue_advised", venue_advised}});
        sleep_(delay);
        ++attempt;
    }
}

}  // namespace olvane
