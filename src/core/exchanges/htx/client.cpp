#include "core/exchanges/htx/client.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/htx/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/symbols.hpp"

namespace olvane {

namespace htx {

namespace {

using nlohmann::json;

// Quote suffixes a spot symbol may end with, tried in this order.
constexpr std::string_view kQuoteSuffixes[] = {"usdt", "usdc", "eur", "btc", "eth", "usd"};

constexpr std::string_view kScheme = "https://";

// The envelope's verdict: "status":"ok", or the "code":200 of the v2 and v5
// forms, is a success. Otherwise the code and message, from whichever form
// the reply uses: "code" with the first of "message" and "msg" that holds
// text (v5 replies name it either way, the other at times null), the spot
// "err-code" and "err-msg", or the older swap "err_code" (an
// integer) and "err_msg". A reply with none of them is someone else's: its
// status and body speak.
Status check_envelope(const json& root, const HttpResponse& response) {
    const json* status = kit::member(root, "status");
    if (status != nullptr && status->is_string() && status->get_ref<const std::string&>() == "ok") return {};
    if (const json* code = kit::member(root, "code"); code != nullptr) {
        if (const std::optional<std::uint64_t> number = kit::as_u64(*code)) {
            if (*number == 200) return {};
            return kit::venue_error(kErrors, std::to_string(*number), first_text(root, {"message", "msg"}),
                                    &response);
        }
    }
    const json* code = kit::member(root, "err-code");
    const json* message = kit::member(root, "err-msg");
    if (code == nullptr && message == nullptr) {
        code = kit::member(root, "err_code");
        message = kit::member(root, "err_msg");
    }
    const std::string code_text = code != nullptr && code->is_number_integer() ? code->dump() : id_text(code);
    const std::string message_text = message != nullptr && message->is_string() ? message->get<std::string>() : "";
    // A reply that says nothing in HTX's terms (a proxy's or a gateway's own
    // JSON) is read by its status and body instead.
    if (code_text.empty() && message_text.empty())
        return kit::map_http_failure(response, ExchangeError::deserialization("the reply is no HTX envelope"));
    return kit::venue_error(kErrors, code_text, message_text, &response);
}

}  // namespace

std::string spot_symbol(const Symbol& market) { return kit::join_symbol(market, "", kit::Case::Lower); }

std::string contract_code(const Symbol& market) { return kit::join_symbol(market, "-"); }

Symbol split_spot_symbol(std::string_view id) { return kit::split_by_quote_suffix(id, kQuoteSuffixes); }

Symbol split_contract_code(std::string_view code) {
    const std::size_t dash = code.find('-');
    if (dash == std::string_view::npos) return Symbol(code, "");
    return Symbol(code.substr(0, dash), code.substr(dash + 1));
}

std::string topic_id(MarketKind kind, const Symbol& market) {
    const bool swap = kind == MarketKind::UsdMFutures || kind == MarketKind::CoinMFutures;
    return swap ? contract_code(market) : spot_symbol(market);
}

std::string timestamp_text(std::int64_t ms) { return kit::utc_iso8601_seconds(ms); }

std::string signature(std::string_view secret, std::string_view method, std::string_view host,
                      std::string_view path, std::string_view query) {
    std::string text;
    text.reserve(method.size() + host.size() + path.size() + query.size() + 3);
    text.append(method).append("\n").append(host).append("\n").append(path).append("\n").append(query);
    return hmac_sha256_base64(secret, text);
}

Result<std::string> json_text(const json& value) {
    // Only caller texts can be malformed here (an id that is not UTF-8).
    if (std::optional<std::string> text = kit::write_json(value)) return std::move(*text);
    return ExchangeError::invalid_order("order texts must be valid UTF-8");
}

std::string id_text(const json* value) {
    if (value == nullptr) return {};
    if (value->is_string()) return value->get<std::string>();
    if (const std::optional<std::uint64_t> number = kit::as_u64(*value)) return std::to_string(*number);
    return {};
}

std::string_view first_text(const json& object, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys)
        if (const std::string_view text = kit::str_or_empty(object, key); !text.empty()) return text;
    return {};
}

std::optional<std::string> answer_ping(std::string_view frame) {
    if (frame.size() > kMaxPingFrame || frame.find("ping") == std::string_view::npos) return std::nullopt;
    try {
        Result<kit::Document> doc = kit::parse_document(frame, kit::DuplicateKeys::KeepLast);
        if (!doc || !doc.value().root().is_object()) return std::nullopt;
        const json& root = doc.value().root();
        // A value goes back in its own JSON form: a number keeps the digits it
        // came with, a text stays a quoted text.
        const auto echo = [&](const json* v) -> std::string {
            if (v == nullptr) return "null";
            if (v->is_number()) {
                const std::string_view noted = doc.value().noted_text(*v);
                return noted.empty() ? v->dump() : std::string(noted);
            }
            return v->dump();
        };
        if (const json* ping = kit::member(root, "ping")) return "{\"pong\":" + echo(ping) + "}";
        if (kit::str_or_empty(root, "op") == "ping") return "{\"op\":\"pong\",\"ts\":" + echo(kit::member(root, "ts")) + "}";
        if (kit::str_or_empty(root, "action") == "ping") {
            const json* data = kit::member(root, "data");
            const json* ts = data != nullptr ? kit::member(*data, "ts") : nullptr;
            return "{\"action\":\"pong\",\"data\":{\"ts\":" + echo(ts) + "}}";
        }
    } catch (...) {
        // Runs on the connection's thread: nothing may escape it.
    }
    return std::nullopt;
}

}  // namespace htx

