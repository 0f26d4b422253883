/*
 * Signs REST requests with a freshly made ES256 token, turns replies into documents or errors, and
 * walks listings page by page. The signing step names the method, host and path in a claim, and
 * the token maker adds the key name, a validity window and a nonce. The status of a reply is
 * judged before its body is parsed as a result. Both listing walkers share one cursor loop, in
 * which an empty cursor means the end.
 */
#include "core/exchanges/coinbase/client.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/coinbase/records.hpp"
#include "core/exchanges/coinbase/venue.hpp"
#include "core/exchanges/kit/ec_key.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/jwt.hpp"
#include "core/exchanges/kit/pages.hpp"

namespace olvane {

namespace {

using nlohmann::json;

// The REST host as the "uri" claim names it: the base URL without its scheme.
std::string_view host_of(std::string_view base_url) {
    const auto scheme = base_url.find("://");
    return scheme == std::string_view::npos ? base_url : base_url.substr(scheme + 3);
}

}  // namespace

CoinbaseClient::CoinbaseClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                               std::optional<Credentials> credentials_in)
    : ClientBase(coinbase::kCapabilities, coinbase::kHosts, std::move(transport_in), config,
                 std::move(credentials_in)) {}

// The PEM key is parsed anew on each call and the token is not kept, so a change of credentials
// takes effect with the next token.
Result<std::string> CoinbaseClient::make_token(const std::optional<std::string>& uri) const {
    if (!credentials) return ExchangeError::invalid_credentials("signed endpoint requires credentials");
    if (!credentials->private_key) return ExchangeError::invalid_credentials("Coinbase requires an EC private key");
    Result<kit::EcPrivateKey> read = kit::EcPrivateKey::from_pem(credentials->private_key->view());
    if (!read) {
        // Asked only once the EC parse has failed, so that an Ed25519 key gets its own refusal
        // instead of the parser's error.
        if (kit::is_ed25519_key(credentials->private_key->view()))
            return ExchangeError::invalid_credentials(coinbase::kEd25519KeyRefusal);
        return std::move(read).error();
    }
    const kit::EcPrivateKey key = std::move(read).value();
    // JWT times are whole seconds: 1700000000999 ms gives 1700000000. Rounding down keeps "nbf"
    // from lying ahead of this clock.
    const std::int64_t not_before = now_ms() / 1000;
    // A random nonce: two tokens made in one millisecond must still differ.
    const std::optional<std::string> nonce = kit::random_hex(random, coinbase::kNonceBytes);
    if (!nonce) return ExchangeError::invalid_credentials("token nonce could not be made");
    const std::string key_name(credentials->api_key.view());
    // The writer keeps keys sorted: alg, kid, nonce, typ and exp, iss, nbf, sub, uri.
    const json header{{"alg", "ES256"}, {"kid", key_name}, {"nonce", *nonce}, {"typ", "JWT"}};
    json claims{{"exp", not_before + coinbase::kTokenLifetimeSeconds},
                {"iss", coinbase::kTokenIssuer},
                {"nbf", not_before},
                {"sub", key_name}};
    // Without a uri the claim is left out altogether, not written as null.
    if (uri) claims["uri"] = *uri;
    const std::optional<std::string> header_text = kit::write_json(header);
    const std::optional<std::string> claims_text = kit::write_json(claims);
    if (!header_text || !claims_text) return ExchangeError::invalid_credentials("API key must be valid UTF-8");
    return kit::jwt_es256(*header_text, *claims_text, key);
}

// The claim has the form "GET host/path", and only parts.path follows the host. The token is made
// from the client's own credentials, not from the unnamed argument, and a failure returns before a
// header is added.
Status CoinbaseClient::sign(kit::RequestParts& parts, const Credentials&) const {
    std::string uri(method_text(parts.method));
    uri += ' ';
    uri += host_of(base_url);
    uri += parts.path;
    OLV_TRY(const std::string token, make_token(uri));
    parts.headers.emplace_back("Authorization", "Bearer " + token);
    if (parts.method != HttpMethod::Get) parts.headers.emplace_back("Content-Type", "application/json");
    return {};
}

