// Order entry on spot and on the cross-margin linear swaps: placing (plain
// and trigger orders), cancelling, querying and listing orders, balances.
#include <charconv>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/htx/client.hpp"
#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/htx/records.hpp"
#include "core/exchanges/htx/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/pages.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace htx {

namespace {

using nlohmann::json;

ExchangeError no_such_order(std::string_view id) { return ExchangeError::not_found("order " + quoted(id)); }

ExchangeError futures_market_fok() {
    return kit::unsupported_feature(kVenue, "a FOK time-in-force on a futures market order",
                                    "the futures market order fills what it can at once, IOC-shaped");
}

std::optional<std::string_view> self_match_prevent(SelfTradePrevention stp) noexcept {
    switch (stp) {
        case SelfTradePrevention::ExpireTaker: return "cancel_taker";
        case SelfTradePrevention::ExpireMaker: return "cancel_maker";
        case SelfTradePrevention::ExpireBoth: return "cancel_both";
        case SelfTradePrevention::None: break;
    }
    return std::nullopt;
}

// Whether the venue refused a request in its own words (the order is not
// there, or the request is not one it takes), rather than leaving its
// outcome unknown (a time-out, a lost connection, a rate limit).
bool refused_by_venue(const ExchangeError& e) noexcept {
    using Kind = ExchangeError::Kind;
    return e.kind() == Kind::NotFound || e.kind() == Kind::Venue || e.kind() == Kind::InvalidOrder ||
           e.kind() == Kind::OrderRejected;
}

// Whether an id the plain book does not know under its order id is to be
// asked for as a client order id: the venue's client ids are digits.
bool try_client_id(const ExchangeError& e, std::string_view id) noexcept {
    return e.kind() == ExchangeError::Kind::NotFound && plain_spot_id(id);
}

// The object of a placed swap order or trigger order: `data`, or the first
// member of a `data` list; null when there is none.
const json* placed_record(const kit::Document& reply) {
    const json* data = kit::member(reply.root(), "data");
    if (data != nullptr && data->is_array()) return data->empty() ? nullptr : &data->front();
    return data != nullptr && data->is_object() ? data : nullptr;
}

}  // namespace

// A whole number within the signed 64-bit range: digits, at most a leading "+".
std::optional<std::int64_t> whole_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view position_side_of(const OrderRequest& r, PositionMode mode) noexcept {
    if (mode != PositionMode::Hedge) return "both";
    return (r.side == Side::Buy) != r.reduce_only ? "long" : "short";
}

// The venue takes a whole number from 1 up (digits only); any other text
// could not be sent, and the placed order would name an id the venue never saw.
Result<std::optional<std::string>> swap_client_id(const OrderRequest& r) {
    if (!r.client_order_id) return std::optional<std::string>();
    const std::optional<std::int64_t> id = whole_number(*r.client_order_id);
    if (!id || *id < 1)
        return ExchangeError::invalid_order("HTX futures client order ids are whole numbers from 1 to "
                                            "9223372036854775807, got " + quoted(*r.client_order_id));
    return std::optional<std::string>(std::to_string(*id));
}

Result<json> swap_order_object(const OrderRequest& r, PositionMode mode) {
    OLV_TRY(const std::int64_t volume, contract_count(r.quantity));
    json o = json::object();
    o["contract_code"] = contract_code(r.market);
    o["margin_mode"] = kSwapMarginMode;
    o["position_side"] = position_side_of(r, mode);
    o["side"] = htx::kSides.text(r.side);
    // Whole contracts, as a text; the leverage is the contract's at the venue.
    o["volume"] = std::to_string(volume);
    if (r.reduce_only) o["reduce_only"] = 1;
    if (r.type == OrderType::Market) {
        if (r.time_in_force == TimeInForce::Fok) return futures_market_fok();
        o["type"] = "market";
    } else {
        if (r.time_in_force != TimeInForce::Gtc && r.post_only)
            return kit::unsupported_feature(kVenue, "post_only together with a non-GTC time-in-force",
                                            "the venue's post-only order is an order type of its own, "
                                            "resting until cancelled");
        o["type"] = r.post_only ? "post_only" : "limit";
        if (r.time_in_force == TimeInForce::Ioc) o["time_in_force"] = "ioc";
        if (r.time_in_force == TimeInForce::Fok) o["time_in_force"] = "fok";
        o["price"] = kit::decimal_text(*r.price);
    }
    if (const std::optional<std::string_view> stp = self_match_prevent(r.stp)) o["self_match_prevent"] = *stp;
    OLV_TRY(const std::optional<std::string> client_id, swap_client_id(r));
    if (client_id) o["client_order_id"] = *client_id;
    return o;
}

