// Batch and OCO orders.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kucoin/client.hpp"
#include "core/exchanges/kucoin/internal.hpp"
#include "core/exchanges/kucoin/records.hpp"
#include "core/exchanges/kucoin/venue.hpp"

namespace olvane {

namespace kucoin {

// Builds the error from one shared text, so submit_batch here and close_position refuse hedge mode
// in the same words.
ExchangeError hedge_refusal() { return ExchangeError::unsupported(std::string(kHedgeRefusal)); }

}  // namespace kucoin

// Returns one result per leg, at the index the leg has in `legs`. An error returned from the
// function itself stands for the whole call, while the refusal of a single leg is stored in that
// leg's slot and leaves the others alone.
Result<std::vector<BatchLeg>> KucoinClient::submit_batch(const std::vector<OrderRequest>& legs) {
    using namespace kucoin;
    // The position mode counts on futures only; a spot client set to Hedge still batches.
    const bool hedge = futures() && position_mode == PositionMode::Hedge;
    // An empty batch sends nothing and succeeds with an empty list, except on a hedge-mode futures
    // client, which is refused whatever the batch holds.
    if (legs.empty()) {
        if (hedge) return hedge_refusal();
        return std::vector<BatchLeg>{};
    }
    // Checked before anything is sent, so one reduce-only leg refuses the batch with no leg
    // placed.
    if (!futures() && std::any_of(legs.begin(), legs.end(), [](const OrderRequest& r) { return r.reduce_only; }))
        return kit::unsupported_feature(caps.display, "reduce_only on a spot order",
                                        "spot holds balances, not positions, and has none to reduce");
    // No futures client gets past this line, so everything below deals with spot orders.
    if (futures()) return hedge ? hedge_refusal() : ExchangeError::unsupported(std::string(kMultiIsSpot));
    // The request names one market for all legs; a leg of another market
    // would be placed on the first leg's.
    for (const OrderRequest& leg : legs) {
        // Comparing with the first leg is enough to prove them all equal. It has to finish before
        // the loop that places stop legs, or a mismatch could be found after an order went out.
        if (!(leg.market == legs.front().market))
            return ExchangeError::invalid_order("every leg of a KuCoin batch must name the same market");
    }

    // The multi-order endpoint takes plain legs only: a stop leg goes to the
    // stop book on its own, as a single stop order does.
    std::vector<BatchLeg> out(legs.size(), BatchLeg(kit::unanswered_leg()));
    // Positions in `legs` of the orders that go into the shared request. They map the k-th answer
    // back to its leg: for limit, stop, market this holds {0, 2}, so answer 1 belongs in out[2].
    std::vector<std::size_t> plain;
    for (std::size_t i = 0; i < legs.size(); ++i) {
        if (is_stop(legs[i].type)) {
            // Each stop leg is its own request, sent before the shared one. Its outcome, order or
            // error, fills its slot, and the loop goes on either way.
            out[i] = submit_order(legs[i]);
        } else {
            plain.push_back(i);
        }
    }
    // With stop legs alone there is nothing left to list, and no request with an empty orderList
    // is sent.
    if (plain.empty()) return out;

    nlohmann::json list = nlohmann::json::array();
    for (const std::size_t i : plain) list.push_back(order_body(legs[i], legs[i].client_order_id.value_or("")));
    nlohmann::json body = nlohmann::json::object();
    body["orderList"] = std::move(list);
    body["symbol"] = rest_market_id(legs.front().market);
    OLV_TRY(std::string text, dump(body));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, kMultiOrder, {}, std::move(text)));
    OLV_TRY(MultiBatch batch, read_multi_batch(reply));

    // The venue answers the legs in the order sent; a leg past its answer
    // stays unanswered.
    for (std::size_t k = 0; k < std::min(plain.size(), batch.data.size()); ++k) {
        const OrderRequest& leg = legs[plain[k]];
        const MultiResult& entry = batch.data[k];
        // Either member may carry the order's id; orderId wins when both are filled.
        std::string id = !entry.orderId.empty() ? entry.orderId : entry.id;
        // A leg is rejected when it says "fail", or when it has neither an id nor a status. An
        // entry with another status but no id counts as accepted, and its id is looked up below.
        if (entry.status == "fail" || (id.empty() && entry.status.empty())) {
            const std::string why = entry.failMsg.empty() ? std::string("order rejected in batch") : entry.failMsg;
            out[plain[k]] = ExchangeError::order_rejected("batch", why);
            continue;
        }
        const std::string client_id = leg.client_order_id.value_or("");
        // The last argument picks the normal book, since stop legs never enter the shared request.
        // The id may still be empty afterwards, and the leg is reported as accepted all the same.
        if (id.empty()) id = id_by_client_id(leg.market, client_id, false);
        out[plain[k]] = kit::accepted_order(leg, std::move(id), client_id);
    }
    return out;
}

// Sends the pair as one request and returns a single Order in the list, because the reply is read
// for one order id.
Result<std::vector<Order>> KucoinClient::submit_oco(const OcoRequest& r) {
    using namespace kucoin;
    OLV_CHECK(ensure_routed());
    // The venue takes no OCO order without a client id.
    std::string client_id;
    if (r.list_client_order_id) {
        client_id = *r.list_client_order_id;
    } else {
        // A generated id is kept in the same variable as a caller's, so the id sent and the id
        // reported in the Order are the same.
        OLV_TRY(client_id, next_client_id());
    }
    nlohmann::json body = nlohmann::json::object();
    body["clientOid"] = client_id;
    // Without a stop limit price the stop price serves as both trigger and limit: a stop of 95
    // alone sends limitPrice 95 and stopPrice 95.
    body["limitPrice"] = kit::decimal_text(r.stop_limit_price ? *r.stop_limit_price : r.stop_price);
    body["price"] = kit::decimal_text(r.price);
    body["side"] = kucoin::kSides.text(r.side);
    body["size"] = kit::decimal_text(r.quantity);
    body["stopPrice"] = kit::decimal_text(r.stop_price);
    body["symbol"] = rest_market_id(r.symbol);
    OLV_TRY(std::string text, dump(body));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, kOco, {}, std::move(text)));
    OLV_TRY(PlaceResult placed, read_place_result(reply));
    return std::vector<Order>{kit::accepted_oco(r, std::move(placed.orderId), client_id)};
}

}  // namespace olvane
