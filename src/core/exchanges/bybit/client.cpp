/*
 * Builds, signs and judges Bybit's REST calls, and writes the order body and the stream login that
 * go with them. A POST is serialised once by json_text, and that same text is what sign covers,
 * while a GET is signed over its query string. check_reply turns the answer into a parsed document
 * or an error. The paged readers share follow_cursor, which repeats a call until the venue's
 * cursor runs out, and category() names the product in the requests. Whatever a request signs has
 * to be in its final form before sign runs, since a later change to the query or body would
 * invalidate the signature.
 */
#include "core/exchanges/bybit/client.hpp"

#include <limits>
#include <utility>

#include "core/digest.hpp"
#include "core/exchanges/bybit/internal.hpp"
#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane {

namespace bybit {

// A value that write_json cannot write becomes an invalid-order error carrying the caller's
// refusal text, so nothing is sent for it.
Result<std::string> json_text(const nlohmann::json& value, const char* refusal) {
    std::optional<std::string> text = kit::write_json(value);
    if (!text) return ExchangeError::invalid_order(refusal);
    return std::move(*text);
}

// Makes a cursor fit for a query string without encoding it twice. A cursor made up only of
// unreserved characters and complete %XX escapes passes as it is: "a%3Db" stays "a%3Db". The first
// character that breaks this form has the whole cursor encoded, so "a=b" goes out as "a%3Db".
std::string cursor_component(std::string_view cursor) {
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    for (std::size_t i = 0; i < cursor.size(); ++i) {
        const char c = cursor[i];
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) continue;
        // The bound requires both hex digits to lie inside the cursor, so a trailing "%" or "%4"
        // is no escape and leads to encoding.
        if (c == '%' && i + 2 < cursor.size() && hex(cursor[i + 1]) && hex(cursor[i + 2])) {
            i += 2;
            continue;
        }
        return kit::percent_encode(cursor);
    }
    return std::string(cursor);
}

}  // namespace bybit

namespace {

// A venue whose list never ends is answered with an error, not a loop.
constexpr int kMaxPages = 1000;

}  // namespace

BybitClient::BybitClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                         std::optional<Credentials> credentials_in)
    : ClientBase(bybit::kCapabilities, bybit::kHosts, std::move(transport_in), config, std::move(credentials_in)) {}

// Margin shares the spot category; the two futures kinds each have their own.
std::string_view BybitClient::category() const noexcept {
    switch (market_kind) {
        case MarketKind::UsdMFutures: return "linear";
        case MarketKind::CoinMFutures: return "inverse";
        case MarketKind::Spot:
        case MarketKind::Margin: break;
    }
    return "spot";
}

// The signed text is timestamp, key, window and payload joined without separators, in that order.
// The timestamp and window are turned to text once and used in both the signed text and the
// headers, because the venue recomputes the signature from the headers it receives. The payload is
// the body when there is one, otherwise the query, so a request carrying both would have only its
// body signed.
Status BybitClient::sign(kit::RequestParts& parts, const Credentials& keys) const {
    const std::string timestamp = std::to_string(now_ms());
    const std::string window = std::to_string(recv_window);
    const std::string& payload = parts.body.empty() ? parts.query : parts.body;
    std::string prehash = timestamp;
    prehash += keys.api_key.view();
    prehash += window;
    prehash += payload;
    parts.headers.emplace_back(bybit::kKeyHeader, keys.api_key.view());
    parts.headers.emplace_back(bybit::kTimestampHeader, timestamp);
    parts.headers.emplace_back(bybit::kWindowHeader, window);
    parts.headers.emplace_back(bybit::kSignHeader, hmac_sha256_hex(keys.api_secret.view(), prehash));
    if (!parts.body.empty()) parts.headers.emplace_back("Content-Type", "application/json");
    return {};
}

