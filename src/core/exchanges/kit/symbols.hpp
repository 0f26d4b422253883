// Venue market ids: written from a Symbol, read back by a separator or by a
// known quote suffix, and looked up among the markets a client subscribed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::kit {

enum class Case : std::uint8_t { AsIs, Lower, Upper };

// base, `separator`, quote, in the given case: BTC/USDT -> "BTCUSDT",
// "BTC-USDT", "btc_usdt".
std::string join_symbol(const Symbol& market, std::string_view separator, Case letters = Case::AsIs);

// "btc-usdt" or "ETH/BTC" split at the first of `separators`; InvalidSymbol
// with the whole id when there is none or it stands first or last.
Result<Symbol> split_venue_symbol(std::string_view id, std::string_view separators = "-/");

// "BTCUSDT" split by the first quote of `quotes` (tried in order, longest
// first as the venue lists them) that ends the id and leaves a base; an id
// without one keeps the whole id as base and an empty quote.
Symbol split_by_quote_suffix(std::string_view id, std::span<const std::string_view> quotes);

// A venue's own code for an asset whose name in symbols is another
// (Kraken's XBT for BTC).
struct AssetAlias {
    std::string_view code, name;
};

// The name an asset goes by in symbols, so that a balance and a market
// name it alike: the alias's name where `aliases` lists the code (compared
// after ASCII upper-casing), else the code upper-cased.
std::string asset_name(std::string_view code, std::span<const AssetAlias> aliases = {});

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Venue market id -> Symbol, looked up by view without a copy.
using VenueSymbolMap = std::unordered_map<std::string, Symbol, TextHash, std::equal_to<>>;

// A hit returns the stored Symbol; a miss the upper-cased id with an empty quote.
Symbol lookup_venue_symbol(const VenueSymbolMap& map, std::string_view id);

// The market a frame names in its text member `key`, through `map`
// (lookup_venue_symbol); str_field's error when the member is missing or no text.
Result<Symbol> venue_symbol_field(const nlohmann::json& object, std::string_view key, const VenueSymbolMap& map);

// The market of the last venue id a stream reader read, kept from frame to
// frame through one poll: most frames name the market the one before named.
// One memo serves one way of reading ids, over symbols that do not change
// while it is kept.
class LastMarket {
public:
    // The market of `id`: the kept one where `id` is the last id, else
    // `read()` (a Result<Symbol>), kept where it reads; null where it fails.
    template <class Read>
    const Symbol* of(std::string_view id, Read&& read) {
        if (!known_ || id != id_) {
            Result<Symbol> market = read();
            if (!market) return nullptr;
            market_ = std::move(market).value();
            id_.assign(id);
            known_ = true;
        }
        return &market_;
    }
    // The market lookup_venue_symbol gives `id`.
    const Symbol& looked_up(const VenueSymbolMap& map, std::string_view id) {
        return *of(id, [&] { return Result<Symbol>(lookup_venue_symbol(map, id)); });
    }

private:
    std::string id_;
    Symbol market_;
    bool known_ = false;
};

// The LastMarket a reader's call reads ids through: the caller's, kept through
// its poll, or, where the caller gives none (a frame read alone), one of the
// call's own. A reader takes it as a defaulted parameter, so that one function
// serves both callers. Held only for the call it was made for.
class LastMarketArg {
public:
    LastMarketArg() : own_(std::in_place), kept_(&*own_) {}
    LastMarketArg(LastMarket& kept) noexcept : kept_(&kept) {}
    LastMarketArg(const LastMarketArg&) = delete;
    LastMarketArg& operator=(const LastMarketArg&) = delete;

    operator LastMarket&() const noexcept { return *kept_; }

private:
    std::optional<LastMarket> own_;
    LastMarket* kept_;
};

}  // namespace olvane::kit
