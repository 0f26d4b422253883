// Order entry: the venue's order configurations, cancel, query, open orders
// and balances.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/coinbase/client.hpp"
#include "core/exchanges/coinbase/records.hpp"
#include "core/exchanges/coinbase/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

// Builds the error for an order the venue has no way to express. Each use in this file returns
// before the POST, so a refused order has sent nothing.
ExchangeError refuse(std::string_view feature, std::string_view reason) {
    return kit::unsupported_feature(coinbase::kCapabilities.display, feature, reason);
}

// The one order configuration of `r`, or the refusal of what the venue
// cannot express.
Result<json> configuration(const OrderRequest& r, const std::string& base_size) {
    // A lambda, so that the price is read only in the branches that write one: a market order may
    // have none, and reading an empty optional is undefined. The limit case uses it unchecked and
    // relies on the caller having made sure of a price.
    const auto price = [&] { return kit::decimal_text(*r.price); };
    switch (r.type) {
        case OrderType::Market:
            // Only FOK is turned away here; a market order with another time in force goes out as
            // `market_market_ioc`.
            if (r.time_in_force == TimeInForce::Fok)
                return refuse("a FOK time-in-force on a market order",
                              "Coinbase's market configuration is `market_market_ioc`");
            if (r.post_only)
                return refuse("post_only on a market order", "`post_only` belongs to the limit configurations");
            // The size is in the base asset for buys and sells alike.
            return json{{"market_market_ioc", {{"base_size", base_size}}}};
        case OrderType::Limit:
            // Refused rather than sent as GTC, which could leave on the book an order the caller
            // wanted gone at once.
            if (r.time_in_force == TimeInForce::Ioc)
                return refuse("an IOC time-in-force on a limit order",
                              "Coinbase's limit configurations are GTC, GTD and FOK");
            if (r.time_in_force == TimeInForce::Fok) {
                if (r.post_only)
                    return refuse("post_only together with a FOK time-in-force",
                                  "`limit_limit_fok` carries no post-only flag");
                return json{{"limit_limit_fok", {{"base_size", base_size}, {"limit_price", price()}}}};
            }
            // The flag is written even when false, so the order states its choice either way.
            return json{{"limit_limit_gtc",
                         {{"base_size", base_size}, {"limit_price", price()}, {"post_only", r.post_only}}}};
        // Both stop types share this case because the price decides, not the type: without a limit
        // price there is nothing to put in "limit_price", and the order is refused.
        case OrderType::StopMarket:
        case OrderType::StopLimit:
            if (!r.price)
                return refuse("a stop-market order",
                              "Coinbase's only trigger configuration is `stop_limit_stop_limit_gtc`, and choosing a "
                              "limit price here would decide how much slippage the caller's stop may take");
            if (r.time_in_force != TimeInForce::Gtc)
                return refuse(r.time_in_force == TimeInForce::Ioc ? "an IOC time-in-force on a stop-limit order"
                                                                  : "a FOK time-in-force on a stop-limit order",
                              "Coinbase's stop-limit configurations are GTC and GTD");
            if (r.post_only)
                return refuse("post_only on a stop-limit order",
                              "`stop_limit_stop_limit_gtc` carries no post-only flag");
            // A buy stop waits for the price to rise to its trigger, a sell stop for it to fall. A
            // sell with stop 95 and limit 94 goes out as STOP_DIRECTION_STOP_DOWN, "stop_price" 95
            // and "limit_price" 94. The stop price is read unchecked, so the caller must have set
            // it.
            return json{{"stop_limit_stop_limit_gtc",
                         {{"base_size", base_size},
                          {"limit_price", price()},
                          {"stop_direction",
                           r.side == Side::Buy ? "STOP_DIRECTION_STOP_UP" : "STOP_DIRECTION_STOP_DOWN"},
                          {"stop_price", kit::decimal_text(*r.stop_price)}}}};
    }
    return refuse("this order type", "it has no configuration");
}

}  // namespace

// Everything that can be refused locally is refused first, then the body is written and posted
// once. The reply then ends in one of three ways: a rejection with the venue's code, an accepted
// order (with or without the venue's id), or a reply that cannot be read.
Result<Order> CoinbaseClient::submit_order(const OrderRequest& request) {
    if (request.reduce_only)
        return refuse("reduce_only on a spot order",
                      "Coinbase Advanced Trade is spot-only and holds no positions to reduce");
    // The client base gives every order an id of the venue's form; the venue
    // requires one.
    const std::string client_id = request.client_order_id.value_or(std::string());
    // Sizes and prices travel as decimal text, so no digit is lost to a binary floating-point
    // number on the way.
    const std::string base_size = kit::decimal_text(request.quantity);
    if (request.stp != SelfTradePrevention::None)
        return refuse("a per-order self-trade-prevention policy", "Coinbase sets self-trade prevention per portfolio");
    OLV_TRY(json config, configuration(request, base_size));

    // The writer gives nothing for text that is not valid UTF-8, and that is reported before any
    // request is made.
    std::optional<std::string> body = kit::write_json(json{{"client_order_id", client_id},
                                                           {"order_configuration", std::move(config)},
                                                           {"product_id", coinbase::product_id(request.market)},
                                                           {"side", coinbase::kSides.text(request.side)}});
    if (!body) return ExchangeError::invalid_order("client order id and market must be valid UTF-8");
    OLV_TRY(kit::Document reply, post(std::string(coinbase::kOrders), std::move(*body)));
    const json& root = reply.root();
    // Only an explicit false is a rejection. A "success" that is missing or not a boolean falls
    // through to the search for an order id below.
    if (const json* success = kit::member(root, "success"); success != nullptr && success->is_boolean() &&
                                                            !success->get<bool>()) {
        // Stands in for a missing "error_response", so the lookups below need no branch of their
        // own: the code becomes "rejected" and the message stays empty.
        const json empty;
        const json* failure = kit::member(root, "error_response");
        const json& e = failure != nullptr ? *failure : empty;
        const json* code = kit::member(e, "error");
        return ExchangeError::order_rejected(code != nullptr && code->is_string() ? code->get<std::string>()
                                                                                  : std::string("rejected"),
                                             std::string(kit::str_or_empty(e, "message")));
    }
    const json* response = kit::member(root, "success_response");
    // The id is taken from "success_response" first and from the root only when it is not there.
    const json* id = response != nullptr && kit::member(*response, "order_id") != nullptr
                         ? kit::member(*response, "order_id")
                         : kit::member(root, "order_id");
    // A reply that says the order was placed but leaves out its id placed it
    // all the same: it is found again by its client order id, never reported
    // as a failure the caller would answer by placing it twice.
    const json* success = kit::member(root, "success");
    const bool placed = success != nullptr && success->is_boolean() && success->get<bool>();
    if (placed && (id == nullptr || id->is_null())) return kit::accepted_order(request, {}, client_id);
    // An id is enough by itself: a reply without "success" still counts as accepted when it names
    // the order.
    if (id == nullptr || !id->is_string()) return ExchangeError::deserialization("missing order id");
    return kit::accepted_order(request, id->get<std::string>(), client_id);
}

