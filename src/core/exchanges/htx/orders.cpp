// Order entry on spot and on the cross-margin linear swaps: placing (plain
// and trigger orders), cancelling, querying and listing orders, balances.
#include <charconv>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/htx/client.hpp"
#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/htx/records.hpp"
#include "core/exchanges/htx/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace htx {

namespace {

using nlohmann::json;

constexpr std::string_view kVenue = kCapabilities.display;

std::string_view side_text(Side side) noexcept { return side == Side::Buy ? "buy" : "sell"; }

// A whole number within the signed 64-bit range: digits, at most a leading "+".
std::optional<std::int64_t> whole_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The order id of a placement reply's data: order_id_str, order_id or
// clientOrderId, whichever comes first; a number in its digits.
std::string placed_id(const json& data) {
    for (const char* key : {"order_id_str", "order_id", "clientOrderId"}) {
        if (const json* v = kit::member(data, key)) return v->is_string() ? v->get<std::string>() : v->dump();
    }
    return data.is_string() ? data.get<std::string>() : std::string();
}

}  // namespace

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
    o["type"] = std::string(side_text(r.side)) + "-" + std::string(kind);
    return o;
}

Order placed_order(const OrderRequest& r, std::string id, bool with_client_id) {
    return kit::accepted_order(r, std::move(id), with_client_id ? r.client_order_id : std::nullopt);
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

Status check_swap_order_id(std::string_view id) {
    // The venue reads a list of ids split at commas.
    if (id.empty() || id.find(',') != std::string_view::npos)
        return ExchangeError::invalid_order("HTX futures order ids must be non-empty and hold no comma");
    return {};
}

}  // namespace htx

using nlohmann::json;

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
    const json* data = kit::member(reply.root(), "data");
    if (data == nullptr || !data->is_string()) return ExchangeError::deserialization("missing order id");
    return htx::placed_order(request, data->get<std::string>(), true);
}

Result<Order> HtxClient::place_spot_trigger(const OrderRequest& request) {
    if (request.type == OrderType::StopMarket && request.side == Side::Buy)
        return kit::unsupported_feature(htx::kVenue, "a stop-market buy by base quantity",
                                        "HTX reads a spot market buy in the quote currency; place a stop-limit "
                                        "buy instead");
    OLV_TRY(std::string account, account_id());
    json o = json::object();
    o["accountId"] = account;
    o["clientOrderId"] = request.client_order_id ? *request.client_order_id : make_client_order_id();
    if (request.price) o["orderPrice"] = kit::decimal_text(*request.price);
    o["orderSide"] = htx::side_text(request.side);
    o["orderSize"] = kit::decimal_text(request.quantity);
    o["orderType"] = request.type == OrderType::StopLimit ? "limit" : "market";
    o["stopPrice"] = kit::decimal_text(*request.stop_price);
    o["symbol"] = htx::spot_symbol(request.market);
    OLV_TRY(std::string body, htx::json_text(o));
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSpotAlgoOrders, {}, std::move(body)));
    const json* data = kit::member(reply.root(), "data");
    if (data == nullptr) return ExchangeError::deserialization("missing order data");
    return htx::placed_order(request, htx::placed_id(*data), true);
}