Result<std::string> order_kind(const OrderRequest& r) {
    if (r.type == OrderType::Market) {
        if (r.time_in_force == TimeInForce::Fok)
            return kit::unsupported_feature(kVenue, "a FOK time-in-force on a market order",
                                            "HTX has no `<side>-market-fok` order kind");
        // The venue reads a spot market buy's amount as quote currency to spend.
        if (r.side == Side::Buy)
            return kit::unsupported_feature(kVenue, "a market buy by base quantity",
                                            "HTX reads a spot market buy's amount in the quote currency; place a "
                                            "limit buy with IOC instead");
        if (r.post_only)
            return kit::unsupported_feature(kVenue, "post_only on a market order",
                                            "HTX's post-only is the `limit-maker` order kind");
        return std::string("market");
    }
    if (r.time_in_force != TimeInForce::Gtc) {
        if (r.post_only)
            return kit::unsupported_feature(kVenue, "post_only together with a non-GTC time-in-force",
                                            "both live in the one `<side>-<kind>` slot");
        return std::string(r.time_in_force == TimeInForce::Fok ? "limit-fok" : "ioc");
    }
    return std::string(r.post_only ? "limit-maker" : "limit");
}

json spot_order_object(const OrderRequest& r, std::string_view kind, const std::string& account) {
    json o = json::object();
    o["account-id"] = account;
    o["amount"] = kit::decimal_text(r.quantity);
    if (r.client_order_id) o["client-order-id"] = *r.client_order_id;
    if (r.price) o["price"] = kit::decimal_text(*r.price);
    o["symbol"] = spot_symbol(r.market);
    o["type"] = std::string(htx::kSides.text(r.side)) + "-" + std::string(kind);
    return o;
}

Order placed_order(const OrderRequest& r, std::string id, bool with_client_id) {
    return kit::accepted_order(r, std::move(id), with_client_id ? r.client_order_id : std::nullopt);
}

std::string placed_spot_id(const json* id, const OrderRequest& request) {
    std::string venue_id = id_text(id);
    if (!venue_id.empty()) return venue_id;
    // The venue names every order it takes. Should a reply not, the order is
    // reported under its client order id, which cancel_order and
    // query_order take, unless that id could be taken for an order number.
    if (request.client_order_id && !plain_spot_id(*request.client_order_id)) return *request.client_order_id;
    return {};
}

Result<std::int64_t> contract_count(const Decimal& quantity) {
    // Orders are whole contracts: rounding would trade another size than asked.
    const Decimal whole = quantity.normalized();
    if (whole.scale() != 0)
        return ExchangeError::invalid_order("HTX futures quantity must be a whole number of contracts, got " +
                                            quantity.to_plain_string());
    const std::optional<std::int64_t> count = whole_number(whole.to_plain_string());
    if (!count || *count <= 0) return ExchangeError::invalid_order("futures volume rounds to zero contracts");
    return *count;
}

