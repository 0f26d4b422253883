#include "core/traits.hpp"

namespace olvane {

Status OrderRequest::validate() const {
    if (!quantity.is_positive()) return ExchangeError::invalid_order("quantity must be positive");
    if (is_limit_priced(type)) {
        if (!price) return ExchangeError::invalid_order("limit order requires a price");
        if (!price->is_positive()) return ExchangeError::invalid_order("price must be positive");
    }
    if (is_stop(type)) {
        if (!stop_price) return ExchangeError::invalid_order("stop order requires a stop price");
        if (!stop_price->is_positive()) return ExchangeError::invalid_order("stop price must be positive");
    }
    // Post-only means resting on the book at a price; no market can carry it
    // without changing the order into another one.
    if (post_only && !is_limit_priced(type))
        return ExchangeError::invalid_order("post-only order requires a limit price");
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
