/*
 * Converts between a Symbol and the market ids of venues, in both directions. Splitting at a
 * separator can fail, whereas the quote suffix split and the map lookup fall back to the whole id
 * with an empty quote, so their callers must expect a Symbol without a quote.
 */
#include "core/exchanges/kit/symbols.hpp"

#include "core/exchanges/kit/json_read.hpp"
#include "core/text.hpp"

namespace olvane::kit {

std::string join_symbol(const Symbol& market, std::string_view separator, Case letters) {
    std::string id;
    id.reserve(market.base.size() + separator.size() + market.quote.size());
    id += market.base;
    id += separator;
    id += market.quote;
    switch (letters) {
        case Case::Lower: return ascii_lower(id);
        case Case::Upper: return ascii_upper(id);
        case Case::AsIs: break;
    }
    return id;
}

Result<Symbol> split_venue_symbol(std::string_view id, std::string_view separators) {
    const std::size_t sep = id.find_first_of(separators);
    // Both sides must be non-empty: "-USDT" and "BTC-" are refused, while "A-B-C" splits into "A"
    // and "B-C".
    if (sep == std::string_view::npos || sep == 0 || sep + 1 == id.size()) {
        return ExchangeError::invalid_symbol(std::string(id));
    }
    return Symbol(id.substr(0, sep), id.substr(sep + 1));
}

Symbol split_by_quote_suffix(std::string_view id, std::span<const std::string_view> quotes) {
    for (std::string_view quote : quotes) {
        // The id must be longer than the quote, so "USDT" alone is not split into an empty base.
        if (id.size() > quote.size() && id.substr(id.size() - quote.size()) == quote)
            return Symbol(id.substr(0, id.size() - quote.size()), quote);
    }
    return Symbol(id, "");
}

std::string asset_name(std::string_view code, std::span<const AssetAlias> aliases) {
    std::string name = ascii_upper(code);
    for (const AssetAlias& alias : aliases)
        if (alias.code == name) return std::string(alias.name);
    return name;
}

Symbol lookup_venue_symbol(const VenueSymbolMap& map, std::string_view id) {
    const auto it = map.find(id);
    if (it != map.end()) return it->second;
    return Symbol(id, "");
}

Result<Symbol> venue_symbol_field(const nlohmann::json& object, std::string_view key, const VenueSymbolMap& map) {
    OLV_TRY(std::string_view id, str_field(object, key));
    return lookup_venue_symbol(map, id);
}

}  // namespace olvane::kit
