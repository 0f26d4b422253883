/*
 * Turns the client's calls into signed or public REST requests and reads the replies. signed_call
 * and public_call hand a request to the base class's call; sign is the hook that adds the
 * authentication headers, and check_reply sends the reply through decode_envelope, which gives
 * back the whole document or an error. A caller then takes the payload out with data_of. The free
 * functions in bitget shape the ids, sides and body texts that go into those requests, and
 * force_text and check_order_path settle what an order may ask for before it is sent.
 */
#include "core/exchanges/bitget/client.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane {

namespace bitget {

std::string market_id(const Symbol& market) { return kit::join_symbol(market, ""); }

Symbol split_market_id(std::string_view id) { return kit::split_by_quote_suffix(id, kQuoteSuffixes); }

bool is_venue_id(std::string_view id) noexcept {
    // all_of holds for an empty range, so the empty id is ruled out first. Digits alone decide:
    // "1234" goes out as "orderId", "a-1234" as "clientOid".
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view id_key(std::string_view id) noexcept { return is_venue_id(id) ? "orderId" : "clientOid"; }

std::string_view stp_text(SelfTradePrevention stp) noexcept {
    // The enum's value is the position in kStpModes, so the table must keep the enum's order. A
    // value past its end gives an empty text instead of reading out of bounds.
    const auto index = static_cast<std::size_t>(stp);
    return index < std::size(kStpModes) ? kStpModes[index] : std::string_view();
}

void add_side_fields(nlohmann::json& body, Side side, bool reduce_only, bool futures, bool hedge) {
    if (futures && hedge) {
        // For a reduction the side is flipped: a reduce-only buy, which shrinks a short, goes out
        // as the sell side with "close". An opening order keeps the caller's side.
        const Side named = reduce_only ? (side == Side::Buy ? Side::Sell : Side::Buy) : side;
        body["side"] = bitget::kSides.text(named);
        body["tradeSide"] = reduce_only ? "close" : "open";
        return;
    }
    body["side"] = bitget::kSides.text(side);
    // On spot the flag is left out without an error, so a reduce-only spot order has to be refused
    // earlier, by check_order_path.
    if (futures && reduce_only) body["reduceOnly"] = "YES";
}

namespace {

Result<std::string> or_refusal(std::optional<std::string> text) {
    // Only caller texts can be malformed here (an id that is not UTF-8).
    if (!text) return ExchangeError::invalid_order("order texts must be valid UTF-8");
    return std::move(*text);
}

}  // namespace

Result<std::string> request_text(const nlohmann::json& value) { return or_refusal(kit::write_json(value)); }
Result<std::string> request_text(const nlohmann::ordered_json& value) { return or_refusal(kit::write_json(value)); }

std::string sign_payload(std::string_view secret, std::string_view payload) {
    return hmac_sha256_base64(secret, payload);
}

}  // namespace bitget

BitgetClient::BitgetClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                           std::optional<Credentials> credentials_in)
    : ClientBase(bitget::kCapabilities, bitget::kHosts, std::move(transport_in), config, std::move(credentials_in)) {}

Status BitgetClient::sign(kit::RequestParts& parts, const Credentials& keys) const {
    // Checked before a header is added, so a refused request keeps its parts unchanged.
    if (!keys.passphrase) return ExchangeError::invalid_credentials("Bitget requires a passphrase");
    // Read once: the signed text and the ACCESS-TIMESTAMP header must carry the same digits, or
    // the signature would not match.
    const std::string timestamp = std::to_string(now_ms());
    // Signs the request as it stands here, so the method, path and body must be final before this
    // step.
    const std::string prehash = kit::timestamp_method_path_body(timestamp, parts);
    parts.headers.emplace_back("ACCESS-KEY", keys.api_key.view());
    parts.headers.emplace_back("ACCESS-SIGN", bitget::sign_payload(keys.api_secret.view(), prehash));
    parts.headers.emplace_back("ACCESS-TIMESTAMP", timestamp);
    parts.headers.emplace_back("ACCESS-PASSPHRASE", keys.passphrase->view());
    parts.headers.emplace_back("locale", "en-US");
    if (!parts.body.empty()) parts.headers.emplace_back("Content-Type", "application/json");
    return {};
}

