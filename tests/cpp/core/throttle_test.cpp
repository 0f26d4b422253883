/*
 * Runs a retrying HTTP transport over a scripted inner one, so the requests, waits and log events
 * of a call can be checked without a network or real delays. A test queues the outcomes, calls
 * execute on the throttle, then compares what was sent, what was slept and what was logged.
 * Outcomes have to be queued before the call, since an empty queue answers with a network error,
 * which the throttle retries for a GET. Other tests call the backoff formula, the header parser
 * and the default jitter and sleep directly.
 */
#include "core/throttle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.hpp"

namespace olvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing::LogCapture;
using testing::bool_field;
using testing::text_field;
using testing::u64_field;

// What the scripted transport saw and still has to answer; shared with the
// test so that it stays readable after the throttle took the transport over.
struct Script {
    // Taken from the front, one for each send, so the push order is the order of the answers.
    std::deque<Result<HttpResponse>> outcomes;
    // Holds a copy of each request in send order; its size is the number of sends, retries
    // included.
    std::vector<HttpRequest> sent;
    // Set when the transport is destroyed, which lets a test check the order of destruction.
    bool released = false;
};

class ScriptedTransport final : public HttpTransport {
public:
    explicit ScriptedTransport(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    ~ScriptedTransport() override { script_->released = true; }
    // The request is recorded before the queue is looked at, so a send beyond the script still
    // shows in the count. An exhausted script gives an error because front() on an empty deque is
    // undefined.
    Result<HttpResponse> execute(const HttpRequest& request) override {
        script_->sent.push_back(request);
        if (script_->outcomes.empty()) return ExchangeError::network("script exhausted");
        // Moved out first, because pop_front destroys the element.
        Result<HttpResponse> next = std::move(script_->outcomes.front());
        script_->outcomes.pop_front();
        return next;
    }

private:
    std::shared_ptr<Script> script_;
};

HttpResponse reply(std::uint16_t status, HeaderList headers = {}, std::string body = {}) {
    return HttpResponse{status, std::move(headers), std::move(body)};
}

HttpRequest request(HttpMethod method) {
    HttpRequest r;
    r.url = "https://127.0.0.1/api/v3/order?symbol=BTCUSDT";
    r.method = method;
    r.headers = {{"X-MBX-APIKEY", "key"}};
    // A body on the other methods lets a test check that a repeated request still carries it.
    if (method != HttpMethod::Get) r.body = "a=1";
    return r;
}

// A throttle over a script, with recorded sleeps and a fixed jitter.
struct Harness {
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<std::vector<nanoseconds>> sleeps = std::make_shared<std::vector<nanoseconds>>();
    std::unique_ptr<ThrottledTransport> throttle;

    // The default policy behaves as a 250 ms first ceiling, an 8000 ms cap and 3 retries. A
    // backoff is the ceiling times the jitter, so the default jitter of 0.5 halves it.
    explicit Harness(double jitter = 0.5, RetryPolicy policy = {}) {
        // The callback shares ownership of the vector instead of capturing the harness, so it
        // stays valid for as long as the throttle keeps the function.
        auto recorded = sleeps;
        throttle = std::make_unique<ThrottledTransport>(
            std::make_unique<ScriptedTransport>(script), policy,
            [recorded](nanoseconds d) { recorded->push_back(d); }, [jitter] { return jitter; });
    }
    void push(Result<HttpResponse> outcome) { script->outcomes.push_back(std::move(outcome)); }
};

TEST(Throttle, TimedOutGetIsRetriedWithJitteredBackoffUntilTheBudgetEnds) {
    LogCapture log(kThrottleTarget);
    Harness h(0.5);
    // One first send plus three retries uses up all four outcomes. A fifth send would return the
    // "script exhausted" network error and fail the comparison with timeout below.
    for (int i = 0; i < 4; ++i) h.push(ExchangeError::timeout());

    const auto outcome = h.throttle->execute(request(HttpMethod::Get));

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), ExchangeError::timeout());
    EXPECT_EQ(h.script->sent.size(), 4u);
    // The ceilings 250, 500 and 1000 ms are each multiplied by the jitter 0.5. Nothing is slept
    // after the last failure.
    EXPECT_EQ(*h.sleeps, (std::vector<nanoseconds>{125ms, 250ms, 500ms}));
    ASSERT_EQ(log.events().size(), 4u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        const LogEvent& e = log.events()[i];
        EXPECT_EQ(e.level, LogLevel::Debug);
        EXPECT_EQ(e.message, "retrying after delay");
        // The shift doubles the expected delay: 125, 250, 500 for attempts 0, 1 and 2.
        EXPECT_EQ(e.fields, (std::vector<LogField>{u64_field("attempt", i), u64_field("delay_ms", 125u << i),
                                                   bool_field("venue_advised", false)}));
    }
    // Attempts count from zero, so the fourth send, which has no retry left, reports attempt 3.
    EXPECT_EQ(log.events()[3].message, "retry budget exhausted; returning the outcome");
    EXPECT_EQ(log.events()[3].fields, (std::vector<LogField>{u64_field("attempt", 3)}));
}

