// Order entry alike on both APIs: the time-in-force forms, placing,
// querying and cancelling in the plain book or the price-triggered one, and
// the listings of open orders.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/pages.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane {

namespace gate {

Result<std::optional<std::string_view>> limit_time_in_force(const OrderRequest& r) {
    if (r.post_only) {
        if (r.time_in_force != TimeInForce::Gtc)
            return kit::unsupported_feature(kVenue, "post_only together with a non-GTC time-in-force",
                                            "`poc` is Gate's post-only and is itself a time-in-force");
        return std::optional<std::string_view>("poc");
    }
    switch (r.time_in_force) {
        case TimeInForce::Ioc: return std::optional<std::string_view>("ioc");
        case TimeInForce::Fok: return std::optional<std::string_view>("fok");
        case TimeInForce::Gtc: break;
    }
    return std::optional<std::string_view>();
}

Result<std::string_view> trigger_time_in_force(const OrderRequest& r) {
    if (r.post_only)
        return kit::unsupported_feature(kVenue, "post_only on a price-triggered order",
                                        "the order Gate places when the trigger fires is GTC or IOC, never post-only");
    switch (r.time_in_force) {
        case TimeInForce::Ioc: return std::string_view("ioc");
        case TimeInForce::Fok:
            return kit::unsupported_feature(kVenue, "a FOK time-in-force on a price-triggered order",
                                            "the order Gate places when the trigger fires is GTC or IOC");
        case TimeInForce::Gtc: break;
    }
    return std::string_view("gtc");
}

}  // namespace gate

Result<Order> GateClient::submit_order(const OrderRequest& r) {
    if (is_stop(r.type)) return place_price_order(r);
    OLV_TRY(nlohmann::json body, order_body(r));
    OLV_TRY(std::string text, gate::dump_json(body));
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Post, std::string(gate::kOrders.of(market_kind)), {}, std::move(text)));
    return read_order(reply.root(), r.market, kit::ReadContext{&reply});
}

Result<Order> GateClient::place_price_order(const OrderRequest& r) {
    OLV_TRY(nlohmann::json body, price_order_body(r));
    OLV_TRY(std::string text, gate::dump_json(body));
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Post, std::string(gate::kPriceOrders.of(market_kind)), {}, std::move(text)));
    // Acknowledged by id only; the rest is the request. The venue keeps no
    // client order id for it: the caller's, when given, is handed back as given.
    std::optional<std::string> id = gate::id_text(reply.root(), "id");
    if (!id || id->empty() || *id == "null")
        return ExchangeError::deserialization(
            "the reply carries no id for this price-triggered order; it may rest: look for it in open_orders "
            "before placing it again");
    stop_ids.remember(*id);
    return kit::accepted_order(r, std::move(*id), r.client_order_id);
}

Result<std::string> GateClient::order_path(const std::string& order_id, bool price_order) const {
    OLV_TRY(const std::string segment, kit::path_segment(order_id));
    std::string path(price_order ? gate::kPriceOrders.of(market_kind) : gate::kOrders.of(market_kind));
    path += '/';
    path += segment;
    return path;
}

Result<Order> GateClient::query_plain_order(const Symbol& market, const std::string& order_id) const {
    OLV_TRY(std::string path, order_path(order_id, false));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, std::move(path), order_query(market)));
    return read_order(reply.root(), market, kit::ReadContext{&reply});
}

Result<Order> GateClient::fetch_order(const Symbol& market, const std::string& order_id) {
    const auto plain = [&] { return query_plain_order(market, order_id); };
    const auto stop = [&]() -> Result<Order> {
        OLV_TRY(std::string path, order_path(order_id, true));
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, std::move(path)));
        Result<Order> order = read_price_order(reply.root(), market, kit::ReadContext{&reply});
        if (order) stop_ids.remember(order_id);
        return order;
    };
    return kit::in_order_book(stop_ids, order_id, plain, stop);
}

Status GateClient::cancel_price_order(const std::string& order_id) {
    // The reply (the cancelled order) is not read, but it must be JSON.
    OLV_TRY(std::string path, order_path(order_id, true));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Delete, std::move(path)));
    (void)reply;
    stop_ids.remember(order_id);
    return {};
}

Status GateClient::submit_cancel(const Symbol& market, const std::string& order_id) {
    const auto plain = [&]() -> Status {
        // The reply (the cancelled order) is not read, but it must be JSON.
        OLV_TRY(std::string path, order_path(order_id, false));
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Delete, std::move(path), order_query(market)));
        (void)reply;
        return {};
    };
    return kit::in_order_book(stop_ids, order_id, plain, [&] { return cancel_price_order(order_id); });
}

namespace {

// The orders of one listing, each once: an order that moves up a page while
// the pages are read is met twice.
class Listed {
public:
    explicit Listed(std::vector<Order>& out) : out_(out) {}
    void add(Order order) {
        if (ids_.insert(order.id).second) out_.push_back(std::move(order));
    }

private:
    std::vector<Order>& out_;
    std::unordered_set<std::string> ids_;
};

}  // namespace

Result<std::vector<Order>> GateClient::list_open_orders(const std::optional<Symbol>& market, const Listing& plain,
                                                        const Listing& price) {
    if (!market) return ExchangeError::invalid_order("Gate open_orders requires a symbol");
    const std::string pair = gate::pair_text(*market);
    std::vector<Order> out;
    // Every page of one listing, `page_size` orders a page, until a page holds fewer.
    const auto follow = [&](const Listing& listing, const kit::ParamList& filter) -> Status {
        Listed listed(out);
        return kit::follow_pages(listing.what, kit::kMaxListingPages, [&](int index) -> Result<kit::More> {
            kit::ParamList params = filter;
            params.emplace_back("limit", std::to_string(listing.page_size));
            if (listing.cursor == Cursor::Page) {
                params.emplace_back("page", std::to_string(index + 1));
            } else {
                params.emplace_back("offset", std::to_string(static_cast<std::uint64_t>(index) * listing.page_size));
            }
            OLV_TRY(std::vector<Order> orders,
                    listing.fetch({HttpMethod::Get, std::string(listing.path), kit::encode_query(params), {},
                                   kit::Auth::Signed},
                                  *market));
            const std::size_t count = orders.size();
            for (Order& order : orders) listed.add(std::move(order));
            return count < listing.page_size ? kit::More::No : kit::More::Yes;
        });
    };
    OLV_CHECK(follow(plain, {{std::string(plain.market_key), pair}, {"status", "open"}}));
    // The price-triggered orders still waiting for their trigger, beside the
    // plain ones (ids of the two books may coincide: each is listed once in its own).
    const std::size_t first_stop = out.size();
    OLV_CHECK(follow(price, {{"status", "open"}, {std::string(price.market_key), pair}}));
    for (std::size_t i = first_stop; i < out.size(); ++i) stop_ids.remember(out[i].id);
    return out;
}

}  // namespace olvane
