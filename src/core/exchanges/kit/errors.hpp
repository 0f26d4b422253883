// A venue's error table as data: rules that map the venue's code and message
// onto an error kind, and the mapping of a reply whose body did not decode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/transport.hpp"

namespace olvane::kit {

enum class Outcome : std::uint8_t {
    Success,              // the venue's way of saying there was nothing to do
    AuthenticationFailed, // message
    InsufficientBalance,
    RateLimited,          // delay from the reply's Retry-After
    InvalidSymbol,        // message
    InvalidOrder,         // message
    FilterViolation,      // message
    NotFound,             // message
    OrderRejected,        // code and message
    Venue,                // code and message
};

// One row of a venue's table: the first row whose tests all hold decides.
// An empty `code` matches any code; an empty `contains` any message.
struct ErrorRule {
    std::string_view code;
    Outcome outcome;
    std::string_view contains = {};
    bool ignore_case = false;  // of the `contains` test
};

// The error the table gives for (code, message); none for a Success row.
// A kind that carries the message (NotFound, InvalidOrder, ...) carries the
// code as well, which its display text does not show.
// Without a matching row: Venue (code, message). `response` supplies the
// Retry-After delay of a RateLimited row.
std::optional<ExchangeError> map_venue_error(std::span<const ErrorRule> table, std::string_view code,
                                             std::string_view message, const HttpResponse* response = nullptr);
// As above for a code that cannot be Success in the table.
ExchangeError venue_error(std::span<const ErrorRule> table, std::string_view code, std::string_view message,
                          const HttpResponse* response = nullptr);
// The table's NotFound for (code, message), carrying both as the reply check
// gives it, so that a refusal read outside that check (an order session's
// answer, a batch leg) keeps the venue's code; none when the table reads it
// as anything else.
std::optional<ExchangeError> not_found_error(std::span<const ErrorRule> table, std::string_view code,
                                             std::string_view message);

// A row of a venue whose error replies are read by pieces of text rather than
// by exact codes: it holds when any test it gives holds (the HTTP status, a
// piece of the venue's error code, a piece of its text); with `all`, only
// when every test it gives holds. A test left empty (status 0) is not given.
// Tests are case-sensitive.
struct ReplyRule {
    Outcome outcome;
    std::uint16_t status = 0;
    std::string_view code_has = {};
    std::string_view text_has = {};
    bool all = false;
};

// The error of the first row that holds for `response`'s status, `code` and
// `text`, carrying `message` (and `code`, for the kinds that carry one); a
// Success row, or no row, gives Venue with `code` (the status in decimal when
// `code` is empty) and `message`.
ExchangeError map_reply_error(std::span<const ReplyRule> rules, const HttpResponse& response, std::string_view code,
                              std::string_view text, std::string_view message);

// For a reply whose body failed to decode (`error` is that failure): a
// non-Deserialization error passes unchanged; a non-2xx status becomes Venue
// with the status as code and the whole body as message (cut to an excerpt,
// after its secrets, when the error is finished: kit/withheld.hpp); a 2xx keeps the
// Deserialization error and appends " (body: <at most 200 characters>)".
ExchangeError map_http_failure(const HttpResponse& response, ExchangeError error);

// The same over a decode outcome: a decoded value passes through.
template <class T>
Result<T> map_http_failure(Result<T> outcome, const HttpResponse& response) {
    if (outcome) return outcome;
    return map_http_failure(response, std::move(outcome).error());
}

inline bool is_2xx(const HttpResponse& r) noexcept { return r.status >= 200 && r.status <= 299; }

// An error whose text or code would show `secret` (a proxy's error page that
// echoes a URL, a transport text quoting it) is replaced by one that says what
// failed without it: "<what> failed (<kind>; details withheld because they
// quote the <secret_name>)". Others pass unchanged.
ExchangeError withhold_secret(ExchangeError error, std::string_view secret, std::string_view what,
                              std::string_view secret_name);
// The JSON reader's text ends with the token it last read, which in a reply
// that carries a secret may be the secret itself; the position and the reason
// stay.
ExchangeError without_last_token(ExchangeError error);

// A 429, or the 418 of an address banned for its request rate, is RateLimited
// whatever its body holds, with the reply's Retry-After; none for any other
// status.
std::optional<ExchangeError> rate_limit_of(const HttpResponse& response);

}  // namespace olvane::kit
