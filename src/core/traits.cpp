#include "core/traits.hpp"

namespace olvane {

Status OrderRequest::validate() const {
    if (!quantity.is_positive()) return ExchangeError::invalid_order("quantity must be positive");
    if (is_limit_priced(type)) {
        if (!price) return ExchangeError::invalid_order("limit order requires a price");
        if (!price->is_positive()) return ExchangeError::invalid_order("price must be positive");
    }
    // The stop price's sign is left to each venue.
    if (is_stop(type) && !stop_price) {
        return ExchangeError::invalid_order("stop order requires a stop price");
    }
    return {};
}

std::int64_t SystemClock::to_unix_ms(std::chrono::system_clock::time_point t) noexcept {
    // system_clock counts from the Unix epoch (guaranteed since C++20). A clock
    // set before 1970 yields negative milliseconds instead of failing; flooring
    // keeps such readings ordered (0.5 ms before the epoch reads -1, not 0).
    return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::int64_t SystemClock::now_ms() noexcept { return to_unix_ms(std::chrono::system_clock::now()); }

}  // namespace olvane
