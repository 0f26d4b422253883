// Spot advanced orders: amend and batch place and cancel. (Kraken has no OCO
// order-list: the capability row's refusal answers.)
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/spot/client.hpp"
#include "core/exchanges/kraken/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;
using kit::member;
using kraken::fail;

// The venue's refusals of a leg (the order checks ran before), before anything is sent.
Status check_leg(const OrderRequest& r) {
    if (r.stp != SelfTradePrevention::None) return kraken::refusal(kraken::kStpFeature, kraken::kStpReason);
    return {};
}

// The form keys of leg `i`: orders[i][ordertype], orders[i][type], ...;
// the same fields as a single AddOrder, prices normalised.
Status add_leg(kit::ParamList& form, std::size_t i, const OrderRequest& r) {
    // With i = 1 the prefix is "orders[1][", so each field below supplies its own closing bracket,
    // as in "orders[1][ordertype]". The index must be the leg's place in the request, because
    // replies are matched to legs by position.
    const std::string key = "orders[" + std::to_string(i) + "][";
    form.emplace_back(key + "ordertype]", kraken::spot_type_text(r.type));
    form.emplace_back(key + "type]", kraken::kSides.text(r.side));
    form.emplace_back(key + "volume]", kit::decimal_text(r.quantity));
    kraken::add_spot_prices(r, key + "price]", key + "price2]", false, form);
    if (r.post_only) form.emplace_back(key + "oflags]", "post");
    // Three cases: a failure ends the whole batch before anything is sent, no value leaves the key
    // out of the form, and a text is sent as it stands.
    OLV_TRY(const std::optional<std::string> tif, kraken::spot_time_in_force(r));
    if (tif) form.emplace_back(key + "timeinforce]", *tif);
    if (r.client_order_id) form.emplace_back(key + "cl_ord_id]", *r.client_order_id);
    return {};
}

// One entry of the AddOrderBatch reply, for the leg it answers.
BatchLeg leg_result(const json& entry, const OrderRequest& r) {
    // An entry's error becomes the result of that leg alone, so one refused leg does not hide the
    // orders placed beside it. It is read before the txid, so the venue's own reason is reported
    // rather than a missing id.
    const std::string_view error = kit::str_or_empty(entry, "error");
    if (!error.empty()) return kit::venue_error(kraken::kSpotErrors, kraken::kSpotErrorCode, error);
    Result<std::string> id = kraken::first_txid(member(entry, "txid"), "missing txid in AddOrderBatch entry");
    if (!id) return std::move(id).error();
    // The order is built from the request and the new id, with no query to the venue, so it shows
    // what was asked and not any fill since.
    return kit::accepted_order(r, std::move(id).value(), r.client_order_id);
}

}  // namespace

// Sends the edit, then reads the order back with query_order, so a success costs two requests and
// the result is the venue's state rather than an echo of the arguments. A failure of the second
// request is returned even though the edit has already been accepted.
Result<Order> KrakenSpotClient::submit_amend(const Symbol& market, const std::string& order_id,
                                             const std::optional<Decimal>& new_price,
                                             const std::optional<Decimal>& new_quantity) {
    kit::ParamList form{{"txid", order_id}, {"pair", kraken::spot_pair(market)}};
    // A value not given is left out of the form instead of being sent as empty or zero.
    if (new_price) form.emplace_back("price", kit::decimal_text(*new_price));
    if (new_quantity) form.emplace_back("volume", kit::decimal_text(*new_quantity));
    OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kEditOrder, form, kit::Auth::Signed));
    const json* txid = member(spot_result(reply), "txid");
    if (txid == nullptr || !txid->is_string()) return fail("missing txid");
    // The id queried is the one in the reply, not order_id: an edit on Kraken replaces the order
    // under a new txid, so callers must go on with the id of the returned order.
    return query_order(market, txid->get<std::string>());
}