bool plain_spot_id(std::string_view id) noexcept {
    if (id.empty()) return false;
    for (const char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

Status check_swap_order_id(std::string_view id) {
    // No id names an empty order, and one with a comma would read as a list
    // where the venue takes one.
    if (id.empty() || id.find(',') != std::string_view::npos)
        return ExchangeError::invalid_order("HTX futures order ids must be non-empty and hold no comma");
    return {};
}

}  // namespace htx

using nlohmann::json;

namespace {

// Reads one record of a swap listing; true once the caller has what it looks for.
using SwapRecordFn = std::function<Result<bool>(const json& record, const kit::ReadContext& ctx)>;

// The query of a swap listing's page: the listing's own parameters, then
// the page's: its size and, past the first page, the row it goes on from.
kit::ParamList swap_page_query(const kit::ParamList& query, const std::string& from) {
    kit::ParamList page = query;
    page.emplace_back("limit", std::to_string(htx::kSwapPageSize));
    if (!from.empty()) {
        page.emplace_back("from", from);
        page.emplace_back("direct", "next");
    }
    return page;
}

// After a swap page of `rows` rows, `fresh` of them not read before, the
// last one's cursor `last`: whether another page follows, which starts from it.
Result<kit::More> next_swap_page(std::string_view what, std::size_t rows, std::size_t fresh, std::string last,
                                 std::string& from) {
    if (rows < static_cast<std::size_t>(htx::kSwapPageSize)) return kit::More::No;
    // A full page that names no row to go on from, or only rows read
    // before, cannot be followed: failing beats a short list.
    if (last.empty() || fresh == 0)
        return ExchangeError::deserialization(std::string(what) + ": a full page gives no row to go on from");
    from = std::move(last);
    return kit::More::Yes;
}

// A swap listing ("data":[...], each row with the cursor "id"), page by
// page, each record through `read`, until its last page or until `read` has
// its record. `query` holds the listing's own parameters; the page's are
// added. The next page starts from the last row's "id"; a row the venue
// gives again (its `from` may be inclusive) is read once, by `id_key`.
Status swap_pages(const HtxClient& client, std::string_view what, std::string_view path, const kit::ParamList& query,
                  std::string_view id_key, const SwapRecordFn& read) {
    std::unordered_set<std::string> seen;
    std::string from;
    return kit::follow_pages(what, htx::kMaxOrderPages, [&](int) -> Result<kit::More> {
        OLV_TRY(kit::Document reply, client.signed_request(HttpMethod::Get, path, swap_page_query(query, from)));
        const kit::ReadContext ctx{&reply};
        const json* data = kit::member(reply.root(), "data");
        if (data != nullptr && data->is_null()) return kit::More::No;  // nothing listed
        if (data == nullptr || !data->is_array()) return ExchangeError::deserialization("missing orders");
        std::size_t fresh = 0;
        for (const json& record : *data) {
            const std::string id = htx::swap_id(kit::member(record, id_key), ctx);
            if (!id.empty() && !seen.insert(id).second) continue;
            ++fresh;
            OLV_TRY(const bool done, read(record, ctx));
            if (done) return kit::More::No;
        }
        if (data->empty()) return kit::More::No;
        return next_swap_page(what, data->size(), fresh, htx::swap_id(kit::member(data->back(), "id"), ctx), from);
    });
}

// The pages of a swap listing of open orders as swap_pages follows them,
// each page's orders given by `fetch` for its query (read from the bytes
// first); each order taken once, by its id, onto `out`.
using SwapPageFetch = std::function<Result<htx::SwapOrderPage>(std::string query)>;
Status follow_swap_orders(std::string_view what, const kit::ParamList& query, const SwapPageFetch& fetch,
                          std::vector<Order>& out) {
    std::unordered_set<std::string> seen;
    std::string from;
    return kit::follow_pages(what, htx::kMaxOrderPages, [&](int) -> Result<kit::More> {
        OLV_TRY(htx::SwapOrderPage page, fetch(kit::encode_query(swap_page_query(query, from))));
        const std::size_t rows = page.orders.size();
        std::size_t fresh = 0;
        for (Order& order : page.orders) {
            if (!order.id.empty() && !seen.insert(order.id).second) continue;
            ++fresh;
            out.push_back(std::move(order));
        }
        return next_swap_page(what, rows, fresh, std::move(page.last), from);
    });
}

// The market of a swap request, in the cross-margin family.
kit::ParamList swap_market(const Symbol& market) {
    return {{"contract_code", htx::contract_code(market)}, {"margin_mode", std::string(htx::kSwapMarginMode)}};
}

}  // namespace

Result<Order> HtxClient::submit_order(const OrderRequest& request) {
    // A client that may not trade here says so before the venue's own refusals.
    OLV_CHECK(ensure_routed());
    if (!credentials) return ExchangeError::invalid_credentials("signed endpoint requires credentials");
    if (request.reduce_only && !swap())
        return kit::unsupported_feature(htx::kVenue, "reduce_only on a spot order",
                                        "spot holds balances, not positions, and has none to reduce");
    if (is_stop(request.type)) return swap() ? place_swap_trigger(request) : place_spot_trigger(request);
    return swap() ? place_swap(request) : place_spot(request);
}

Result<Order> HtxClient::place_spot(const OrderRequest& request) {
    if (request.stp != SelfTradePrevention::None)
        return kit::unsupported_feature(htx::kVenue, "a self-trade-prevention policy",
                                        "HTX's spot order API carries no STP field");
    OLV_TRY(std::string kind, htx::order_kind(request));
    OLV_TRY(std::string account, account_id());
    OLV_TRY(std::string body, htx::json_text(htx::spot_order_object(request, kind, account)));
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSpotPlace, {}, std::move(body)));
    std::string id = htx::placed_spot_id(kit::member(reply.root(), "data"), request);
    if (id.empty()) return ExchangeError::deserialization("missing order id");
    return htx::placed_order(request, std::move(id), true);
}