// The envelope decides whatever the status: only a body that is no envelope
// falls back to the status.
Result<kit::Document> BybitClient::check_reply(const HttpResponse& response) const {
    Result<kit::Document> doc = kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
    if (!doc) return kit::map_http_failure(response, std::move(doc).error());
    Result<bybit::Envelope> envelope = bybit::read_envelope(doc.value());
    if (!envelope) return kit::map_http_failure(response, std::move(envelope).error());
    // The code is looked up as text in the venue's error table. When the mapping yields no error,
    // the document goes back to the caller as a success despite its nonzero code.
    if (envelope->retCode != 0) {
        std::optional<ExchangeError> error =
            kit::map_venue_error(bybit::kErrors, std::to_string(envelope->retCode), envelope->retMsg, &response);
        if (error) return std::move(*error);
    }
    return doc;
}

Result<kit::Document> BybitClient::signed_call(HttpMethod method, std::string_view path, std::string query,
                                               std::string body) const {
    return call({method, std::string(path), std::move(query), std::move(body), kit::Auth::Signed});
}

Result<kit::Document> BybitClient::signed_post(std::string_view path, const nlohmann::json& body) const {
    OLV_TRY(std::string text, bybit::json_text(body, "request texts must be valid UTF-8"));
    return signed_call(HttpMethod::Post, path, {}, std::move(text));
}

Result<kit::Document> BybitClient::public_call(std::string_view path, std::string query) const {
    return call({HttpMethod::Get, std::string(path), std::move(query), {}, kit::Auth::Public});
}

// The read callback takes what it needs from each page and returns the next cursor; an empty text
// ends the walk, and an error stops it and is passed on.
Status BybitClient::signed_pages(std::string_view path, const kit::ParamList& params,
                                 const std::function<Result<std::string>(const kit::Document&)>& read) const {
    return follow_cursor(params, [&](std::string query) -> Result<std::string> {
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, path, std::move(query)));
        return read(reply);
    });
}

// Like signed_pages, but with the page already read into an OrderList. The list is passed by
// mutable reference, so take may move records out of it, and it returns the cursor for the next
// page.
Status BybitClient::signed_order_pages(std::string_view path, const kit::ParamList& params,
                                       const std::function<Result<std::string>(bybit::OrderList&)>& take) const {
    return follow_cursor(params, [&](std::string query) -> Result<std::string> {
        OLV_TRY(bybit::OrderList page,
                call_read({HttpMethod::Get, std::string(path), std::move(query), {}, kit::Auth::Signed},
                          bybit::scan_order_list_reply, [](const kit::Document& reply) {
                              return bybit::read_order_list(bybit::result_of(reply), {&reply, true});
                          }));
        return take(page);
    });
}

// Every page repeats the same encoded parameters, with the cursor appended from the second page
// on. Because it is joined with "&", params should hold at least one entry. Pages taken before an
// error have already reached the callback, so a caller must not treat what it gathered as
// complete.
Status BybitClient::follow_cursor(const kit::ParamList& params,
                                  const std::function<Result<std::string>(std::string)>& page) const {
    const std::string first = kit::encode_query(params);
    std::string cursor;
    for (int n = 0; n < kMaxPages; ++n) {
        std::string query = first;
        if (!cursor.empty()) query += "&cursor=" + bybit::cursor_component(cursor);
        OLV_TRY(std::string next, page(std::move(query)));
        // A cursor equal to the one just sent also ends the walk, as following it would fetch the
        // same page again. Only the previous cursor is compared; a longer cycle runs until the
        // page limit and ends in the error below.
        if (next.empty() || next == cursor) return {};
        cursor = std::move(next);
    }
    return ExchangeError::deserialization("the venue's list did not end after " + std::to_string(kMaxPages) +
                                          " pages");
}

