// The market data queries both APIs write alike.
#include <string>

#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/kit/rest.hpp"

namespace olvane::gate {

namespace {

kit::ParamList market_params(std::string_view key, const Symbol& market) {
    return {{std::string(key), pair_text(market)}};
}

}  // namespace

std::string market_query(std::string_view key, const Symbol& market) {
    return kit::encode_query(market_params(key, market));
}

std::string candle_query(std::string_view key, const Symbol& market, const std::string& interval,
                         std::uint32_t limit) {
    kit::ParamList params = market_params(key, market);
    params.emplace_back("interval", interval == "1w" ? "7d" : interval);
    params.emplace_back("limit", std::to_string(limit));
    return kit::encode_query(params);
}

std::string book_query(std::string_view key, const Symbol& market, std::uint32_t depth) {
    kit::ParamList params = market_params(key, market);
    params.emplace_back("limit", std::to_string(depth));
    // Without it the venue sends no update id, only the times of the book.
    params.emplace_back("with_id", "true");
    return kit::encode_query(params);
}

ExchangeError no_ticker(const Symbol& market) {
    return ExchangeError::not_found("no ticker for " + market.to_string());
}

}  // namespace olvane::gate
