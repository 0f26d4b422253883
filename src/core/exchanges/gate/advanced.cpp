// Advanced orders: amend in place, batch placement and batch cancel, on spot
// and on USDT futures.
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;
constexpr std::string_view kVenue = gate::kCapabilities.display;

bool refused(const json& element) {
    const json* succeeded = kit::member(element, "succeeded");
    return succeeded != nullptr && succeeded->is_boolean() && !succeeded->get<bool>();
}

}  // namespace

Result<Order> GateClient::submit_amend(const Symbol& market, const std::string& order_id,
                                       const std::optional<Decimal>& new_price,
                                       const std::optional<Decimal>& new_quantity) {
    std::string path(gate::kOrders.of(futures()));
    path += '/';
    path += kit::percent_encode(order_id);
    json body = json::object();
    if (new_price) body["price"] = kit::decimal_text(*new_price);
    if (!futures()) {
        if (new_quantity) body["amount"] = kit::decimal_text(*new_quantity);
        OLV_TRY(std::string text, gate::dump_json(body));
        OLV_TRY(kit::Document reply,
                signed_call(HttpMethod::Patch, std::move(path),
                            kit::encode_query({{"currency_pair", gate::pair_text(market)}}), std::move(text)));
        OLV_TRY(gate::RawOrder raw, gate::read_order(reply.root(), kit::ReadContext{&reply}));
        return gate::order_from_raw(raw, market);
    }
    if (new_quantity) {
        // The futures size is signed by the order's side, which the caller
        // does not give: it is read from the order first.
        OLV_TRY(std::int64_t contracts, gate::whole_contracts(*new_quantity));
        OLV_TRY(Order current, query_order(market, order_id));
        body["size"] = current.side == Side::Buy ? contracts : -contracts;
    }
    OLV_TRY(std::string text, gate::dump_json(body));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Put, std::move(path), {}, std::move(text)));
    OLV_TRY(gate::RawFuturesOrder raw, gate::read_futures_order(reply.root(), kit::ReadContext{&reply}));
    return gate::futures_order_from_raw(raw, market);
}

Result<std::vector<BatchLeg>> GateClient::submit_batch(const std::vector<OrderRequest>& requests) {
    // Every refusal before anything is sent: a batch goes out whole or not at all.
    for (const OrderRequest& r : requests)
        if (is_stop(r.type)) return kit::trigger_refusal(kVenue);
    if (!futures()) {
        for (const OrderRequest& r : requests)
            if (r.reduce_only)
                return kit::unsupported_feature(kVenue, "reduce_only on a spot order",
                                                "spot holds balances, not positions, and has none to reduce");
    }
    json legs = json::array();
    for (const OrderRequest& r : requests) {
        OLV_TRY(json leg, futures() ? futures_order_body(r) : spot_order_body(r));
        legs.push_back(std::move(leg));
    }
    OLV_TRY(std::string text, gate::dump_json(legs));
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Post, std::string(gate::kBatchOrders.of(futures())), {}, std::move(text)));
    const json& elements = reply.root();
    if (!elements.is_array()) return kit::invalid_type(elements, "a sequence");
    const kit::ReadContext ctx{&reply};
    std::vector<BatchLeg> out;
    const std::size_t count = std::min(requests.size(), elements.size());
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const json& element = elements[i];
        if (refused(element)) {
            out.emplace_back(ExchangeError::order_rejected("batch", gate::refusal_text(element, "order rejected in batch")));
        } else if (futures()) {
            Result<gate::RawFuturesOrder> raw = gate::read_futures_order(element, ctx);
            out.push_back(raw ? gate::futures_order_from_raw(raw.value(), requests[i].market)
                              : BatchLeg(std::move(raw).error()));
        } else {
            Result<gate::RawOrder> raw = gate::read_order(element, ctx);
            out.push_back(raw ? gate::order_from_raw(raw.value(), requests[i].market) : BatchLeg(std::move(raw).error()));
        }
    }
    return out;
}

Status GateClient::cancel_batch(const Symbol& market, const std::vector<std::string>& order_ids) {
    json items = json::array();
    for (const std::string& id : order_ids) {
        if (futures()) {
            items.push_back(id);
        } else {
            items.push_back(json{{"currency_pair", gate::pair_text(market)}, {"id", id}});
        }
    }
    OLV_TRY(std::string text, gate::dump_json(items));
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Post, std::string(gate::kCancelBatch.of(futures())), {}, std::move(text)));
    // A 2xx reply still reports each order on its own: an order the venue did
    // not cancel is still working, which the caller must learn.
    const json& elements = reply.root();
    if (!elements.is_array()) return kit::invalid_type(elements, "a sequence");
    std::string failures;
    for (const std::string& id : order_ids) {
        const json* outcome = nullptr;
        for (const json& element : elements) {
            const std::optional<std::string> element_id = gate::id_text(element, "id");
            if (element_id && *element_id == id) {
                outcome = &element;
                break;
            }
        }
        const json* succeeded = outcome != nullptr ? kit::member(*outcome, "succeeded") : nullptr;
        if (succeeded != nullptr && succeeded->is_boolean() && succeeded->get<bool>()) continue;
        if (!failures.empty()) failures += "; ";
        failures += quoted(id);
        failures += outcome != nullptr ? " (" + gate::refusal_text(*outcome, "no reason given") + ")" : " (no outcome reported)";
    }
    if (!failures.empty()) return ExchangeError::order_rejected("batch", "not cancelled: " + failures);
    return {};
}

}  // namespace olvane
