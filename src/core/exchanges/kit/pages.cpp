/*
 * Walks a paged listing by calling the page function with a rising index until it answers No or
 * fails.
 */
#include "core/exchanges/kit/pages.hpp"

#include <string>

#include "core/error.hpp"

namespace olvane::kit {

Status follow_pages(std::string_view what, int max_pages, const std::function<Result<More>(int index)>& page) {
    for (int index = 0; index < max_pages; ++index) {
        OLV_TRY(More more, page(index));
        if (more == More::No) return {};
    }
    // Reached when the last allowed page still answers Yes: with max_pages 3, page(2) must say No.
    std::string message(what);
    message += " goes on past ";
    message += std::to_string(max_pages);
    message += " pages";
    return ExchangeError::deserialization(std::move(message));
}

}  // namespace olvane::kit