Result<kit::Document> BitgetClient::decode_envelope(const HttpResponse& response) {
    // Every reply, an error's included, is the envelope {"code","msg","data"};
    // its code decides, whatever the HTTP status.
    Result<kit::Document> parsed = kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
    if (!parsed) return kit::map_http_failure(response, std::move(parsed).error());
    const nlohmann::json& root = parsed.value().root();
    if (!root.is_object()) return kit::map_http_failure(response, kit::invalid_type(root, "struct Envelope"));
    const nlohmann::json* code = kit::member(root, "code");
    if (code == nullptr)
        return kit::map_http_failure(response, ExchangeError::deserialization("missing field `code`"));
    if (!code->is_string()) return kit::map_http_failure(response, kit::invalid_type(*code, "a string"));
    const nlohmann::json* msg = kit::member(root, "msg");
    // A reply without "msg" is accepted and its text taken as empty. One with a "msg" of another
    // type is refused even when its code means success, because this check comes first.
    if (msg != nullptr && !msg->is_string())
        return kit::map_http_failure(response, kit::invalid_type(*msg, "a string"));
    // Refers into the parsed document, so it is good only while `parsed` is alive and not moved
    // from.
    const std::string& code_text = code->get_ref<const std::string&>();
    if (code_text == bitget::kSuccessCode) return parsed;
    return kit::venue_error(bitget::kErrors, code_text, msg != nullptr ? msg->get_ref<const std::string&>() : "",
                            &response);
}

Result<kit::Document> BitgetClient::check_reply(const HttpResponse& response) const {
    return decode_envelope(response);
}

const nlohmann::json& BitgetClient::data_of(const kit::Document& reply) {
    // Static so that the reference returned for a reply without "data" outlives the call.
    // Otherwise the result points into `reply`, which the caller must keep alive while reading it.
    static const nlohmann::json kNull;
    const nlohmann::json* data = kit::member(reply.root(), "data");
    return data != nullptr ? *data : kNull;
}

Result<kit::Document> BitgetClient::signed_call(HttpMethod method, std::string_view path, std::string query,
                                                std::string body) const {
    return call({method, std::string(path), std::move(query), std::move(body), kit::Auth::Signed});
}

Result<kit::Document> BitgetClient::public_call(std::string_view path, std::string query) const {
    return call({HttpMethod::Get, std::string(path), std::move(query), {}, kit::Auth::Public});
}

Result<std::string> BitgetClient::force_text(const OrderRequest& r) {
    // Post-only and time in force share one field, so only the default GTC can be combined with
    // it: post-only with IOC is refused, with GTC it gives "post_only".
    if (r.post_only) {
        if (r.time_in_force != TimeInForce::Gtc)
            return kit::unsupported_feature(bitget::kCapabilities.display,
                                            "post_only together with a non-GTC time-in-force",
                                            "`post_only` is one of the values Bitget's `force` field takes");
        return std::string("post_only");
    }
    switch (r.time_in_force) {
        case TimeInForce::Ioc: return std::string("ioc");
        case TimeInForce::Fok: return std::string("fok");
        case TimeInForce::Gtc: break;
    }
    return std::string("gtc");
}

Status BitgetClient::check_order_path(const OrderRequest& r) const {
    // Both refusals below concern spot alone; a futures order passes here untouched.
    if (futures()) return {};
    if (r.reduce_only)
        return kit::unsupported_feature(bitget::kCapabilities.display, "reduce_only on a spot order",
                                        "spot holds balances, not positions, and has none to reduce");
    // The venue reads a spot market buy's size as an amount of the quote coin:
    // 0.5 meant as BTC would buy half a USDT's worth.
    if (r.type == OrderType::Market && r.side == Side::Buy)
        return kit::unsupported_feature(bitget::kCapabilities.display, "a spot market buy sized in the base coin",
                                        "Bitget reads a spot market buy's size in the quote coin; place a limit "
                                        "buy with IOC instead");
    return {};
}

std::string_view BitgetClient::inst_type() const {
    return bitget::kInstType.of(market_kind);
}

std::string_view BitgetClient::margin_mode_text() const {
    return margin_mode == MarginMode::Isolated ? "isolated" : "crossed";
}

}  // namespace olvane
