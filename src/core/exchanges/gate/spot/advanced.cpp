// Spot amend in place, and the spot forms of the batches.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/spot/client.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

using nlohmann::json;

Result<Order> GateSpotClient::submit_amend(const Symbol& market, const std::string& order_id,
                                           const std::optional<Decimal>& new_price,
                                           const std::optional<Decimal>& new_quantity) {
    OLV_TRY(std::string path, order_path(order_id, false));
    json body = json::object();
    if (new_price) body["price"] = kit::decimal_text(*new_price);
    if (new_quantity) body["amount"] = kit::decimal_text(*new_quantity);
    OLV_TRY(std::string text, gate::dump_json(body));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Patch, std::move(path), order_query(market), std::move(text)));
    return read_order(reply.root(), market, kit::ReadContext{&reply});
}

Result<std::vector<BatchLeg>> GateSpotClient::submit_batch(const std::vector<OrderRequest>& requests) {
    // Refused before any leg is made or sent: the plain legs go out whole or not at all.
    for (const OrderRequest& r : requests) OLV_CHECK(refuse_reduce_only(r));
    return GateClient::submit_batch(requests);
}

json GateSpotClient::cancel_item(const Symbol& market, const std::string& order_id) const {
    return json{{"currency_pair", gate::pair_text(market)}, {"id", order_id}};
}

}  // namespace olvane
