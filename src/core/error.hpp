// The one error type of the core, the transports and every venue connector.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace olvane {

class ExchangeError {
public:
    // Variant order is fixed; callers and tests rely on it.
    enum class Kind : std::uint8_t {
        UnsupportedExchange = 0,
        InvalidSymbol = 1,
        InvalidCredentials = 2,
        InvalidOrder = 3,
        FilterViolation = 4,
        AuthenticationFailed = 5,
        InsufficientBalance = 6,
        RateLimited = 7,
        OrderRejected = 8,
        Venue = 9,
        NotFound = 10,
        Timeout = 11,
        NotConnected = 12,
        Network = 13,
        Deserialization = 14,
    };

    static ExchangeError unsupported_exchange(std::string text);
    static ExchangeError invalid_symbol(std::string text);
    // Fixed sentences only: these kinds never carry run-time text.
    static ExchangeError invalid_credentials(const char* fixed_text);
    static ExchangeError invalid_order(const char* fixed_text);
    // An order refused before sending for a reason that names the order's own
    // values, or a venue's refusal read as one.
    static ExchangeError invalid_order(std::string text);
    static ExchangeError filter_violation(std::string text);
    static ExchangeError authentication_failed(std::string text);
    static ExchangeError insufficient_balance();
    static ExchangeError rate_limited(std::optional<std::chrono::nanoseconds> retry_after);
    static ExchangeError order_rejected(std::string code, std::string message);
    static ExchangeError venue(std::string code, std::string message);
    static ExchangeError not_found(std::string text);
    static ExchangeError timeout();
    static ExchangeError not_connected();
    static ExchangeError network(std::string text);
    static ExchangeError deserialization(std::string text);
    // ExchangeError::Venue with code "unsupported".
    static ExchangeError unsupported(std::string message);

    Kind kind() const noexcept { return kind_; }
    // Payload text of the single-text kinds (empty for the others).
    const std::string& text() const noexcept { return text_; }
    // Code and message of OrderRejected and Venue. Another kind read from a
    // venue's code keeps that code here; its display text does not show it.
    const std::string& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return text_; }
    std::optional<std::chrono::nanoseconds> retry_after() const noexcept { return retry_after_; }

    // The same error with its text and code replaced: for the step that takes
    // secrets out of an error and cuts what a venue said to an excerpt.
    ExchangeError with_texts(std::string text, std::string code) const;

    bool is_unsupported() const noexcept { return kind_ == Kind::Venue && code_ == "unsupported"; }

    // A request other than GET that may have reached the venue with no verdict
    // back (the connection ended or the time-out passed after it was
    // written): it may have taken effect. The kind and its text stay as they
    // are; the display text adds `consequence` (what may have taken effect
    // and how to find it), or a general sentence when it is empty.
    ExchangeError with_unknown_outcome(std::string consequence = {}) const;
    bool outcome_unknown() const noexcept { return outcome_unknown_; }
    const std::string& consequence() const noexcept { return consequence_; }

    // The display text users read (the ValueError message in Python); the
    // text and code appear as excerpts (core/text.hpp).
    std::string to_string() const;

    friend bool operator==(const ExchangeError&, const ExchangeError&) = default;

private:
    explicit ExchangeError(Kind k) : kind_(k) {}
    // The display text without the unknown-outcome sentence.
    std::string kind_text() const;

    Kind kind_;
    std::string text_;
    std::string code_;
    std::optional<std::chrono::nanoseconds> retry_after_;
    bool outcome_unknown_ = false;
    std::string consequence_;
};

// What an error whose outcome is unknown says when no one named the consequence.
inline constexpr std::string_view kUnknownOutcome = "the request may have reached the venue and taken effect";

// Name of the kind, as in the enum ("RateLimited"); for diagnostics and logs.
std::string_view kind_name(ExchangeError::Kind k) noexcept;

}  // namespace olvane