// After such a failure it is unknown whether the order was executed, so sending it again could
// place it twice. The caller gets the error unchanged, with a warning instead of a retry.
TEST(Throttle, RetryableFailureOfANonGetIsNeverRepeated) {
    const std::pair<HttpMethod, const char*> methods[] = {
        {HttpMethod::Post, "Post"}, {HttpMethod::Put, "Put"}, {HttpMethod::Patch, "Patch"}, {HttpMethod::Delete, "Delete"}};
    // The rate limit here is an error value, not a 429 reply. It is not repeated either, even
    // though it carries a wait of its own.
    const ExchangeError failures[] = {ExchangeError::network("connection reset"), ExchangeError::timeout(),
                                      ExchangeError::rate_limited(2s)};
    for (const auto& [method, name] : methods) {
        for (const ExchangeError& failure : failures) {
            SCOPED_TRACE(std::string(name) + " " + failure.to_string());
            LogCapture log(kThrottleTarget);
            Harness h;
            h.push(failure);
            const auto outcome = h.throttle->execute(request(method));
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error(), failure);
            EXPECT_EQ(h.script->sent.size(), 1u);
            EXPECT_TRUE(h.sleeps->empty());
            ASSERT_EQ(log.events().size(), 1u);
            EXPECT_EQ(log.events()[0].level, LogLevel::Warn);
            EXPECT_EQ(log.events()[0].message,
                      "not repeating a request the venue may have executed; reconcile the order state");
            EXPECT_EQ(log.events()[0].fields, (std::vector<LogField>{text_field("method", name)}));
        }
    }
}

TEST(Throttle, RateLimitedReplyIsSentAgainWhateverTheMethod) {
    LogCapture log(kThrottleTarget);
    Harness h;
    // Three refusals use the whole retry budget, so the 200 is reached on the fourth and last
    // permitted send. A POST may be repeated here because a 429 reply says the request was turned
    // down.
    for (int i = 0; i < 3; ++i) h.push(reply(429));
    h.push(reply(200, {}, "{\"orderId\":1}"));
    const HttpRequest post = request(HttpMethod::Post);

    const auto outcome = h.throttle->execute(post);

    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->status, 200);
    EXPECT_EQ(outcome->body, "{\"orderId\":1}");
    ASSERT_EQ(h.script->sent.size(), 4u);
    // Each repetition has to match the original in URL, headers and body.
    for (const HttpRequest& sent : h.script->sent) {
        EXPECT_EQ(sent.url, post.url);
        EXPECT_EQ(sent.headers, post.headers);
        EXPECT_EQ(sent.body, post.body);
    }
    // Without a retry-after header the wait is a flat second: it neither doubles nor takes the
    // jitter, which would have made it 500 ms.
    EXPECT_EQ(*h.sleeps, (std::vector<nanoseconds>{1s, 1s, 1s}));
    ASSERT_EQ(log.events().size(), 6u);
    // Each retry logs a pair, first the cooling-off and then the delay, so pair i sits at indices
    // 2i and 2i + 1; for i = 1 these are 2 and 3.
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.events()[2 * i].message, "venue rate-limited; cooling off");
        EXPECT_EQ(log.events()[2 * i].fields, (std::vector<LogField>{u64_field("wait_ms", 1000)}));
        EXPECT_EQ(log.events()[2 * i + 1].fields,
                  (std::vector<LogField>{u64_field("attempt", i), u64_field("delay_ms", 1000),
                                         bool_field("venue_advised", true)}));
    }
}