Result<kit::Document> CoinbaseClient::check_reply(const HttpResponse& response) const {
    OLV_CHECK(check_status(response));
    return kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
}

Status CoinbaseClient::check_status(const HttpResponse& response) const {
    if (kit::is_2xx(response)) return {};
    // The error body is read whatever it holds; a body that is not JSON
    // leaves the status alone to speak.
    const Result<json> body = kit::parse_json(response.body, kit::DuplicateKeys::Refuse);
    const json empty;
    const json& value = body ? body.value() : empty;
    const std::string_view error = kit::str_or_empty(value, "error");
    const std::string_view message = kit::str_or_empty(value, "message");
    // Joined with one space, so error "A" and message "B" give "A B"; when both are missing the
    // text is a single space, not empty.
    std::string combined(error);
    combined += ' ';
    combined += message;
    return kit::map_reply_error(coinbase::kReplyErrors, response, error, combined, message);
}

Result<kit::Document> CoinbaseClient::get(std::string path, std::string query) const {
    return call({HttpMethod::Get, std::move(path), std::move(query), {}, kit::Auth::Signed});
}

Result<kit::Document> CoinbaseClient::post(std::string path, std::string body) const {
    return call({HttpMethod::Post, std::move(path), {}, std::move(body), kit::Auth::Signed});
}

// The page is read before its cursor is looked at, so the last page counts too, and a failed read
// ends the walk.
Status CoinbaseClient::pages(std::string_view path, const std::string& query,
                             const std::function<Status(const kit::Document&)>& read) const {
    return follow_cursor(query, [&](std::string q) -> Result<std::string> {
        OLV_TRY(kit::Document reply, get(std::string(path), std::move(q)));
        OLV_CHECK(read(reply));
        const json* more = kit::member(reply.root(), "has_next");
        // A has_next that is missing, not a boolean or false ends the listing, even if the reply
        // still carries a cursor.
        if (more == nullptr || !more->is_boolean() || !more->get<bool>()) return std::string();
        return std::string(kit::str_or_empty(reply.root(), "cursor"));
    });
}

// Orders are appended page by page: if a later page fails, out keeps those of the earlier ones.
Status CoinbaseClient::order_pages(const std::string& query, const std::optional<Symbol>& market,
                                   std::vector<Order>& out) const {
    return follow_cursor(query, [&](std::string q) -> Result<std::string> {
        OLV_TRY(coinbase::OrderPage page,
                call_read({HttpMethod::Get, std::string(coinbase::kHistoricalBatch), std::move(q), {}, kit::Auth::Signed},
                          [&](std::string_view body) { return coinbase::scan_order_page(body, market); },
                          [&](const kit::Document& reply) { return coinbase::order_page_from_document(reply, market); }));
        for (Order& o : page.orders) out.push_back(std::move(o));
        return std::move(page.next);
    });
}

// Each turn starts from a copy of the original query, so cursors never pile up: "limit=5" with
// cursor "abc" gives "limit=5&cursor=abc", and an empty query gives "cursor=abc".
Status CoinbaseClient::follow_cursor(const std::string& query,
                                     const std::function<Result<std::string>(std::string)>& page) const {
    std::string cursor;
    return kit::follow_pages("the listing", coinbase::kMaxPages, [&](int) -> Result<kit::More> {
        std::string q = query;
        if (!cursor.empty()) {
            if (!q.empty()) q += '&';
            q += kit::encode_query({{"cursor", cursor}});
        }
        // Overwrites the cursor declared outside the lambda, which carries it to the next turn.
        OLV_TRY(cursor, page(std::move(q)));
        return cursor.empty() ? kit::More::No : kit::More::Yes;
    });
}

}  // namespace olvane