Result<Order> HtxClient::place_spot_trigger(const OrderRequest& request) {
    if (request.type == OrderType::StopMarket && request.side == Side::Buy)
        return kit::unsupported_feature(htx::kVenue, "a stop-market buy by base quantity",
                                        "HTX reads a spot market buy in the quote currency; place a stop-limit "
                                        "buy instead");
    // The algo order's time in force: gtc (the default), boc (post-only),
    // ioc or fok on a limit order; a market order is ioc only.
    std::optional<std::string_view> tif;
    if (request.type == OrderType::StopLimit) {
        if (request.post_only && request.time_in_force != TimeInForce::Gtc)
            return kit::unsupported_feature(htx::kVenue, "post_only together with a non-GTC time-in-force",
                                            "both are values of the one `timeInForce` field");
        if (request.post_only) tif = "boc";
        else if (request.time_in_force == TimeInForce::Ioc) tif = "ioc";
        else if (request.time_in_force == TimeInForce::Fok) tif = "fok";
    } else if (request.post_only || request.time_in_force == TimeInForce::Fok) {
        return kit::unsupported_feature(htx::kVenue,
                                        request.post_only ? "post_only on a stop-market order"
                                                          : "a FOK time-in-force on a stop-market order",
                                        "HTX's triggered market order is IOC only");
    }
    OLV_TRY(std::string account, account_id());
    // The venue addresses an algo order by its clientOrderId alone: one is
    // always sent, and it is the id this client reports.
    const std::string client_id = request.client_order_id ? *request.client_order_id : make_client_order_id();
    json o = json::object();
    o["accountId"] = account;
    o["clientOrderId"] = client_id;
    if (request.price) o["orderPrice"] = kit::decimal_text(*request.price);
    o["orderSide"] = htx::kSides.text(request.side);
    o["orderSize"] = kit::decimal_text(request.quantity);
    o["orderType"] = request.type == OrderType::StopLimit ? "limit" : "market";
    o["stopPrice"] = kit::decimal_text(*request.stop_price);
    o["symbol"] = htx::spot_symbol(request.market);
    if (tif) o["timeInForce"] = std::string(*tif);
    OLV_TRY(std::string body, htx::json_text(o));
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSpotAlgoOrders, {}, std::move(body)));
    const json* data = kit::member(reply.root(), "data");
    if (data == nullptr) return ExchangeError::deserialization("missing order data");
    // The reply names the order by the clientOrderId sent.
    const std::string_view named = kit::str_or_empty(*data, "clientOrderId");
    std::string id = named.empty() ? client_id : std::string(named);
    stop_ids.remember(id);
    return kit::accepted_order(request, std::move(id), client_id);
}

Result<Order> HtxClient::place_swap(const OrderRequest& request) {
    OLV_TRY(const json order, htx::swap_order_object(request, position_mode));
    OLV_TRY(std::string body, htx::json_text(order));
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapOrder, {}, std::move(body)));
    // {"code":200,"data":{"order_id":"1551218163888664576","client_order_id":"1700000000001"},...}
    const json* data = kit::member(reply.root(), "data");
    std::string id = data != nullptr ? htx::swap_id(kit::member(*data, "order_id"), kit::ReadContext{&reply}) : "";
    // The venue took the order. Should its reply not name it, the order is
    // reported under the client order id it was sent with, which
    // cancel_order and query_order take too: an error would invite placing
    // it again.
    if (id.empty() && order.contains("client_order_id")) id = order["client_order_id"].get<std::string>();
    if (id.empty()) return ExchangeError::deserialization("missing order id");
    return htx::placed_order(request, std::move(id), true);
}