// When the budget ends on a rate-limited reply, the caller gets the real status and body as a
// successful result, not an error made from them. Status 418 follows the same path as 429.
TEST(Throttle, LastRateLimitedReplyIsReturnedAsAResponse) {
    for (const std::uint16_t status : {std::uint16_t{429}, std::uint16_t{418}}) {
        SCOPED_TRACE(status);
        LogCapture log(kThrottleTarget);
        Harness h;
        for (int i = 0; i < 4; ++i) h.push(reply(status, {{"retry-after", "0.25"}}, "slow down"));
        const auto outcome = h.throttle->execute(request(HttpMethod::Get));
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome->status, status);
        EXPECT_EQ(outcome->body, "slow down");
        EXPECT_EQ(h.script->sent.size(), 4u);
        // The advised 0.25 s is used as it is for each wait, with no doubling and no jitter.
        EXPECT_EQ(*h.sleeps, (std::vector<nanoseconds>{250ms, 250ms, 250ms}));
        ASSERT_FALSE(log.events().empty());
        EXPECT_EQ(log.events().back().message, "retry budget exhausted; returning the outcome");
        EXPECT_EQ(log.events().back().fields, (std::vector<LogField>{u64_field("attempt", 3)}));
    }
}

// A readable, non-negative value sets the wait; a missing, negative or unreadable one falls back
// to one second. Zero is a valid value and not a missing one, so it gives a sleep of 0 ns instead
// of the fallback.
TEST(Throttle, RetryAfterOfTheReplyDecidesTheWait) {
    const std::pair<HeaderList, nanoseconds> cases[] = {
        {{{"retry-after", "0.5"}}, 500ms},
        {{{"Retry-After", " 2 "}}, 2s},
        {{{"retry-after", "0"}}, 0ns},
        {{{"retry-after", "1e-10"}}, 0ns},
        {{{"retry-after", "-1"}}, 1s},
        {{{"retry-after", "soon"}}, 1s},
        {{{"retry-after", "inf"}}, 1s},
        {{{"retry-after", "NaN"}}, 1s},
        {{{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 1s},
        {{{"retry-after", "x"}, {"Retry-After", "3"}}, 1s},  // the first header decides
        {{}, 1s},
    };
    for (const auto& [headers, wait] : cases) {
        // The case without headers has no first element to print.
        SCOPED_TRACE(headers.empty() ? "(none)" : headers[0].second);
        Harness h;
        h.push(reply(429, headers));
        h.push(reply(200));
        ASSERT_TRUE(h.throttle->execute(request(HttpMethod::Get)).ok());
        // The sleep function is called even for a zero wait, so the list holds one entry in every
        // case.
        EXPECT_EQ(*h.sleeps, (std::vector<nanoseconds>{wait}));
    }
}

// A 418 ban can last hours; sleeping it out would hold the caller (and the
// Python interpreter lock) that long. Such a reply comes back at once.
TEST(Throttle, VenueWaitLongerThanTheLargestDelayIsNotSlept) {
    // The limit is the policy's largest delay, 8000 ms, so 8.001 s is already too long. Values too
    // big for a duration are clamped to the nanosecond maximum, which the log shows in
    // milliseconds as 9223372036854.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"3600", 3'600'000},
        {"8.001", 8001},
        {"1e30", static_cast<std::uint64_t>(nanoseconds::max().count()) / 1'000'000},  // beyond a duration
        {"18446744073709551616", static_cast<std::uint64_t>(nanoseconds::max().count()) / 1'000'000},
    };
    for (const auto& [value, wait_ms] : cases) {
        for (const std::uint16_t status : {std::uint16_t{429}, std::uint16_t{418}}) {
            SCOPED_TRACE(std::string(value) + " " + std::to_string(status));
            LogCapture log(kThrottleTarget);
            Harness h;
            h.push(reply(status, {{"retry-after", value}}, "banned"));
            // A retry would pick up this 200, so getting the banned status back shows that none
            // took place.
            h.push(reply(200));
            const auto outcome = h.throttle->execute(request(HttpMethod::Post));
            ASSERT_TRUE(outcome.ok());
            EXPECT_EQ(outcome->status, status);
            EXPECT_EQ(h.script->sent.size(), 1u);
            EXPECT_TRUE(h.sleeps->empty());
            // The call ends with the cooling-off event alone; the budget was not used up, so no
            // exhaustion is logged.
            ASSERT_EQ(log.events().size(), 1u);
            EXPECT_EQ(log.events()[0].message, "venue rate-limited; cooling off");
            EXPECT_EQ(log.events()[0].fields, (std::vector<LogField>{u64_field("wait_ms", wait_ms)}));
        }
    }
    // Exactly the largest delay is still waited out.
    Harness h;
    // 8 s equals the 8000 ms limit, and the comparison lets the limit itself through.
    h.push(reply(429, {{"retry-after", "8"}}));
    h.push(reply(200));
    ASSERT_EQ(h.throttle->execute(request(HttpMethod::Get))->status, 200);
    EXPECT_EQ(*h.sleeps, (std::vector<nanoseconds>{8s}));
}

TEST(Throttle, OtherOutcomesEndTheCallAtOnceWithoutEvents) {
    // The 400 carries a retry-after header to show that the header counts only with a
    // rate-limiting status. The 503 shows that a server error is returned, not retried, even for a
    // GET.
    const Result<HttpResponse> outcomes[] = {
        reply(503, {}, "unavailable"), reply(200, {}, "{}"), reply(400, {{"retry-after", "1"}}),
        ExchangeError::deserialization("bad json"), ExchangeError::authentication_failed("bad key"),
        ExchangeError::not_connected()};
    for (const auto& scripted : outcomes) {
        LogCapture log(kThrottleTarget);
        Harness h;
        h.push(scripted);
        const auto outcome = h.throttle->execute(request(HttpMethod::Get));
        EXPECT_EQ(h.script->sent.size(), 1u);
        EXPECT_TRUE(h.sleeps->empty());
        EXPECT_TRUE(log.events().empty());
        // This has to stop the test on a mismatch, as the branches below read the value or the
        // error of both results.
        ASSERT_EQ(outcome.ok(), scripted.ok());
        if (outcome.ok()) {
            EXPECT_EQ(outcome->status, scripted->status);
        } else {
            EXPECT_EQ(outcome.error(), scripted.error());
        }
    }
}

TEST(Throttle, NetworkAndRateLimitErrorsOfAGetAreRetried) {
    // Jitter 1.0 makes each wait equal its full ceiling.
    Harness h(1.0);
    h.push(ExchangeError::network("reset"));
    // A rate-limit error without an advised wait uses the ordinary backoff, here 500 ms for
    // attempt 1, and not the flat second of a 429 reply.
    h.push(ExchangeError::rate_limited(std::nullopt));
    h.push(reply(200, {}, "ok"));
    const auto outcome = h.throttle->execute(request(HttpMethod::Get));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->body, "ok");
    EXPECT_EQ(*h.sleeps, (std::vector<nanoseconds>{250ms, 500ms}));
}

