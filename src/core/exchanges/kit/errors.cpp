/*
 * Turns a venue's refusals, failed decodes and secret-quoting errors into ExchangeError values.
 * Exact-code tables go through map_venue_error, where the first matching row picks the kind;
 * venue_error and not_found_error narrow its answer. map_reply_error tests status and text
 * fragments instead, then hands its chosen outcome to the same switch as a one-row table. The
 * remaining functions rework an error already made or judge a reply by its status alone. No state
 * is kept between calls.
 */
#include "core/exchanges/kit/errors.hpp"

#include <string>

#include "core/text.hpp"
#include "core/throttle.hpp"

namespace olvane::kit {

namespace {

constexpr std::size_t kSnippetChars = 200;

// The first 200 characters of `body`, "..." appended when it is longer.
std::string body_snippet(std::string_view body) {
    const std::size_t end = utf8_prefix_bytes(body, kSnippetChars);
    if (end >= body.size()) return std::string(body);
    std::string out(body.substr(0, end));
    out += "...";
    return out;
}

// Both tests must hold: the code exactly, `contains` as a substring. A row with neither matches
// everything, which map_reply_error relies on for its one-row table.
bool matches(const ErrorRule& rule, std::string_view code, std::string_view message) {
    if (!rule.code.empty() && rule.code != code) return false;
    if (rule.contains.empty()) return true;
    if (!rule.ignore_case) return message.find(rule.contains) != std::string_view::npos;
    return ascii_lower(message).find(ascii_lower(rule.contains)) != std::string::npos;
}

}  // namespace

std::optional<ExchangeError> map_venue_error(std::span<const ErrorRule> table, std::string_view code,
                                             std::string_view message, const HttpResponse* response) {
    // A kind that shows the venue's words keeps its code too, unshown, so
    // that a batch answer can name it (kit::batch_cancel_outcome).
    const auto with_code = [&](ExchangeError e) { return e.with_texts(std::string(message), std::string(code)); };
    for (const ErrorRule& rule : table) {
        if (!matches(rule, code, message)) continue;
        switch (rule.outcome) {
            case Outcome::Success: return std::nullopt;
            case Outcome::AuthenticationFailed: return with_code(ExchangeError::authentication_failed({}));
            // This kind and RateLimited drop the venue's code and message; the other error kinds
            // here keep both.
            case Outcome::InsufficientBalance: return ExchangeError::insufficient_balance();
            case Outcome::RateLimited:
                return ExchangeError::rate_limited(response != nullptr ? parse_retry_after(*response) : std::nullopt);
            case Outcome::InvalidSymbol: return with_code(ExchangeError::invalid_symbol({}));
            case Outcome::InvalidOrder: return with_code(ExchangeError::invalid_order(std::string()));
            case Outcome::FilterViolation: return with_code(ExchangeError::filter_violation({}));
            case Outcome::NotFound: return with_code(ExchangeError::not_found({}));
            case Outcome::OrderRejected: return ExchangeError::order_rejected(std::string(code), std::string(message));
            case Outcome::Venue: break;
        }
        // The Venue case's break leaves only the switch; this one ends the search, so a Venue row
        // shields its code from broader rows below it.
        break;
    }
    return ExchangeError::venue(std::string(code), std::string(message));
}

ExchangeError venue_error(std::span<const ErrorRule> table, std::string_view code, std::string_view message,
                          const HttpResponse* response) {
    // A Success row yields no error, yet this function must return one, so the fallback reports
    // the code and message as Venue.
    std::optional<ExchangeError> e = map_venue_error(table, code, message, response);
    if (e) return std::move(*e);
    return ExchangeError::venue(std::string(code), std::string(message));
}

std::optional<ExchangeError> not_found_error(std::span<const ErrorRule> table, std::string_view code,
                                             std::string_view message) {
    std::optional<ExchangeError> e = map_venue_error(table, code, message);
    if (!e || e->kind() != ExchangeError::Kind::NotFound) return std::nullopt;
    return e;
}

ExchangeError map_reply_error(std::span<const ReplyRule> rules, const HttpResponse& response, std::string_view code,
                              std::string_view text, std::string_view message) {
    // Only the resulting error sees this substitute. The `code_has` tests below use the original
    // `code`, so an empty code with status 503 is reported as "503" but never matches a row
    // looking for "503".
    const std::string fallback_code = code.empty() ? std::to_string(response.status) : std::string(code);
    for (const ReplyRule& rule : rules) {
        const bool has_status = rule.status != 0, has_code = !rule.code_has.empty(), has_text = !rule.text_has.empty();
        const bool status_holds = has_status && response.status == rule.status;
        const bool code_holds = has_code && code.find(rule.code_has) != std::string_view::npos;
        const bool text_holds = has_text && text.find(rule.text_has) != std::string_view::npos;
        // With status 400 and `text_has` "margin", a 400 reply lacking that word holds by default
        // but not under `all`. A row that gives no test never holds, even with `all`.
        const bool holds = rule.all ? (has_status || has_code || has_text) && (!has_status || status_holds) &&
                                          (!has_code || code_holds) && (!has_text || text_holds)
                                    : status_holds || code_holds || text_holds;
        if (!holds) continue;
        // Ends the search rather than skipping the row, so later rows cannot claim the reply.
        if (rule.outcome == Outcome::Success || rule.outcome == Outcome::Venue) break;
        const ErrorRule row{{}, rule.outcome};
        return venue_error(std::span<const ErrorRule>(&row, 1), fallback_code, message, &response);
    }
    return ExchangeError::venue(fallback_code, std::string(message));
}

ExchangeError map_http_failure(const HttpResponse& response, ExchangeError error) {
    if (error.kind() != ExchangeError::Kind::Deserialization) return error;
    // A 502 carrying an HTML page, for example, becomes Venue with code "502" and the page as its
    // message.
    if (!is_2xx(response)) {
        // The venue's own error body says more than the decoder's complaint.
        return ExchangeError::venue(std::to_string(response.status), response.body);
    }
    std::string text = error.text();
    text += " (body: ";
    text += body_snippet(response.body);
    text += ')';
    return ExchangeError::deserialization(std::move(text));
}

ExchangeError withhold_secret(ExchangeError e, std::string_view secret, std::string_view what,
                              std::string_view secret_name) {
    const auto mentions = [&](const std::string& text) {
        // Searching for an empty string succeeds in any text, so without this guard an empty
        // secret would withhold every error.
        return !secret.empty() && text.find(secret) != std::string::npos;
    };
    if (!mentions(e.text()) && !mentions(e.code())) return e;
    std::string text(what);
    text += " failed (";
    text += kind_name(e.kind());
    text += "; details withheld because they quote the ";
    text += secret_name;
    text += ')';
    // These two kinds come back as Venue, keeping the code unless it quotes the secret itself.
    // Every other kind becomes Network, its original kind surviving only as a word in the text.
    if (e.kind() == ExchangeError::Kind::Venue || e.kind() == ExchangeError::Kind::OrderRejected)
        return ExchangeError::venue(mentions(e.code()) ? std::string() : e.code(), std::move(text));
    return ExchangeError::network(std::move(text));
}

ExchangeError without_last_token(ExchangeError e) {
    const std::string& text = e.text();
    // Everything from the marker on is dropped, including a body excerpt that map_http_failure had
    // already appended.
    const auto cut = text.find("; last read");
    if (e.kind() != ExchangeError::Kind::Deserialization || cut == std::string::npos) return e;
    return ExchangeError::deserialization(text.substr(0, cut));
}

std::optional<ExchangeError> rate_limit_of(const HttpResponse& response) {
    if (response.status != 429 && response.status != 418) return std::nullopt;
    return ExchangeError::rate_limited(parse_retry_after(response));
}

}  // namespace olvane::kit