// The order id alone names the order, so the market is not used. The venue's cancel call takes a
// list; this sends a list of one and looks for that one order's result in the reply.
Status CoinbaseClient::submit_cancel(const Symbol&, const std::string& order_id) {
    std::optional<std::string> body = kit::write_json(json{{"order_ids", json::array({order_id})}});
    if (!body) return ExchangeError::invalid_order("order id must be valid UTF-8");
    OLV_TRY(kit::Document reply, post(std::string(coinbase::kBatchCancel), std::move(*body)));
    // A refused cancel comes back inside a 2xx reply, per order.
    const json* results = kit::member(reply.root(), "results");
    if (results == nullptr || !results->is_array()) return ExchangeError::deserialization("missing results for the cancel of order " + quoted(order_id));
    const json* mine = nullptr;
    for (const json& r : *results)
        if (kit::str_or_empty(r, "order_id") == order_id) {
            mine = &r;
            break;
        }
    // A lone result that names no order can only be about the one id sent. A lone result that
    // names another order is not taken, and the cancel is reported as unanswered.
    if (mine == nullptr && results->size() == 1 && kit::member((*results)[0], "order_id") == nullptr)
        mine = &(*results)[0];
    if (mine == nullptr) return ExchangeError::deserialization("no cancel result for order " + quoted(order_id));
    const json* success = kit::member(*mine, "success");
    // Without a boolean nobody can tell whether the order is still live, so this is an error and
    // not a quiet success.
    if (success == nullptr || !success->is_boolean())
        return ExchangeError::deserialization("cancel result without success for order " + quoted(order_id));
    if (success->get<bool>()) return {};
    // The failure reason is looked up in the venue's own table; a missing one is passed on as
    // empty text.
    return kit::venue_error(coinbase::kCancelFailures, kit::str_or_empty(*mine, "failure_reason"),
                            "order " + quoted(order_id) + " was not cancelled");
}

Result<Order> CoinbaseClient::fetch_order(const Symbol& market, const std::string& order_id) {
    // The id becomes part of the URL path, so it goes through path_segment first; one that is
    // refused there sends no request.
    OLV_TRY(const std::string segment, kit::path_segment(order_id));
    OLV_TRY(kit::Document reply, get(std::string(coinbase::kHistoricalOrder) + segment));
    const json* order = kit::member(reply.root(), "order");
    // A reply that passed the client's check but holds no order is reported as not found, not as
    // malformed.
    if (order == nullptr) return ExchangeError::not_found("order " + quoted(order_id));
    return coinbase::parse_order(market, *order);
}

Result<std::vector<Order>> CoinbaseClient::open_orders(const std::optional<Symbol>& market) {
    // Without a market the query covers every product, and each order then takes its symbol from
    // its own "product_id".
    kit::ParamList params{{"order_status", "OPEN"}};
    if (market) params.emplace_back("product_id", coinbase::product_id(*market));
    std::vector<Order> out;
    // A page that fails fails the whole call. Returning the orders gathered so far would make the
    // missing ones look closed.
    OLV_CHECK(order_pages(kit::encode_query(params), market, out));
    return out;
}

Result<std::vector<Balance>> CoinbaseClient::balances() {
    std::vector<Balance> out;
    // The callback runs once for each page and adds to `out`, so accounts keep the order of the
    // pages. Its return type is spelled out because its returns, an error and an empty brace, give
    // the compiler nothing common to deduce.
    OLV_CHECK(pages(coinbase::kAccounts, kit::encode_query({{"limit", std::string(coinbase::kAccountsPageSize)}}),
                    [&](const kit::Document& reply) -> Status {
                        const json* accounts = kit::member(reply.root(), "accounts");
                        if (accounts == nullptr || !accounts->is_array())
                            return ExchangeError::deserialization("missing accounts");
                        OLV_TRY(std::vector<Balance> page, coinbase::balances_from_json(*accounts));
                        for (Balance& b : page) out.push_back(std::move(b));
                        return {};
                    }));
    return out;
}

}  // namespace olvane
