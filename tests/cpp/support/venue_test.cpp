/*
 * Takes recorded requests apart, gathers the secret texts they carry, and builds order requests
 * for venue client tests. Secrets come from two sides: the credentials a client was given, and the
 * signatures, keys or tokens found in a request's query, form body and headers. Both go through
 * one filter that drops short texts and labels the rest with their origin. The request side
 * appends to the caller's list, so several requests can be collected into one.
 */
#include "support/venue_test.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace olvane::testing {

std::string path_of(const HttpRequest& r) {
    const auto start = r.url.find('/', r.url.find("://") + 3);
    if (start == std::string::npos) return "/";
    const auto q = r.url.find('?');
    return r.url.substr(start, q == std::string::npos ? std::string::npos : q - start);
}

std::string query_of(const HttpRequest& r) {
    const auto q = r.url.find('?');
    return q == std::string::npos ? std::string() : r.url.substr(q + 1);
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A name under which a request carries a signature, a key or a token; not
// one that only says how it signs ("SignatureMethod", "KC-API-KEY-VERSION").
bool is_sensitive_name(std::string_view name) {
    // The excluding words are tested first and win over the others. Matching is by substring, so
    // "X-Api-Key" counts through "key", while "tokenType" does not count because of "type".
    const std::string n = ascii_lower(name);
    for (const char* how : {"method", "version", "type"})
        if (n.find(how) != std::string::npos) return false;
    for (const char* word : {"sign", "key", "token", "passphrase", "auth", "secret"})
        if (n.find(word) != std::string::npos) return true;
    return false;
}

// Callers need not test for empty values, as anything under 8 bytes is dropped here.
void add_sensitive(std::vector<SensitiveText>& out, std::string what, std::string_view text) {
    // Shorter texts match by chance.
    if (text.size() >= 8) out.push_back({std::move(what), std::string(text)});
}

}  // namespace

// Turns "%2F" into "/" and copies malformed or cut-off escapes such as "%zz" or a final "%2"
// unchanged. A "+" stays a plus sign and is not read as a space.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = high < 0 ? -1 : hex_value(text[i + 2]);
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. "a=1&b=x%3Dy&a=2" gives
// a = "2" and b = "x=y": a repeated name keeps its last value, and a name without "=" maps to an
// empty string.
std::map<std::string, std::string> decode_params(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const auto eq = pair.find('=');
        out[percent_decode(pair.substr(0, eq))] =
            eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return out;
}

// Returns the first match, ignoring case; a missing header and an empty one look the same to the
// caller.
std::string header_of(const HttpRequest& r, std::string_view name) {
    for (const auto& [n, v] : r.headers) {
        if (ascii_lower(n) == ascii_lower(name)) return v;
    }
    return {};
}

std::vector<SensitiveText> credential_texts(const Credentials& credentials) {
    std::vector<SensitiveText> out;
    add_sensitive(out, "api key", credentials.api_key.view());
    add_sensitive(out, "api secret", credentials.api_secret.view());
    if (credentials.passphrase) add_sensitive(out, "passphrase", credentials.passphrase->view());
    if (credentials.private_key) {
        std::string_view pem = credentials.private_key->view();
        add_sensitive(out, "private key", pem);
        // Each line of the key is listed as well as the whole, so that a text quoting only part of
        // the PEM can still be matched. The "-----" marker lines are skipped because they are not
        // secret.
        while (!pem.empty()) {
            const std::string_view line = pem.substr(0, pem.find('\n'));
            if (line.rfind("-----", 0) != 0) add_sensitive(out, "private key line", line);
            // The last line may have no newline, and remove_prefix must not go past the end.
            pem.remove_prefix(std::min(pem.size(), line.size() + 1));
        }
    }
    return out;
}

void add_param_secrets(std::vector<SensitiveText>& out, std::string_view form, std::string_view where) {
    while (!form.empty()) {
        const std::string_view pair = form.substr(0, form.find('&'));
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && is_sensitive_name(percent_decode(pair.substr(0, eq)))) {
            const std::string what = std::string(where) + " " + percent_decode(pair.substr(0, eq));
            // Both forms are kept because a text may quote either: "ab%2Fcdefgh" is listed as
            // written and as "ab/cdefgh". A value without escapes is listed twice.
            add_sensitive(out, what, pair.substr(eq + 1));
            add_sensitive(out, what, percent_decode(pair.substr(eq + 1)));
        }
        form.remove_prefix(std::min(form.size(), pair.size() + 1));
    }
}

void add_request_secrets(std::vector<SensitiveText>& out, const HttpRequest& request) {
    add_param_secrets(out, query_of(request), "query");
    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view();
    // A body opening with "{" or "[" is taken for JSON and not searched; any other is read as form
    // parameters.
    if (!body.empty() && body.front() != '{' && body.front() != '[') add_param_secrets(out, body, "form");
    for (const auto& [name, value] : request.headers) {
        if (!is_sensitive_name(name)) continue;
        add_sensitive(out, "header " + name, value);
        constexpr std::string_view kBearer = "Bearer ";
        // The token is also listed without its scheme, since a text quoting the token alone would
        // not contain the full header value.
        if (std::string_view(value).rfind(kBearer, 0) == 0)
            add_sensitive(out, "token of header " + name, std::string_view(value).substr(kBearer.size()));
    }
}

OrderRequest limit(Side side, std::string_view qty, std::string_view price, Symbol market) {
    OrderRequest r;
    r.market = std::move(market);
    r.side = side;
    r.type = OrderType::Limit;
    r.quantity = dec(qty);
    r.price = dec(price);
    return r;
}

// Price is left at its default, unlike in limit().
OrderRequest market(Side side, std::string_view qty, Symbol market_symbol) {
    OrderRequest r;
    r.market = std::move(market_symbol);
    r.side = side;
    r.type = OrderType::Market;
    r.quantity = dec(qty);
    return r;
}

OcoRequest oco(Side side, std::string_view qty, std::string_view price, std::string_view stop, Symbol market) {
    OcoRequest r;
    r.symbol = std::move(market);
    r.side = side;
    r.quantity = dec(qty);
    r.price = dec(price);
    r.stop_price = dec(stop);
    return r;
}

}  // namespace olvane::testing