// Post-only takes the place of the time-in-force in the venue's one field, so it can be combined
// only with GTC, the value that asks for nothing more. IOC or FOK with it is refused rather than
// dropped.
Result<std::string_view> BybitClient::time_in_force(const OrderRequest& request) {
    if (request.post_only) {
        if (request.time_in_force != TimeInForce::Gtc)
            return kit::unsupported_feature(bybit::kCapabilities.display,
                                            "post_only together with a non-GTC time-in-force",
                                            "`PostOnly` is one of the values Bybit's `timeInForce` field takes");
        return std::string_view("PostOnly");
    }
    switch (request.time_in_force) {
        case TimeInForce::Ioc: return std::string_view("IOC");
        case TimeInForce::Fok: return std::string_view("FOK");
        case TimeInForce::Gtc: break;
    }
    return std::string_view("GTC");
}

nlohmann::json BybitClient::order_object(const OrderRequest& r, std::string_view tif, bool with_category) const {
    const bool spot = market_kind != MarketKind::UsdMFutures;
    const bool market_priced = r.type == OrderType::Market || r.type == OrderType::StopMarket;
    nlohmann::json o = nlohmann::json::object();
    if (with_category) o["category"] = category();
    o["symbol"] = bybit::market_id(r.market);
    o["side"] = bybit::kSides.text(r.side);
    o["orderType"] = market_priced ? "Market" : "Limit";
    o["qty"] = kit::decimal_text(r.quantity);
    // A spot market buy's qty is read in the quote coin unless told otherwise.
    if (spot && market_priced) o["marketUnit"] = "baseCoin";
    o["timeInForce"] = tif;
    if (r.price) o["price"] = kit::decimal_text(*r.price);
    if (r.client_order_id) o["orderLinkId"] = *r.client_order_id;
    if (r.reduce_only) o["reduceOnly"] = true;
    // Hedge mode names the position: a buy that opens or a sell that reduces
    // touches the long side (1), the others the short side (2).
    if (!spot && position_mode == PositionMode::Hedge) o["positionIdx"] = (r.side == Side::Buy) != r.reduce_only ? 1 : 2;
    switch (r.stp) {
        case SelfTradePrevention::ExpireMaker: o["smpType"] = "CancelMaker"; break;
        case SelfTradePrevention::ExpireTaker: o["smpType"] = "CancelTaker"; break;
        case SelfTradePrevention::ExpireBoth: o["smpType"] = "CancelBoth"; break;
        case SelfTradePrevention::None: break;
    }
    if (is_stop(r.type) && r.stop_price) {
        o["triggerPrice"] = kit::decimal_text(*r.stop_price);
        // The direction follows from the side alone, without looking at the current price: a buy
        // stop waits for a rise, a sell stop for a fall.
        o["triggerDirection"] = r.side == Side::Buy ? 1 : 2;
        if (spot) o["orderFilter"] = "StopOrder";
    }
    return o;
}

// Writes the stream's auth message, whose signature covers a fixed prefix followed by the expiry
// in milliseconds. The expiry in the arguments must be the very number that was signed. When
// withheld is given, the signature is registered there before the message is built.
std::string BybitClient::auth_text(const Credentials& keys, kit::Withheld* withheld) const {
    const std::int64_t now = now_ms();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t window = recv_window;
    // A window that does not fit beside the clock falls back to the default.
    if (window > kMax || (now > 0 && window > kMax - static_cast<std::uint64_t>(now))) window = bybit::kDefaultWindow;
    // The check above keeps this sum within the signed 64-bit range: with a positive clock, the
    // window is at most the maximum minus now.
    const std::int64_t expires = now + static_cast<std::int64_t>(window);
    const std::string signature =
        hmac_sha256_hex(keys.api_secret.view(), std::string(bybit::kAuthPrehash) + std::to_string(expires));
    if (withheld != nullptr) withheld->add_value(signature);
    nlohmann::json args = nlohmann::json::array({std::string(keys.api_key.view()), expires, signature});
    // The key is written by the JSON writer; one that is not UTF-8 is
    // replaced rather than thrown on (the venue refuses the auth).
    return "{\"op\":\"auth\",\"args\":" + args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

}  // namespace olvane