Result<Order> HtxClient::place_swap(const OrderRequest& request) {
    OLV_TRY(const std::int64_t volume, htx::contract_count(request.quantity));
    json o = json::object();
    o["contract_code"] = htx::contract_code(request.market);
    o["direction"] = htx::side_text(request.side);
    o["offset"] = request.reduce_only ? "close" : "open";
    o["lever_rate"] = lever_rate;
    o["volume"] = volume;
    const bool fok = request.time_in_force == TimeInForce::Fok;
    if (request.type == OrderType::Market) {
        if (fok)
            return kit::unsupported_feature(htx::kVenue, "a FOK time-in-force on a futures market order",
                                            "the futures market order is `optimal_5`, which is IOC-shaped");
        o["order_price_type"] = "optimal_5";
    } else {
        if (request.time_in_force != TimeInForce::Gtc && request.post_only)
            return kit::unsupported_feature(htx::kVenue, "post_only together with a non-GTC time-in-force",
                                            "both are values of the one `order_price_type` field");
        o["order_price_type"] = fok ? "fok"
                                : request.time_in_force == TimeInForce::Ioc ? "ioc"
                                : request.post_only ? "post_only"
                                                    : "limit";
        o["price"] = kit::decimal_text(*request.price);
    }
    if (request.client_order_id) {
        // The venue's client order id is an integer from 1 up; any other text
        // could not be sent, and the placed order would name an id the venue
        // never saw.
        const std::optional<std::int64_t> id = htx::whole_number(*request.client_order_id);
        if (!id || *id < 1)
            return ExchangeError::invalid_order("HTX futures client order ids are whole numbers from 1 to "
                                                "9223372036854775807, got " + quoted(*request.client_order_id));
        o["client_order_id"] = *id;
    }
    OLV_TRY(std::string body, htx::json_text(o));
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapOrder, {}, std::move(body)));
    const json* data = kit::member(reply.root(), "data");
    if (data == nullptr) return ExchangeError::deserialization("missing order data");
    const json* id_str = kit::member(*data, "order_id_str");
    std::string id = id_str != nullptr && id_str->is_string() ? id_str->get<std::string>()
                                                              : htx::id_text(kit::member(*data, "order_id"));
    if (id.empty()) return ExchangeError::deserialization("missing order id");
    return htx::placed_order(request, std::move(id), true);
}

Result<Order> HtxClient::place_swap_trigger(const OrderRequest& request) {
    OLV_TRY(const std::int64_t volume, htx::contract_count(request.quantity));
    if (request.client_order_id)
        return kit::unsupported_feature(htx::kVenue, "a client order id on a futures trigger order",
                                        "HTX's trigger-order request carries none");
    json o = json::object();
    o["contract_code"] = htx::contract_code(request.market);
    o["direction"] = htx::side_text(request.side);
    o["lever_rate"] = lever_rate;
    o["offset"] = request.reduce_only ? "close" : "open";
    if (request.price) o["order_price"] = kit::decimal_text(*request.price);
    o["order_price_type"] = request.price ? "limit" : "optimal_5";
    o["trigger_price"] = kit::decimal_text(*request.stop_price);
    o["trigger_type"] = request.side == Side::Buy ? "ge" : "le";
    o["volume"] = volume;
    OLV_TRY(std::string body, htx::json_text(o));
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapTriggerOrder, {}, std::move(body)));
    const json* data = kit::member(reply.root(), "data");
    if (data == nullptr) return ExchangeError::deserialization("missing order data");
    return htx::placed_order(request, htx::placed_id(*data), false);
}

Status HtxClient::cancel_order(const Symbol& market, const std::string& order_id) {
    if (swap()) return cancel_swap_orders(market, {order_id});
    const std::string path = std::string(htx::kSpotOrders) + kit::percent_encode(order_id) + "/submitcancel";
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, path, {}, "{}"));
    return {};
}

Result<Order> HtxClient::query_order(const Symbol& market, const std::string& order_id) {
    if (!swap()) {
        OLV_TRY(kit::Document reply,
                signed_request(HttpMethod::Get, std::string(htx::kSpotOrders) + kit::percent_encode(order_id), {}));
        const json* data = kit::member(reply.root(), "data");
        if (data == nullptr) return ExchangeError::deserialization("missing order data");
        return htx::parse_spot_order(market, *data, kit::ReadContext{&reply});
    }
    OLV_CHECK(htx::check_swap_order_id(order_id));
    OLV_TRY(std::string body,
            htx::json_text(json{{"contract_code", htx::contract_code(market)}, {"order_id", order_id}}));
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapOrderInfo, {}, std::move(body)));
    const json* data = kit::member(reply.root(), "data");
    if (data == nullptr || !data->is_array() || data->empty())
        return ExchangeError::not_found("order " + quoted(order_id));
    return htx::parse_swap_order(market, data->front(), kit::ReadContext{&reply});
}

