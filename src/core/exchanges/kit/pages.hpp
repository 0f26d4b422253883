// Listings that a venue serves page by page. Every page is read: a caller
// asking for open orders must see all of them, and a listing that never ends
// fails loudly instead of being cut short.
#pragma once

#include <functional>
#include <string_view>

#include "core/result.hpp"

namespace olvane::kit {

// What one page said about the rest of the listing.
enum class More : bool { No = false, Yes = true };

// Calls `page(0)`, `page(1)`, ... until one answers More::No or fails (the
// failure is returned). A listing still going on after `max_pages` pages is
// Deserialization "<what> goes on past <max_pages> pages": the caller gets an
// error, never a silently shortened list. The page function keeps its own
// cursor (a page number, an offset, the last id seen).
Status follow_pages(std::string_view what, int max_pages, const std::function<Result<More>(int index)>& page);

// The largest number of pages any listing is followed for.
inline constexpr int kMaxListingPages = 1000;

}  // namespace olvane::kit
