// Markets and assets as the two APIs write them: spot pairs, futures
// products, the spot WebSocket's symbols and the balances' asset codes.
#include <nlohmann/json.hpp>

#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/text.hpp"

namespace olvane::kraken {

namespace {

constexpr std::string_view kFuturesQuotes[] = {"USDT", "USDC", "USD", "EUR"};
constexpr std::string_view kSpotQuotes[] = {"USDT", "USDC", "EUR", "USD", "XBT", "ETH"};

// A split market whose base is Kraken's XBT is BTC (a quote of XBT stays).
Symbol with_btc_base(Symbol s) {
    if (s.base == kBitcoin.code) s.base = kBitcoin.name;
    return s;
}

}  // namespace

std::string asset_code(std::string_view asset) {
    return std::string(asset == kBitcoin.name ? kBitcoin.code : asset);
}

std::string asset_name(std::string_view code) {
    // A balance held apart (staked, earning, on hold) carries its own suffix
    // after a dot: the asset before it is named as any other.
    const std::size_t dot = code.find('.');
    std::string name = kit::asset_name(code.substr(0, dot), kAssetAliases);
    if (dot != std::string_view::npos) name += ascii_upper(code.substr(dot));
    return name;
}

std::string spot_pair(const Symbol& market) { return asset_code(market.base) + market.quote; }

std::string futures_symbol(const Symbol& market) {
    return "PF_" + asset_code(market.base) + (market.quote == "USDT" ? std::string("USD") : market.quote);
}

bool same_product(std::string_view product, const Symbol& market) {
    return ascii_lower(product) == ascii_lower(futures_symbol(market));
}

Symbol split_futures_symbol(std::string_view product) {
    if (product.size() > 2) {
        const std::string_view prefix = product.substr(0, 3);
        if (prefix == "PF_" || prefix == "PI_" || prefix == "pf_" || prefix == "pi_") product.remove_prefix(3);
    }
    return with_btc_base(kit::split_by_quote_suffix(ascii_upper(product), kFuturesQuotes));
}

Symbol split_pair(std::string_view pair) { return with_btc_base(kit::split_by_quote_suffix(pair, kSpotQuotes)); }

Result<Symbol> ws_symbol(const nlohmann::json& element) {
    const nlohmann::json* symbol = kit::member(element, "symbol");
    if (symbol == nullptr || !symbol->is_string()) return ExchangeError::deserialization("missing ws symbol");
    const std::string& text = symbol->get_ref<const std::string&>();
    Result<Symbol> split = kit::split_venue_symbol(text);
    if (!split) return ExchangeError::deserialization("bad ws symbol " + quoted(text));
    return split;
}

std::string ws_market(const Symbol& market) { return market.base + "/" + market.quote; }

}  // namespace olvane::kraken