HtxClient::HtxClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                     std::optional<Credentials> credentials_in)
    : ClientBase(htx::kCapabilities, htx::kHosts, std::move(transport_in), config, std::move(credentials_in)) {
    // The coin-margined kind takes the linear-swap host as well; every
    // operation then refuses it in the routing check.
    if (market_kind == MarketKind::CoinMFutures) {
        host_row = &htx::kHosts[1];
        base_url = host_row->rest;
    }
}

std::string_view HtxClient::rest_host() const {
    std::string_view host = base_url;
    if (host.starts_with(htx::kScheme)) host.remove_prefix(htx::kScheme.size());
    return host;
}

Status HtxClient::sign(kit::RequestParts& parts, const Credentials& keys) const {
    // The caller's parameters arrive encoded ("k=v&..."): a value can hold
    // neither "&" nor "=" of its own, so splitting gives back the pairs.
    std::vector<std::pair<std::string, std::string>> pairs{
        {"AccessKeyId", kit::percent_encode(keys.api_key.view())},
        {"SignatureMethod", "HmacSHA256"},
        {"SignatureVersion", "2"},
        {"Timestamp", kit::percent_encode(htx::timestamp_text(now_ms()))},
    };
    std::string_view rest = parts.query;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        pairs.emplace_back(std::string(pair.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1)));
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    // By key alone, byte order; equal keys keep their order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string query;
    for (const auto& [key, value] : pairs) {
        if (!query.empty()) query += '&';
        query.append(key).append("=").append(value);
    }
    const std::string signed_text =
        htx::signature(keys.api_secret.view(), method_text(parts.method), rest_host(), parts.path, query);
    parts.query = std::move(query);
    parts.query += "&Signature=";
    parts.query += kit::percent_encode(signed_text);
    if (!parts.body.empty()) parts.headers.emplace_back("Content-Type", "application/json");
    return {};
}

Result<kit::Document> HtxClient::check_reply(const HttpResponse& response) const {
    // Every status is read through the envelope: HTX answers refusals with a
    // JSON body whatever the status line says.
    Result<kit::Document> doc = kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
    if (!doc) return kit::map_http_failure(response, std::move(doc).error());
    OLV_CHECK(htx::check_envelope(doc.value().root(), response));
    return doc;
}

Result<kit::Document> HtxClient::public_get(std::string_view path, const kit::ParamList& query) const {
    return call({HttpMethod::Get, std::string(path), kit::encode_query(query), {}, kit::Auth::Public});
}

Result<kit::Document> HtxClient::signed_request(HttpMethod method, std::string_view path,
                                                const kit::ParamList& query, std::string body) const {
    return call({method, std::string(path), kit::encode_query(query), std::move(body), kit::Auth::Signed});
}

// The one counter of the client's made-up ids, whatever their prefix.
std::string HtxClient::make_client_order_id() { return client_id_counter.next_id(htx::kIdPrefix); }

Result<std::string> HtxClient::account_id() {
    if (spot_account_id) return *spot_account_id;
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Get, htx::kAccounts, {}));
    const nlohmann::json* data = kit::member(reply.root(), "data");
    if (data == nullptr || !data->is_array()) return ExchangeError::deserialization("missing accounts");
    for (const nlohmann::json& account : *data) {
        if (kit::str_or_empty(account, "type") != "spot") continue;
        // An id that does not read would be sent as an empty account.
        std::string id = htx::id_text(kit::member(account, "id"));
        if (id.empty()) break;
        spot_account_id = id;
        return id;
    }
    return ExchangeError::not_found("no spot account");
}

}  // namespace olvane