Result<Order> HtxClient::place_swap_trigger(const OrderRequest& request) {
    OLV_TRY(const std::int64_t volume, htx::contract_count(request.quantity));
    // The order a trigger places is a plain limit order at its price, or a
    // market-priced one: no post-only, IOC or FOK kind.
    if (request.type == OrderType::StopLimit && (request.post_only || request.time_in_force != TimeInForce::Gtc))
        return kit::unsupported_feature(htx::kVenue,
                                        request.post_only ? "post_only on a futures stop-limit order"
                                                          : "an IOC or FOK time-in-force on a futures stop-limit order",
                                        "HTX's trigger order places a plain limit order");
    if (request.type == OrderType::StopMarket && request.time_in_force == TimeInForce::Fok)
        return htx::futures_market_fok();
    OLV_TRY(const std::optional<std::string> client_id, htx::swap_client_id(request));
    json o = json::object();
    if (client_id) o["algo_client_order_id"] = *client_id;
    o["contract_code"] = htx::contract_code(request.market);
    o["margin_mode"] = htx::kSwapMarginMode;
    o["position_side"] = htx::position_side_of(request, position_mode);
    o["side"] = htx::kSides.text(request.side);
    o["type"] = htx::kSwapAlgoType;
    // Without a price the triggered order takes the best five levels, as the
    // venue's market orders do.
    if (request.price) {
        o["price"] = kit::decimal_text(*request.price);
    } else {
        o["price_match"] = "optimal_5";
    }
    if (request.reduce_only) o["reduce_only"] = true;
    o["trigger_price"] = kit::decimal_text(*request.stop_price);
    o["trigger_price_type"] = "last";
    o["volume"] = std::to_string(volume);
    OLV_TRY(std::string body, htx::json_text(o));
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapAlgoOrder, {}, std::move(body)));
    // {"code":200,"data":[{"algo_id":"1551218163888664577","algo_client_order_id":"1700000000001"}],...}
    const json* placed = htx::placed_record(reply);
    if (placed == nullptr) return ExchangeError::deserialization("missing order data");
    std::string id = htx::swap_id(kit::member(*placed, "algo_id"), kit::ReadContext{&reply});
    if (id.empty()) return ExchangeError::deserialization("missing order id");
    stop_ids.remember(id);
    return htx::placed_order(request, std::move(id), true);
}

// ---- cancel ----

Status HtxClient::submit_cancel(const Symbol& market, const std::string& order_id) {
    if (swap()) {
        OLV_CHECK(ensure_routed());
        OLV_CHECK(htx::check_swap_order_id(order_id));
        return kit::in_order_book(
            stop_ids, order_id, [&] { return cancel_swap(market, order_id); },
            [&] { return cancel_swap_trigger(market, order_id); });
    }
    if (!htx::plain_spot_id(order_id)) return cancel_spot_client(order_id);
    return kit::in_order_book(
        stop_ids, order_id, [&] { return cancel_spot(order_id); }, [&] { return cancel_spot_client(order_id); });
}

Status HtxClient::cancel_spot(const std::string& order_id) {
    OLV_TRY(const std::string segment, kit::path_segment(order_id));
    const std::string path = std::string(htx::kSpotOrders) + segment + "/submitcancel";
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, path, {}, "{}"));
    return {};
}

Status HtxClient::cancel_spot_algo(const std::string& client_order_id) {
    std::vector<htx::Refusal> refused;
    cancel_spot_algo_ids({client_order_id}, refused);
    if (refused.empty()) return {};
    if (refused.front().failure) return *refused.front().failure;
    // The venue gives no reason: the order has triggered, was cancelled, or
    // never was.
    return ExchangeError::not_found("HTX did not cancel trigger order " + quoted(client_order_id) +
                                    ": it is not an open trigger order");
}

Status HtxClient::cancel_spot_client(const std::string& client_order_id) {
    Status algo = cancel_spot_algo(client_order_id);
    if (algo || algo.error().kind() != ExchangeError::Kind::NotFound) return algo;
    // No open trigger order by that name: the plain order that carries it
    // (the one a trigger placed, or one placed under that client id).
    OLV_TRY(std::string body, htx::json_text(json{{"client-order-id", client_order_id}}));
    Result<kit::Document> reply = signed_request(HttpMethod::Post, htx::kSpotCancelClientOrder, {}, std::move(body));
    if (!reply) {
        if (reply.error().kind() == ExchangeError::Kind::NotFound) return algo;
        return std::move(reply).error();
    }
    // The cancel state: 10 "cancelling" takes the cancel; -1, 5, 6 and 7
    // name an order already closed (long ago, partly cancelled, filled,
    // cancelled).
    const json* state = kit::member(reply.value().root(), "data");
    const std::optional<std::int64_t> code = state != nullptr ? kit::as_i64(*state) : std::nullopt;
    if (code == 10) return {};
    return ExchangeError::venue(code ? std::to_string(*code) : std::string(),
                                "HTX did not cancel order " + quoted(client_order_id) + ": it is no longer open");
}

Status HtxClient::cancel_swap(const Symbol& market, const std::string& order_id) {
    const auto cancel = [&](std::string_view key) -> Status {
        OLV_TRY(std::string body,
                htx::json_text(json{{"contract_code", htx::contract_code(market)}, {key, order_id}}));
        // The reply acknowledges the request; the order's state tells the rest.
        OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapCancel, {}, std::move(body)));
        return {};
    };
    Status by_id = cancel("order_id");
    if (by_id || !htx::try_client_id(by_id.error(), order_id)) return by_id;
    // No order under that id: the one placed with it as its client order id.
    Status by_client = cancel("client_order_id");
    if (by_client || !htx::refused_by_venue(by_client.error())) return by_client;
    return by_id;
}