// The ceiling is the base times 2^attempt, limited by the cap, and is then scaled by a jitter
// clamped to [0, 1]; NaN counts as 0. With the standard policy, attempt 5 gives 250 * 32 = 8000
// and attempt 6 would give 16000 but is capped.
TEST(Throttle, BackoffClampsTheJitterAndCapsTheCeiling) {
    const RetryPolicy standard{};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        RetryPolicy policy;
        std::uint32_t attempt;
        double jitter;
        std::uint64_t delay_ms;
    };
    // Attempts 63, 64 and 1000 guard the power of two, since shifting a 64-bit value by 64 or more
    // is undefined. A zero base has to stay zero however large the attempt is.
    const Case cases[] = {
        {standard, 0, -3.0, 0},      {standard, 0, 7.0, 250},    {standard, 0, nan, 0},
        {standard, 2, 1.0, 1000},    {standard, 4, 1.0, 4000},   {standard, 5, 1.0, 8000},
        {standard, 6, 1.0, 8000},    {standard, 63, 1.0, 8000},  {standard, 64, 1.0, 8000},
        {standard, 1000, 0.5, 4000}, {standard, 2, 0.999, 999},  // truncated toward zero
        {RetryPolicy{kMax / 2, kMax, 3}, 2, 1.0, kMax},           // product saturates
        {RetryPolicy{kMax, kMax, 3}, 0, 1.0, kMax},               // 2^64 as a float saturates
        {RetryPolicy{0, 8000, 3}, 70, 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attempt " << c.attempt << " jitter " << c.jitter);
        EXPECT_EQ(ThrottledTransport::backoff_delay_ms(c.policy, c.attempt, c.jitter), c.delay_ms);
    }
    // Jitter outside [0, 1] through the whole call.
    for (const auto& [jitter, wait] : {std::pair{-3.0, 0ns}, std::pair{7.0, nanoseconds(250ms)}}) {
        Harness h(jitter);
        h.push(ExchangeError::timeout());
        h.push(reply(200));
        ASSERT_TRUE(h.throttle->execute(request(HttpMethod::Get)).ok());
        EXPECT_EQ(*h.sleeps, (std::vector<nanoseconds>{wait}));
    }
}

