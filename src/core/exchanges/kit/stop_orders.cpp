/*
 * Keeps a bounded record of stop order ids: a hash set answers membership, and a queue of the same
 * ids in order of arrival picks the one to drop. Both must change together, or ids would outlive
 * their eviction.
 */
#include "core/exchanges/kit/stop_orders.hpp"

#include <algorithm>
#include <variant>

namespace olvane::kit {

void StopOrderIds::remember(std::string_view id) {
    if (id.empty()) return;
    // An id already held keeps its old place in the queue, so seeing it again does not postpone
    // its eviction.
    if (!ids_.emplace(id).second) return;
    order_.emplace_back(id);
    if (order_.size() > kCapacity) {
        ids_.erase(order_.front());
        order_.pop_front();
    }
}

bool StopOrderIds::contains(std::string_view id) const { return ids_.count(std::string(id)) != 0; }

void StopOrderIds::forget(std::string_view id) {
    if (ids_.erase(std::string(id)) == 0) return;
    // Cancels are rare next to the bound, so a scan is cheaper than an index.
    const auto it = std::find(order_.begin(), order_.end(), id);
    if (it != order_.end()) order_.erase(it);
}

void remember_stops(StopOrderIds& ids, const std::vector<Event>& events, std::size_t from) {
    for (std::size_t i = from; i < events.size(); ++i) {
        if (const Order* order = std::get_if<Order>(&events[i]); order != nullptr && is_stop(order->order_type))
            ids.remember(order->id);
    }
}

}  // namespace olvane::kit
