// Stop orders that a venue keeps in a book of their own (algo, plan, trigger
// or price-triggered orders), reached through other endpoints than the plain
// orders and often under ids of their own.
//
// The ids stay the venue's own, as its website and other programs show them.
// A client remembers the stop ids it has placed or seen, so that cancel and
// query go straight to the stop book; an id it does not know (placed by
// another program or an earlier run) goes to the plain book first, as every
// plain order does, and to the stop book only when the plain book answers
// "not found". A plain order never costs a second request.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::kit {

class StopOrderIds {
public:
    // Ids beyond this many are forgotten oldest first; a forgotten id still
    // works, through the plain book's "not found".
    static constexpr std::size_t kCapacity = 4096;

    void remember(std::string_view id);
    bool contains(std::string_view id) const;
    void forget(std::string_view id);
    std::size_t size() const noexcept { return ids_.size(); }

private:
    std::unordered_set<std::string> ids_;
    std::deque<std::string> order_;  // the same ids, oldest first
};

// Remembers the id of every stop order (is_stop) among `events` from `from`
// on: one a stream tells of is cancelled and queried in its own book.
void remember_stops(StopOrderIds& ids, const std::vector<Event>& events, std::size_t from);

// Which book answered, for operations that read both.
enum class OrderBook : bool { Plain, Stop };

namespace detail {
inline bool is_not_found(const ExchangeError& e) noexcept { return e.kind() == ExchangeError::Kind::NotFound; }
}  // namespace detail

// Runs `stop()` for an id remembered as a stop order; otherwise `plain()`,
// and `stop()` only when `plain()` answers NotFound. When neither book knows
// the id, the plain book's NotFound is returned.
template <class Plain, class Stop>
auto in_order_book(const StopOrderIds& ids, std::string_view id, Plain&& plain, Stop&& stop)
    -> decltype(plain()) {
    if (ids.contains(id)) return stop();
    auto first = plain();
    if (first || !detail::is_not_found(first.error())) return first;
    auto second = stop();
    if (second || !detail::is_not_found(second.error())) return second;
    return first;
}

}  // namespace olvane::kit