TEST(Throttle, HugeBackoffSaturatesTheSleepInsteadOfWrapping) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The cap is raised along with the base, otherwise the delay would be cut down before it could
    // overflow. That many milliseconds do not fit in signed 64-bit nanoseconds, so the sleep has
    // to stop at the maximum; a wrapped value could turn negative and skip the wait.
    Harness h(1.0, RetryPolicy{kMax, kMax, 1});
    h.push(ExchangeError::timeout());
    h.push(reply(200));
    ASSERT_TRUE(h.throttle->execute(request(HttpMethod::Get)).ok());
    EXPECT_EQ(*h.sleeps, (std::vector<nanoseconds>{nanoseconds::max()}));
}

TEST(Throttle, NoRetriesMeansOneSend) {
    LogCapture log(kThrottleTarget);
    // With zero retries the first failure already ends the budget, so exhaustion is logged with
    // attempt 0 and no delay comes before it.
    Harness h(0.5, RetryPolicy{250, 8000, 0});
    h.push(ExchangeError::timeout());
    const auto outcome = h.throttle->execute(request(HttpMethod::Get));
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(h.script->sent.size(), 1u);
    ASSERT_EQ(log.events().size(), 1u);
    EXPECT_EQ(log.events()[0].message, "retry budget exhausted; returning the outcome");
    EXPECT_EQ(log.events()[0].fields, (std::vector<LogField>{u64_field("attempt", 0)}));
}

TEST(Throttle, EachCallStartsAFreshBudget) {
    Harness h(0.0);
    // The first call uses up these four timeouts and fails. One send more and it would have
    // reached the 200 meant for the second call.
    for (int i = 0; i < 4; ++i) h.push(ExchangeError::timeout());
    h.push(reply(200));
    EXPECT_FALSE(h.throttle->execute(request(HttpMethod::Get)).ok());
    EXPECT_TRUE(h.throttle->execute(request(HttpMethod::Get)).ok());
    EXPECT_EQ(h.script->sent.size(), 5u);
}

// The inner transport has to go while the sleep and jitter functions still exist. Each function
// owns a witness that notes, on its own destruction, whether the transport was already released.
TEST(Throttle, ReleasesTheInnerTransportBeforeItsFunctions) {
    auto script = std::make_shared<Script>();
    auto order = std::make_shared<std::vector<std::string>>();
    struct Witness {
        std::shared_ptr<Script> script;
        std::shared_ptr<std::vector<std::string>> order;
        std::string name;
        // Runs when the last owner lets go, so copies of a lambda that share one witness still add
        // a single entry.
        ~Witness() { order->push_back(name + (script->released ? " after inner" : " before inner")); }
    };
    auto witness = [&](const char* name) {
        auto w = std::make_shared<Witness>();
        w->script = script;
        w->order = order;
        w->name = name;
        return w;
    };
    auto sleep_witness = witness("sleep");
    auto jitter_witness = witness("jitter");
    {
        // The witnesses are moved into the lambdas so that this function keeps no reference.
        // Otherwise they would outlive the block and the list would still be empty when it is
        // checked.
        ThrottledTransport throttle(std::make_unique<ScriptedTransport>(script), RetryPolicy{},
                                    [w = std::move(sleep_witness)](nanoseconds) {},
                                    [w = std::move(jitter_witness)] { return 0.0; });
        EXPECT_FALSE(script->released);
    }
    EXPECT_TRUE(script->released);
    ASSERT_EQ(order->size(), 2u);
    for (const std::string& entry : *order) EXPECT_NE(entry.find("after inner"), std::string::npos) << entry;
}

