// Small helpers shared by the record, paper and replay tests.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "core/decimal.hpp"
#include "core/traits.hpp"

namespace olvane::testing {

inline const Symbol kBtcUsdt("BTC", "USDT");
// The largest decimal, 2^96 - 1.
inline constexpr const char* kMax = "79228162514264337593543950335";

// A decimal from plain text; a malformed literal in a test is a test bug.
inline Decimal dec(std::string_view text) {
    auto r = Decimal::parse(text);
    EXPECT_TRUE(r.ok()) << "bad decimal literal in test: " << text;
    return r.ok() ? r.value() : Decimal();
}

inline OrderRequest market_order(Side side, std::string_view qty, Symbol market = Symbol("BTC", "USDT")) {
    OrderRequest r;
    r.market = std::move(market);
    r.side = side;
    r.type = OrderType::Market;
    r.quantity = dec(qty);
    return r;
}

inline OrderRequest limit_order(Side side, std::string_view qty, std::string_view price,
                                Symbol market = Symbol("BTC", "USDT")) {
    OrderRequest r = market_order(side, qty, std::move(market));
    r.type = OrderType::Limit;
    r.price = dec(price);
    return r;
}

}  // namespace olvane::testing
