// Futures amend in place, and the futures form of a batch cancel.
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/futures/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

using nlohmann::json;

Result<Order> GateFuturesClient::submit_amend(const Symbol& market, const std::string& order_id,
                                              const std::optional<Decimal>& new_price,
                                              const std::optional<Decimal>& new_quantity) {
    OLV_TRY(std::string path, order_path(order_id, false));
    json body = json::object();
    if (new_price) body["price"] = kit::decimal_text(*new_price);
    if (new_quantity) {
        // The futures size is signed by the order's side, which the caller
        // does not give: it is read from the order first.
        OLV_TRY(std::int64_t contracts, gate::whole_contracts(*new_quantity));
        OLV_TRY(Order current, query_plain_order(market, order_id));
        body["size"] = current.side == Side::Buy ? contracts : -contracts;
    }
    OLV_TRY(std::string text, gate::dump_json(body));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Put, std::move(path), {}, std::move(text)));
    return read_order(reply.root(), market, kit::ReadContext{&reply});
}

// The futures batch cancel takes the ids alone.
json GateFuturesClient::cancel_item(const Symbol&, const std::string& order_id) const { return order_id; }

}  // namespace olvane