Status HtxClient::cancel_swap_trigger(const Symbol& market, const std::string& order_id) {
    std::vector<htx::Refusal> refused;
    cancel_swap_trigger_ids(market, {order_id}, refused);
    if (refused.empty()) return {};
    const htx::Refusal& refusal = refused.front();
    if (refusal.failure) return *refusal.failure;
    // The venue's own verdict on the order, where it gave one.
    if (!refusal.code.empty()) return kit::venue_error(htx::kErrors, refusal.code, refusal.message);
    return kit::batch_cancel_outcome({order_id}, {htx::refusal_error(refusal)});
}

// ---- query ----

Result<Order> HtxClient::fetch_order(const Symbol& market, const std::string& order_id) {
    if (swap()) {
        OLV_CHECK(ensure_routed());
        OLV_CHECK(htx::check_swap_order_id(order_id));
        return kit::in_order_book(
            stop_ids, order_id, [&] { return query_swap(market, order_id); },
            [&] { return query_swap_trigger(market, order_id); });
    }
    if (!htx::plain_spot_id(order_id)) return query_spot_client(market, order_id);
    return kit::in_order_book(
        stop_ids, order_id, [&] { return query_spot(market, order_id); },
        [&] { return query_spot_client(market, order_id); });
}

Result<Order> HtxClient::query_spot(const Symbol& market, const std::string& order_id) {
    OLV_TRY(const std::string segment, kit::path_segment(order_id));
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Get, std::string(htx::kSpotOrders) + segment, {}));
    const json* data = kit::member(reply.root(), "data");
    if (data == nullptr) return ExchangeError::deserialization("missing order data");
    return htx::parse_spot_order(market, *data, kit::ReadContext{&reply});
}

Result<Order> HtxClient::query_spot_algo(const Symbol& market, const std::string& client_order_id) {
    OLV_TRY(kit::Document reply,
            signed_request(HttpMethod::Get, htx::kSpotAlgoSpecific, {{"clientOrderId", client_order_id}}));
    const json* data = kit::member(reply.root(), "data");
    if (data == nullptr || !data->is_object() || data->empty()) return htx::no_such_order(client_order_id);
    OLV_TRY(htx::StopRecord record, htx::parse_algo_order(market, *data, kit::ReadContext{&reply}));
    if (record.order.id.empty()) record.order.id = client_order_id;
    stop_ids.remember(record.order.id);
    if (!record.placed_id.empty()) {
        OLV_TRY(const Order placed, query_spot(market, record.placed_id));
        htx::adopt_placed(record.order, placed);
    }
    return std::move(record.order);
}

Result<Order> HtxClient::query_spot_client(const Symbol& market, const std::string& client_order_id) {
    Result<Order> algo = query_spot_algo(market, client_order_id);
    if (algo || algo.error().kind() != ExchangeError::Kind::NotFound) return algo;
    // No trigger order by that name: the plain order that carries it.
    Result<kit::Document> reply =
        signed_request(HttpMethod::Get, htx::kSpotClientOrder, {{"clientOrderId", client_order_id}});
    if (!reply) {
        if (reply.error().kind() == ExchangeError::Kind::NotFound) return algo;
        return std::move(reply).error();
    }
    const json* data = kit::member(reply.value().root(), "data");
    if (data == nullptr || !data->is_object()) return algo;
    return htx::parse_spot_order(market, *data, kit::ReadContext{&reply.value()});
}

Result<Order> HtxClient::query_swap(const Symbol& market, const std::string& order_id) {
    const auto query = [&](std::string_view key) -> Result<Order> {
        kit::ParamList params = swap_market(market);
        params.emplace_back(std::string(key), order_id);
        OLV_TRY(kit::Document reply, signed_request(HttpMethod::Get, htx::kSwapOrder, params));
        // "data" is the order itself; an empty one, or none, names no order.
        const json* record = htx::placed_record(reply);
        if (record == nullptr || record->empty()) return htx::no_such_order(order_id);
        return htx::parse_swap_order(market, *record, kit::ReadContext{&reply});
    };
    Result<Order> by_id = query("order_id");
    if (by_id || !htx::try_client_id(by_id.error(), order_id)) return by_id;
    // No order under that id: the one placed with it as its client order id.
    Result<Order> by_client = query("client_order_id");
    if (by_client || !htx::refused_by_venue(by_client.error())) return by_client;
    return by_id;
}

