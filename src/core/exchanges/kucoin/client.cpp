/*
 * Translates between the library's symbols and order kinds and the venue's texts, and carries the
 * client's REST calls. signed_call and public_call both hand a request to the base class's call
 * and differ in the authentication they ask for. For signed requests, sign adds the headers
 * computed from the finished path, query and body; check_reply then decides from the reply's
 * envelope whether the caller gets the document or an error. market_id and symbol_of choose the
 * spot or futures naming by the client's market kind, so callers need not branch.
 */
#include "core/exchanges/kucoin/client.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/digest.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kucoin/internal.hpp"
#include "core/exchanges/kucoin/records.hpp"
#include "core/exchanges/kucoin/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace kucoin {

namespace {

// The length test must come first: for a shorter text the unsigned subtraction would wrap and
// substr would throw.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string rest_market_id(const Symbol& market) { return kit::join_symbol(market, "-"); }

// Only the base is renamed, and only when it is exactly BTC; the quote is copied as it stands.
std::string contract_id(const Symbol& market) {
    return (market.base == "BTC" ? std::string("XBT") : market.base) + market.quote + "M";
}

// Undoes contract_id: "XBTUSDTM" loses its "M", matches the quote USDT, and the remaining "XBT"
// becomes BTC.
Symbol symbol_from_contract(std::string_view id) {
    if (ends_with(id, "M")) id.remove_suffix(1);
    // None of these quotes is the ending of another, so at most one can match and their order does
    // not affect the result.
    for (const std::string_view quote : {"USDT", "USDC", "USD"}) {
        // The strict comparison keeps the base from being empty: "USDTM" is cut to "USDT", matches
        // no quote, and ends up as the base itself.
        if (id.size() > quote.size() && ends_with(id, quote)) {
            const std::string_view base = id.substr(0, id.size() - quote.size());
            return Symbol(base == "XBT" ? "BTC" : base, quote);
        }
    }
    return Symbol(id, "");
}

Symbol symbol_from_market_id(std::string_view id) {
    // A failed split is not reported as an error; the id falls through to the line that keeps it
    // whole.
    Result<Symbol> split = kit::split_venue_symbol(id);
    if (split) return std::move(split).value();
    return Symbol(id, "");
}

Status check_topic_market(const Symbol& market) {
    const auto plain = [](const std::string& s) {
        // The empty test is needed because all_of is true for an empty text. The explicit ASCII
        // ranges keep the answer independent of the locale.
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        });
    };
    if (plain(market.base) && plain(market.quote)) return {};
    return ExchangeError::invalid_symbol("KuCoin market names are letters and digits: " + quoted(market.to_string()));
}

// Works out two separate facts, limit or market and triggered or not, then combines them. A known
// type overrides the guess made from the price: "market_stop" with a price is StopMarket. An
// unknown type with a price and a non-empty `stop` is StopLimit.
OrderType order_kind(std::string_view type, std::string_view stop, bool priced, bool stop_book) {
    bool limit = priced;
    bool triggered = stop_book || !stop.empty();
    if (type == "limit" || type == "limit_stop") {
        limit = true;
    } else if (type == "market" || type == "market_stop") {
        limit = false;
    }
    // The type alone is enough to mark a stop order, even when `stop` is empty and the record is
    // not from the stop book.
    if (type == "limit_stop" || type == "market_stop") triggered = true;
    if (triggered) return limit ? OrderType::StopLimit : OrderType::StopMarket;
    return limit ? OrderType::Limit : OrderType::Market;
}

// A text that parse_decimal refuses counts as no price, not as an error, so the only failures come
// from price_or_none judging a number that did parse.
Result<std::optional<Decimal>> optional_price(std::string_view text, std::string_view field) {
    const Result<Decimal> value = kit::parse_decimal(text);
    if (!value) return std::optional<Decimal>();
    return kit::price_or_none(value.value(), field);
}

}  // namespace kucoin

KucoinClient::KucoinClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                           std::optional<Credentials> credentials_in)
    : ClientBase(kucoin::kCapabilities, kucoin::kHosts, std::move(transport_in), config, std::move(credentials_in)) {}

// The passphrase is checked before any header is added, so a refused request leaves `parts`
// untouched. Path, query and body must be final by now, since a later change would no longer match
// the signature.
Status KucoinClient::sign(kit::RequestParts& parts, const Credentials& keys) const {
    if (!keys.passphrase) return ExchangeError::invalid_credentials("KuCoin requires a passphrase");
    // Taken once and used both in the signed text and in its header; two clock readings could
    // differ and break the signature.
    const std::string timestamp = std::to_string(now_ms());
    // The signature covers the path and query exactly as they go out.
    const std::string prehash = kit::timestamp_method_path_body(timestamp, parts);
    const std::string_view secret = keys.api_secret.view();
    parts.headers.emplace_back("KC-API-KEY", keys.api_key.view());
    parts.headers.emplace_back("KC-API-SIGN", hmac_sha256_base64(secret, prehash));
    parts.headers.emplace_back("KC-API-TIMESTAMP", timestamp);
    // The passphrase goes out as an HMAC keyed with the API secret, never as plain text, which is
    // the form that key version 2 calls for.
    parts.headers.emplace_back("KC-API-PASSPHRASE", hmac_sha256_base64(secret, keys.passphrase->view()));
    parts.headers.emplace_back("KC-API-KEY-VERSION", "2");
    if (!parts.body.empty()) parts.headers.emplace_back("Content-Type", "application/json");
    return {};
}

Result<kit::Document> KucoinClient::check_reply(const HttpResponse& response) const {
    // The envelope decides, whatever the status; a reply without one is
    // judged by its status.
    Result<kit::Document> parsed = kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
    // A parse error is passed on as the envelope's error, so unreadable JSON and JSON without an
    // envelope share the one branch below.
    Result<kucoin::Envelope> envelope =
        parsed ? kucoin::read_envelope(parsed.value()) : Result<kucoin::Envelope>(parsed.error());
    // (A 429 is rate limited before the body is read: ClientBase::exchange.)
    if (!envelope) return kit::map_http_failure(response, std::move(envelope).error());
    // The success code is enough even under an HTTP error status, and the whole document is
    // returned, envelope included.
    if (envelope.value().code == kucoin::kOkCode) return parsed;
    return kit::venue_error(kucoin::kErrors, envelope.value().code, envelope.value().msg, &response);
}

Result<kit::Document> KucoinClient::signed_call(HttpMethod method, std::string_view path, std::string query,
                                                std::string body) const {
    return call({method, std::string(path), std::move(query), std::move(body), kit::Auth::Signed});
}

// On futures BTC/USDT gives "XBTUSDTM", on spot "BTC-USDT"; symbol_of reads either one back on a
// client of the same kind.
std::string KucoinClient::market_id(const Symbol& market) const {
    return futures() ? kucoin::contract_id(market) : kucoin::rest_market_id(market);
}

Symbol KucoinClient::symbol_of(std::string_view id) const {
    return futures() ? kucoin::symbol_from_contract(id) : kucoin::symbol_from_market_id(id);
}

Result<kit::Document> KucoinClient::public_call(HttpMethod method, std::string_view path, std::string query) const {
    return call({method, std::string(path), std::move(query), {}, kit::Auth::Public});
}

}  // namespace olvane