// Every leg is checked and written into the form before the single request, so a refusal here
// means no leg was placed. After the request, failures are per leg, inside the returned vector,
// unless the reply as a whole fails.
Result<std::vector<BatchLeg>> KrakenSpotClient::submit_batch(const std::vector<OrderRequest>& legs) {
    std::vector<BatchLeg> out;
    // An empty batch succeeds without a request; the return also makes the legs.front() calls
    // below valid.
    if (legs.empty()) return out;
    for (const OrderRequest& r : legs)
        if (r.reduce_only) return kraken::refusal(kraken::kReduceOnlyFeature, kraken::kReduceOnlyReason);
    // The request names one pair for all legs: a leg of another market would
    // be placed on the first leg's.
    for (const OrderRequest& r : legs) {
        if (!(r.market == legs.front().market))
            return ExchangeError::invalid_order("every order of a Kraken batch must be for one market; " +
                                                legs.front().market.to_string() + " and " + r.market.to_string() +
                                                " were given");
    }
    for (const OrderRequest& r : legs) OLV_CHECK(check_leg(r));
    kit::ParamList form{{"pair", kraken::spot_pair(legs.front().market)}};
    for (std::size_t i = 0; i < legs.size(); ++i) OLV_CHECK(add_leg(form, i, legs[i]));

    OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kAddOrderBatch, form, kit::Auth::Signed));
    const json* orders = member(spot_result(reply), "orders");
    if (orders == nullptr || !orders->is_array()) return fail("missing orders in AddOrderBatch");
    const std::size_t n = std::min(orders->size(), legs.size());
    out.reserve(n);
    // Entry i answers leg i, so the results keep the order of the legs.
    for (std::size_t i = 0; i < n; ++i) out.push_back(leg_result((*orders)[i], legs[i]));
    return out;
}

// Orders are cancelled by id alone, so the market is not used. Each run handed to the lambda
// yields one outcome per id, in the run's order.
Result<std::vector<kit::CancelOutcome>> KrakenSpotClient::submit_cancel_batch(const Symbol&,
                                                                             const std::vector<std::string>& order_ids) {
    return kit::cancel_in_runs(order_ids, kraken::kCancelBatchMax, [&](std::span<const std::string> run)
                                                                        -> Result<std::vector<kit::CancelOutcome>> {
        kit::ParamList form;
        form.reserve(run.size());
        for (const std::string& id : run) form.emplace_back("orders[]", id);
        OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kCancelOrderBatch, form, kit::Auth::Signed));
        // The venue answers with how many orders it cancelled, not which:
        // when that is every order asked, each was; otherwise each order's
        // state tells, since a cancel that failed must not read as done.
        const json* count = member(spot_result(reply), "count");
        const std::optional<std::uint64_t> cancelled = count != nullptr ? kit::as_u64(*count) : std::nullopt;
        // Repeated ids are counted once, since an order can be cancelled only once: for A, A, B a
        // count of 2 is complete, though the run holds 3 ids. The views point into the run's
        // strings, so sorting them leaves the run's own order alone.
        std::vector<std::string_view> distinct(run.begin(), run.end());
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        // A default outcome means cancelled, and there is one for each id asked, repeats included.
        // With 3 distinct ids and a count of 2, or with no readable count, the states are queried
        // instead.
        if (cancelled && *cancelled >= distinct.size()) return std::vector<kit::CancelOutcome>(run.size());
        return states_after_cancel(run);
    });
}

// Asks for all the orders in one query and gives one outcome per id, in the order given. It
// returns a plain vector, so its own failures must be told through the outcomes.
std::vector<kit::CancelOutcome> KrakenSpotClient::states_after_cancel(std::span<const std::string> order_ids) const {
    std::string txids;
    for (const std::string& id : order_ids) {
        if (!txids.empty()) txids += ',';
        txids += id;
    }
    Result<kit::Document> reply = request(HttpMethod::Post, kraken::kQueryOrders, {{"txid", txids}}, kit::Auth::Signed);
    // The cancel has already been sent, so when the query fails each id carries that error instead
    // of being reported as cancelled or still open.
    if (!reply) return std::vector<kit::CancelOutcome>(order_ids.size(), reply.error());
    // This refers into the reply, as do the status views below, so the reply must outlive the
    // loop.
    const json& orders = spot_result(reply.value());
    std::vector<kit::CancelOutcome> out;
    out.reserve(order_ids.size());
    for (const std::string& id : order_ids) {
        const json* order = member(orders, id);
        const std::string_view status = order != nullptr ? kit::str_or_empty(*order, "status") : std::string_view();
        if (status == "canceled") {
            out.emplace_back();
        } else if (order == nullptr) {
            // A missing order also leaves the status empty, so this case has to be tested before
            // the empty one.
            out.emplace_back(kit::not_cancelled({}, "the venue knows no such order"));
        } else if (status.empty()) {
            // The order is there but its state cannot be read, so neither success nor refusal is
            // claimed.
            out.emplace_back(kit::no_cancel_outcome());
        } else {
            // Any other state, such as "closed" for an order that filled first, counts as not
            // cancelled and is passed on with the outcome.
            out.emplace_back(kit::not_cancelled(std::string(status), "the order is " + quoted(status)));
        }
    }
    return out;
}

}  // namespace olvane