TEST(RetryAfter, ParsesDecimalSecondsOfTheFirstHeader) {
    const std::optional<nanoseconds> none;
    const nanoseconds max = nanoseconds::max();
    // The whole value has to be a plain decimal number once white space is trimmed, so units, hex,
    // dates and a bare exponent are refused. Negative zero is accepted, but -0.001 is refused
    // although it is tiny. The maximum is 9223372036.854775807 s, and anything above is clamped to
    // it. Exponents too long for an integer still have to give the maximum or zero. The no-break
    // space literal is split because the following digit 2 would otherwise join the hex escape.
    const std::pair<const char*, std::optional<nanoseconds>> cases[] = {
        {"0.5", 500ms},
        {" 2 ", 2s},
        {"\t2\r\n", 2s},
        {"\xc2\xa0" "2\xe3\x80\x80", 2s},  // U+00A0 and U+3000 are white space too
        {"0", 0ns},
        {"-0", 0ns},
        {"-0.0e5", 0ns},
        {"1e-10", 0ns},
        {"0.0000000005", 1ns},  // rounded to the nearest nanosecond
        {"0.0000000004", 0ns},
        {"1.5e3", 1500s},
        {"+1", 1s},
        {"5.", 5s},
        {".25", 250ms},
        {"120", 120s},
        {"9223372036.854775807", max},
        {"9223372036.854775808", max},
        {"99999999999999999999", max},
        {"1e30", max},
        {"1e999999999999999999999", max},
        {"1e-999999999999999999999", 0ns},
        {"-1", none},
        {"-0.001", none},
        {"inf", none},
        {"+Infinity", none},
        {"-inf", none},
        {"NaN", none},
        {"nan", none},
        {"", none},
        {"   ", none},
        {".", none},
        {"e5", none},
        {"1e", none},
        {"1e+", none},
        {"1,5", none},
        {"0x10", none},
        {"1 2", none},
        {"2s", none},
        {"Wed, 21 Oct 2015 07:28:00 GMT", none},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parse_retry_after(HeaderList{{"retry-after", value}}), expected);
    }
}

TEST(RetryAfter, HeaderNameIsMatchedIgnoringAsciiCaseAndOnlyTheFirstCounts) {
    EXPECT_EQ(parse_retry_after(HeaderList{{"RETRY-AFTER", "3"}}), nanoseconds(3s));
    EXPECT_EQ(parse_retry_after(HeaderList{{"content-type", "x"}, {"Retry-After", "3"}}), nanoseconds(3s));
    // An unreadable first header hides a good second one; the search does not go on.
    EXPECT_EQ(parse_retry_after(HeaderList{{"retry-after", "x"}, {"Retry-After", "3"}}), std::nullopt);
    // The name has to match in full: a trailing blank or a longer name ending in it does not
    // count.
    EXPECT_EQ(parse_retry_after(HeaderList{{"retry-after ", "3"}, {"x-retry-after", "3"}}), std::nullopt);
    EXPECT_EQ(parse_retry_after(HeaderList{}), std::nullopt);
    EXPECT_EQ(parse_retry_after(reply(429, {{"Retry-After", "0.5"}})), nanoseconds(500ms));
}

// Zero can occur but one cannot, so a default backoff stays below its full ceiling before
// truncation.
TEST(Throttle, DefaultJitterLiesInTheUnitInterval) {
    for (int i = 0; i < 100; ++i) {
        const double j = default_jitter();
        EXPECT_GE(j, 0.0);
        EXPECT_LT(j, 1.0);
    }
}

TEST(Throttle, DefaultSleepReturnsAtOnceForNonPositiveDurations) {
    const auto start = std::chrono::steady_clock::now();
    default_sleep(0ns);
    default_sleep(-5s);
    // The smallest duration has no positive counterpart in 64 bits, so negating it would overflow.
    default_sleep(nanoseconds::min());
    default_sleep(2ms);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The 2 ms call shows that positive durations really block. Only a lower bound is checked,
    // since a sleep may overrun on a busy machine.
    EXPECT_GE(elapsed, 2ms);
}

}  // namespace
}  // namespace olvane