Result<std::vector<Order>> HtxClient::open_orders(const std::optional<Symbol>& market) {
    std::vector<Order> out;
    if (!swap()) {
        OLV_TRY(std::string account, account_id());
        kit::ParamList query{{"account-id", account}};
        if (market) query.emplace_back("symbol", htx::spot_symbol(*market));
        OLV_TRY(kit::Document reply, signed_request(HttpMethod::Get, htx::kSpotOpenOrders, query));
        const json* data = kit::member(reply.root(), "data");
        if (data == nullptr || !data->is_array()) return ExchangeError::deserialization("missing orders");
        for (const json& record : *data) {
            const Symbol symbol = market ? *market : htx::split_spot_symbol(kit::str_or_empty(record, "symbol"));
            OLV_TRY(Order order, htx::parse_spot_order(symbol, record, kit::ReadContext{&reply}));
            out.push_back(std::move(order));
        }
        return out;
    }
    if (!market) return ExchangeError::invalid_order("HTX futures open_orders requires a symbol");
    // The venue pages the list (20 orders a page unless asked for more): every
    // page is read, so that no working order is left out.
    for (std::int64_t page = 1; page <= htx::kMaxOrderPages; ++page) {
        OLV_TRY(std::string body, htx::json_text(json{{"contract_code", htx::contract_code(*market)},
                                                      {"page_index", page},
                                                      {"page_size", htx::kOrderPageSize}}));
        OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapOpenOrders, {}, std::move(body)));
        const json* data = kit::member(reply.root(), "data");
        const json* orders = data != nullptr ? kit::member(*data, "orders") : nullptr;
        if (orders == nullptr || !orders->is_array()) return ExchangeError::deserialization("missing orders");
        for (const json& record : *orders) {
            OLV_TRY(Order order, htx::parse_swap_order(*market, record, kit::ReadContext{&reply}));
            out.push_back(std::move(order));
        }
        const std::int64_t pages = htx::time_member(*data, "total_page");
        if (page >= pages || orders->empty()) break;
    }
    return out;
}

Result<std::vector<Balance>> HtxClient::balances() {
    std::vector<Balance> out;
    if (swap()) {
        OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapAccountInfo, {}, "{}"));
        const kit::ReadContext ctx{&reply};
        const json* data = kit::member(reply.root(), "data");
        if (data == nullptr || !data->is_array()) return ExchangeError::deserialization("missing account data");
        for (const json& entry : *data) {
            Balance b;
            const json* asset = kit::member(entry, "margin_asset");
            b.asset = asset != nullptr && asset->is_string() ? asset->get<std::string>() : "USDT";
            // The cross account writes what may be withdrawn; "margin_available"
            // where a reply carries it.
            OLV_TRY(b.free, kit::optional_decimal_field(entry,
                                                        kit::member(entry, "margin_available") != nullptr
                                                            ? "margin_available"
                                                            : "withdraw_available",
                                                        ctx));
            OLV_TRY(b.locked, kit::optional_decimal_field(entry, "margin_frozen", ctx));
            out.push_back(std::move(b));
        }
        return out;
    }
    OLV_TRY(std::string account, account_id());
    OLV_TRY(kit::Document reply,
            signed_request(HttpMethod::Get,
                           std::string(htx::kAccounts) + "/" + kit::percent_encode(account) + "/balance", {}));
    const kit::ReadContext ctx{&reply};
    const json* data = kit::member(reply.root(), "data");
    const json* list = data != nullptr ? kit::member(*data, "list") : nullptr;
    if (list == nullptr || !list->is_array()) return ExchangeError::deserialization("missing balance list");
    std::map<std::string, Balance> by_asset;  // byte order of the currency
    for (const json& entry : *list) {
        const std::string currency(kit::str_or_empty(entry, "currency"));
        Balance& b = by_asset[currency];
        b.asset = currency;
        Decimal& slot = kit::str_or_empty(entry, "type") == "frozen" ? b.locked : b.free;
        OLV_TRY(const Decimal amount, kit::optional_quantity_field(entry, "balance", ctx));
        const std::optional<Decimal> sum = slot.checked_add(amount);
        if (!sum) return ExchangeError::deserialization("balance of " + quoted(currency) + " is out of range");
        slot = *sum;
    }
    out.reserve(by_asset.size());
    for (auto& [asset, b] : by_asset) out.push_back(std::move(b));
    return out;
}

}  // namespace olvane