Result<Order> HtxClient::query_swap_trigger(const Symbol& market, const std::string& order_id) {
    std::optional<htx::StopRecord> found;
    const auto matches = [&](const json& record, const kit::ReadContext& ctx) {
        return htx::swap_id(kit::member(record, "algo_id"), ctx) == order_id;
    };
    // The one trigger order by its id; the venue may not show one placed a
    // moment ago there yet, so the open list and the history follow.
    const kit::ParamList by_id{{"algo_id", order_id},
                               {"contract_code", htx::contract_code(market)},
                               {"type", std::string(htx::kSwapAlgoType)}};
    // A refusal in the venue's own words (an id it does not take there) is
    // left to the lists, which answer for every id.
    Result<kit::Document> reply = signed_request(HttpMethod::Get, htx::kSwapAlgoOrder, by_id);
    if (!reply && !htx::refused_by_venue(reply.error())) return std::move(reply).error();
    if (reply) {
        const kit::ReadContext ctx{&reply.value()};
        const json* record = htx::placed_record(reply.value());
        if (record != nullptr && matches(*record, ctx)) {
            OLV_TRY(htx::StopRecord r, htx::parse_trigger_order(market, *record, ctx));
            found = std::move(r);
        }
    }
    const auto find = [&](htx::Listing from) -> SwapRecordFn {
        return [&, from](const json& record, const kit::ReadContext& ctx) -> Result<bool> {
            if (!matches(record, ctx)) return false;
            OLV_TRY(htx::StopRecord r, htx::parse_trigger_order(market, record, ctx, from));
            found = std::move(r);
            return true;
        };
    };
    kit::ParamList listing{{"contract_code", htx::contract_code(market)}, {"type", std::string(htx::kSwapAlgoType)}};
    if (!found)
        OLV_CHECK(swap_pages(*this, "HTX open trigger orders", htx::kSwapAlgoOpenOrders, listing, "algo_id",
                             find(htx::Listing::Open)));
    if (!found) {
        // Every finished state, as far back as the venue keeps them.
        listing.emplace_back("margin_mode", std::string(htx::kSwapMarginMode));
        OLV_CHECK(swap_pages(*this, "HTX trigger order history", htx::kSwapAlgoHistory, listing, "algo_id",
                             find(htx::Listing::One)));
    }
    if (!found) return htx::no_such_order(order_id);
    stop_ids.remember(order_id);
    if (!found->placed_id.empty()) {
        OLV_TRY(const Order placed, query_swap(market, found->placed_id));
        htx::adopt_placed(found->order, placed);
    }
    return std::move(found->order);
}

// ---- open orders ----

Result<std::vector<Order>> HtxClient::open_orders(const std::optional<Symbol>& market) {
    std::vector<Order> out;
    if (!swap()) {
        OLV_CHECK(list_spot(market, out));
        OLV_CHECK(list_spot_algo(market, out));
        return out;
    }
    OLV_CHECK(ensure_routed());
    if (!market) return ExchangeError::invalid_order("HTX futures open_orders requires a symbol");
    OLV_CHECK(list_swap(*market, out));
    OLV_CHECK(list_swap_triggers(*market, out));
    return out;
}

Status HtxClient::list_spot(const std::optional<Symbol>& market, std::vector<Order>& out) {
    OLV_TRY(std::string account, account_id());
    // Newest first, 500 a page; the next page starts from the last id seen.
    // An id the venue gives again (its `from` may be inclusive) is read once.
    std::unordered_set<std::string> seen;
    std::string from;
    return kit::follow_pages("HTX open orders", htx::kMaxOrderPages, [&](int) -> Result<kit::More> {
        kit::ParamList query{{"account-id", account}, {"size", std::to_string(htx::kSpotOrderPageSize)}};
        if (market) query.emplace_back("symbol", htx::spot_symbol(*market));
        if (!from.empty()) {
            query.emplace_back("from", from);
            query.emplace_back("direct", "next");
        }
        OLV_TRY(std::vector<Order> page,
                call_read({HttpMethod::Get, std::string(htx::kSpotOpenOrders), kit::encode_query(query), {},
                           kit::Auth::Signed},
                          [&](std::string_view body) { return htx::scan_spot_orders_reply(body, market); },
                          [&](const kit::Document& reply) { return htx::spot_orders_from_document(reply, market); }));
        const bool full = page.size() >= static_cast<std::size_t>(htx::kSpotOrderPageSize);
        // The last order's id is its "id" as the order read it.
        const std::string last = page.empty() ? std::string() : page.back().id;
        std::size_t fresh = 0;
        for (Order& order : page) {
            if (!order.id.empty() && !seen.insert(order.id).second) continue;
            ++fresh;
            out.push_back(std::move(order));
        }
        if (!full) return kit::More::No;
        // A full page that names no order to go on from, or only orders
        // read before, cannot be followed: failing beats a short list.
        if (last.empty() || fresh == 0)
            return ExchangeError::deserialization("HTX open orders: a full page gives no order to go on from");
        from = last;
        return kit::More::Yes;
    });
}

