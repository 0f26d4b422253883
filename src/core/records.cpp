#include "core/records.hpp"

#include <cmath>

namespace olvane {

namespace {

// Only a to z change; every other byte (non-ASCII included) stays as it is, so
// a multi-byte UTF-8 sequence is never altered.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

Symbol::Symbol(std::string_view base_text, std::string_view quote_text)
    : base(ascii_upper(base_text)), quote(ascii_upper(quote_text)) {}

std::string Symbol::to_string() const {
    std::string out;
    out.reserve(base.size() + 1 + quote.size());
    out += base;
    out += '/';
    out += quote;
    return out;
}

std::string_view variant_name(Side v) {
    switch (v) {
        case Side::Buy: return "Buy";
        case Side::Sell: return "Sell";
    }
    return "?";
}

std::string_view variant_name(OrderType v) {
    switch (v) {
        case OrderType::Market: return "Market";
        case OrderType::Limit: return "Limit";
        case OrderType::StopMarket: return "StopMarket";
        case OrderType::StopLimit: return "StopLimit";
    }
    return "?";
}

std::string_view variant_name(OrderStatus v) {
    switch (v) {
        case OrderStatus::New: return "New";
        case OrderStatus::PartiallyFilled: return "PartiallyFilled";
        case OrderStatus::Filled: return "Filled";
        case OrderStatus::Canceled: return "Canceled";
        case OrderStatus::Rejected: return "Rejected";
        case OrderStatus::Expired: return "Expired";
    }
    return "?";
}

std::string_view variant_name(TimeInForce v) {
    switch (v) {
        case TimeInForce::Gtc: return "Gtc";
        case TimeInForce::Ioc: return "Ioc";
        case TimeInForce::Fok: return "Fok";
    }
    return "?";
}

std::string_view variant_name(SelfTradePrevention v) {
    switch (v) {
        case SelfTradePrevention::None: return "None";
        case SelfTradePrevention::ExpireMaker: return "ExpireMaker";
        case SelfTradePrevention::ExpireTaker: return "ExpireTaker";
        case SelfTradePrevention::ExpireBoth: return "ExpireBoth";
    }
    return "?";
}

std::string_view variant_name(MarketKind v) {
    switch (v) {
        case MarketKind::Spot: return "Spot";
        case MarketKind::UsdMFutures: return "UsdMFutures";
        case MarketKind::CoinMFutures: return "CoinMFutures";
        case MarketKind::Margin: return "Margin";
    }
    return "?";
}

std::string_view variant_name(MarginMode v) {
    switch (v) {
        case MarginMode::Cross: return "Cross";
        case MarginMode::Isolated: return "Isolated";
    }
    return "?";
}

std::string_view variant_name(PositionMode v) {
    switch (v) {
        case PositionMode::OneWay: return "OneWay";
        case PositionMode::Hedge: return "Hedge";
    }
    return "?";
}

std::string_view variant_name(PositionSide v) {
    switch (v) {
        case PositionSide::Long: return "Long";
        case PositionSide::Short: return "Short";
    }
    return "?";
}

std::optional<Decimal> OrderBookSnapshot::mid_price() const {
    if (bids.empty() || asks.empty()) return std::nullopt;
    // Prices near the top of the decimal range have no representable sum: no
    // mid price then, rather than a wrapped or clamped one.
    const auto sum = bids.front().price.checked_add(asks.front().price);
    if (!sum) return std::nullopt;
    return sum->checked_div(Decimal::from_i64(2));
}

std::string MarketDataError::to_string() const {
    const std::string d = detail ? detail : "";
    switch (kind) {
        case Kind::PeriodZero: return "period must be greater than zero";
        case Kind::InvalidPeriod: return "invalid period: " + d;
        case Kind::NonFiniteInput: return "input value must be finite (got NaN or infinity)";
        case Kind::InvalidCandle: return "invalid candle: " + d;
        case Kind::InvalidTick: return "invalid tick: " + d;
        case Kind::MultiplierZero: return "multiplier must be greater than zero";
        case Kind::InvalidOrderBook: return "invalid order book: " + d;
        case Kind::InvalidTrade: return "invalid trade: " + d;
        case Kind::InvalidDerivativesTick: return "invalid derivatives tick: " + d;
        case Kind::InvalidCrossSection: return "invalid cross-section: " + d;
        case Kind::InvalidParameter: return "invalid parameter: " + d;
    }
    return "invalid market data";
}

Result<Candle, MarketDataError> Candle::create(const CandleFields& f) {
    const auto bad = [](const char* text) {
        return MarketDataError{MarketDataError::Kind::InvalidCandle, text};
    };
    if (!std::isfinite(f.open) || !std::isfinite(f.high) || !std::isfinite(f.low) ||
        !std::isfinite(f.close)) {
        return bad("open, high, low, close must all be finite");
    }
    if (!std::isfinite(f.volume)) return bad("volume must be finite");
    if (f.volume < 0) return bad("volume must be non-negative");  // -0.0 passes
    if (f.low > f.high) return bad("high must be >= low");
    if (f.open > f.high || f.close > f.high) return bad("high must be >= open and >= close");
    if (f.open < f.low || f.close < f.low) return bad("low must be <= open and <= close");
    return Candle(f);
}

}  // namespace olvane
