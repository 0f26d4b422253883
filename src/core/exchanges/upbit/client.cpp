#include "core/exchanges/upbit/client.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/jwt.hpp"
#include "core/exchanges/upbit/venue.hpp"

namespace olvane {

namespace {

using nlohmann::json;

// Lower-case hex without leading zeros.
std::string hex_number(std::uint64_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[n & 15]);
        n >>= 4;
    } while (n != 0);
    return out;
}

}  // namespace

UpbitClient::UpbitClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                         std::optional<Credentials> credentials_in)
    : ClientBase(upbit::kCapabilities, upbit::kHosts, std::move(transport_in), config, std::move(credentials_in)) {}

Status UpbitClient::sign(kit::RequestParts& parts, const Credentials& keys) const {
    // The query text of the parameters is what the hash covers; a POST sends
    // the same parameters as its JSON body instead.
    const std::string hashed = std::move(parts.query);
    parts.query.clear();
    if (parts.method == HttpMethod::Get || parts.method == HttpMethod::Delete) parts.query = hashed;
    const std::int64_t number = nonces.next(std::max<std::int64_t>(0, now_ms()));
    json payload{{"access_key", std::string(keys.api_key.view())},
                 {"nonce", std::string(upbit::kNoncePrefix) + hex_number(static_cast<std::uint64_t>(number))}};
    if (!hashed.empty()) {
        payload["query_hash"] = sha512_hex(hashed);
        payload["query_hash_alg"] = std::string(upbit::kQueryHashAlg);
    }
    // Members in ascending key order, as the writer keeps them.
    const std::optional<std::string> claims = kit::write_json(payload);
    if (!claims) return ExchangeError::invalid_credentials("API key must be valid UTF-8");
    parts.headers.emplace_back("Authorization",
                               "Bearer " + kit::jwt_hs512(upbit::kTokenHeader, *claims, keys.api_secret.view()));
    if (!parts.body.empty()) parts.headers.emplace_back("Content-Type", "application/json");
    return {};
}

Status UpbitClient::check_status(const HttpResponse& response) const {
    if (kit::is_2xx(response)) return {};
    // Only the error object's name and message reach the caller; a body that
    // is not JSON leaves the status alone to speak.
    const Result<json> body = kit::parse_json(response.body, kit::DuplicateKeys::Refuse);
    const json* error = body ? kit::member(body.value(), "error") : nullptr;
    const json empty;
    const json& e = error != nullptr ? *error : empty;
    const std::string_view message = kit::str_or_empty(e, "message");
    return kit::map_reply_error(upbit::kReplyErrors, response, kit::str_or_empty(e, "name"), message, message);
}

Result<kit::Document> UpbitClient::check_reply(const HttpResponse& response) const {
    OLV_CHECK(check_status(response));
    return kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
}

Result<kit::Document> UpbitClient::signed_request(HttpMethod method, std::string path,
                                                  const kit::ParamList& params) const {
    std::string body;
    if (method == HttpMethod::Post && !params.empty()) {
        // Members in the order of the hashed query text, every value a text.
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const auto& [name, value] : params) object[name] = value;
        std::optional<std::string> text = kit::write_json(object);
        if (!text) return ExchangeError::invalid_order("order texts must be valid UTF-8");
        body = std::move(*text);
    }
    return call({method, std::move(path), kit::encode_query(params), std::move(body), kit::Auth::Signed});
}

Result<kit::Document> UpbitClient::public_get(std::string path, const kit::ParamList& params) const {
    return call({HttpMethod::Get, std::move(path), kit::encode_query(params), {}, kit::Auth::Public});
}

}  // namespace olvane