Status HtxClient::list_spot_algo(const std::optional<Symbol>& market, std::vector<Order>& out) {
    std::string from;
    return kit::follow_pages("HTX open trigger orders", htx::kMaxOrderPages, [&](int) -> Result<kit::More> {
        kit::ParamList query{{"limit", std::to_string(htx::kSpotOrderPageSize)}};
        if (market) query.emplace_back("symbol", htx::spot_symbol(*market));
        if (!from.empty()) query.emplace_back("fromId", from);
        OLV_TRY(htx::AlgoOrderPage page,
                call_read({HttpMethod::Get, std::string(htx::kSpotAlgoOpening), kit::encode_query(query), {},
                           kit::Auth::Signed},
                          [&](std::string_view body) { return htx::scan_algo_orders_reply(body, market); },
                          [&](const kit::Document& reply) { return htx::algo_orders_from_document(reply, market); }));
        const bool empty = page.orders.empty();
        for (Order& order : page.orders) {
            stop_ids.remember(order.id);
            out.push_back(std::move(order));
        }
        // "nextId" stands beside "data" while more orders follow.
        if (page.next.empty() || empty) return kit::More::No;
        if (page.next == from)
            return ExchangeError::deserialization("HTX open trigger orders: the next page is the one just read");
        from = std::move(page.next);
        return kit::More::Yes;
    });
}

Status HtxClient::list_swap(const Symbol& market, std::vector<Order>& out) {
    return follow_swap_orders("HTX open orders", swap_market(market), [&](std::string query) {
        return call_read({HttpMethod::Get, std::string(htx::kSwapOpenOrders), std::move(query), {}, kit::Auth::Signed},
                         [&](std::string_view body) { return htx::scan_swap_orders_reply(body, market); },
                         [&](const kit::Document& reply) { return htx::swap_orders_from_document(reply, market); });
    }, out);
}

Status HtxClient::list_swap_triggers(const Symbol& market, std::vector<Order>& out) {
    const kit::ParamList listing{{"contract_code", htx::contract_code(market)},
                                 {"type", std::string(htx::kSwapAlgoType)}};
    const std::size_t first = out.size();
    OLV_CHECK(follow_swap_orders("HTX open trigger orders", listing, [&](std::string query) {
        return call_read(
            {HttpMethod::Get, std::string(htx::kSwapAlgoOpenOrders), std::move(query), {}, kit::Auth::Signed},
            [&](std::string_view body) { return htx::scan_swap_triggers_reply(body, market); },
            [&](const kit::Document& reply) { return htx::swap_triggers_from_document(reply, market); });
    }, out));
    for (std::size_t i = first; i < out.size(); ++i) stop_ids.remember(out[i].id);
    return {};
}

Result<std::vector<Balance>> HtxClient::balances() {
    std::vector<Balance> out;
    if (swap()) return swap_balances();
    OLV_TRY(std::string account, account_id());
    OLV_TRY(kit::Document reply,
            signed_request(HttpMethod::Get,
                           std::string(htx::kAccounts) + "/" + kit::percent_encode(account) + "/balance", {}));
    const kit::ReadContext ctx{&reply};
    const json* data = kit::member(reply.root(), "data");
    const json* list = data != nullptr ? kit::member(*data, "list") : nullptr;
    if (list == nullptr || !list->is_array()) return ExchangeError::deserialization("missing balance list");
    // One entry per currency and kind of amount: "frozen" is locked, any
    // other kind free.
    out.reserve(list->size());
    for (const json& entry : *list) {
        Balance b{kit::asset_name(kit::str_or_empty(entry, "currency")), {}, {}};
        Decimal& slot = kit::str_or_empty(entry, "type") == "frozen" ? b.locked : b.free;
        OLV_TRY(slot, kit::optional_quantity_field(entry, "balance", ctx));
        out.push_back(std::move(b));
    }
    return kit::merge_by_asset(std::move(out));
}

Result<std::vector<Balance>> HtxClient::swap_balances() {
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Get, htx::kSwapBalance, {}));
    const json* data = kit::member(reply.root(), "data");
    if (data == nullptr || !data->is_object()) return ExchangeError::deserialization("missing account data");
    return htx::parse_swap_account(*data, kit::ReadContext{&reply});
}

}  // namespace olvane
