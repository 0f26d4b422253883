#include "core/records.hpp"

#include <cmath>

#include "core/text.hpp"

namespace olvane {

// Only a to z change: non-ASCII bytes, and so multi-byte UTF-8, stay intact.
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

// ---- diagnostic renderings ----

namespace {

std::string render(const Decimal& v) { return v.to_string(); }
std::string render(std::int64_t v) { return std::to_string(v); }
std::string render(std::uint64_t v) { return std::to_string(v); }
std::string render(double v) { return plain_float_text(v); }
std::string render(const std::string& v) { return quoted(v); }
template <class E, class = decltype(variant_name(E{}))>
std::string render(E v) {
    return std::string(variant_name(v));
}
std::string render(const Symbol& v) { return debug_string(v); }
std::string render(const BookLevel& v) { return debug_string(v); }
std::string render(const Balance& v) { return debug_string(v); }

template <class T>
std::string render(const std::optional<T>& v) {
    return v ? "Some(" + render(*v) + ")" : std::string("None");
}

template <class T>
std::string render(const std::vector<T>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += render(v[i]);
    }
    return out + "]";
}

// "Type { a: 1, b: 2 }", fields in declared order.
class Fields {
public:
    explicit Fields(std::string_view type) : out_(type) { out_ += " {"; }
    template <class T>
    Fields& f(std::string_view name, const T& value) {
        out_ += first_ ? " " : ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        out_ += render(value);
        return *this;
    }
    std::string done() { return out_ + (first_ ? "}" : " }"); }

private:
    std::string out_;
    bool first_ = true;
};

std::string wrapped(std::string_view variant, const std::string& inner) {
    std::string out(variant);
    out += '(';
    out += inner;
    out += ')';
    return out;
}

}  // namespace

std::string debug_string(const Symbol& v) { return Fields("Symbol").f("base", v.base).f("quote", v.quote).done(); }

std::string debug_string(const Order& v) {
    return Fields("Order")
        .f("id", v.id)
        .f("client_order_id", v.client_order_id)
        .f("symbol", v.symbol)
        .f("side", v.side)
        .f("order_type", v.order_type)
        .f("status", v.status)
        .f("quantity", v.quantity)
        .f("filled_quantity", v.filled_quantity)
        .f("price", v.price)
        .f("average_price", v.average_price)
        .done();
}

std::string debug_string(const Ticker& v) {
    return Fields("Ticker")
        .f("symbol", v.symbol)
        .f("last", v.last)
        .f("bid", v.bid)
        .f("ask", v.ask)
        .f("volume", v.volume)
        .f("timestamp", v.timestamp)
        .done();
}

std::string debug_string(const BookLevel& v) {
    return Fields("BookLevel").f("price", v.price).f("quantity", v.quantity).done();
}

std::string debug_string(const OrderBookSnapshot& v) {
    return Fields("OrderBookSnapshot")
        .f("symbol", v.symbol)
        .f("last_update_id", v.last_update_id)
        .f("bids", v.bids)
        .f("asks", v.asks)
        .f("timestamp", v.timestamp)
        .done();
}

std::string debug_string(const BookDelta& v) {
    return Fields("BookDelta")
        .f("symbol", v.symbol)
        .f("first_update_id", v.first_update_id)
        .f("final_update_id", v.final_update_id)
        .f("bids", v.bids)
        .f("asks", v.asks)
        .f("timestamp", v.timestamp)
        .done();
}

std::string debug_string(const TradePrint& v) {
    return Fields("TradePrint")
        .f("symbol", v.symbol)
        .f("price", v.price)
        .f("quantity", v.quantity)
        .f("aggressor", v.aggressor)
        .f("timestamp", v.timestamp)
        .done();
}

std::string debug_string(const Candle& v) {
    return Fields("Candle")
        .f("open", v.open())
        .f("high", v.high())
        .f("low", v.low())
        .f("close", v.close())
        .f("volume", v.volume())
        .f("timestamp", v.timestamp())
        .done();
}

std::string debug_string(const Balance& v) {
    return Fields("Balance").f("asset", v.asset).f("free", v.free).f("locked", v.locked).done();
}

std::string debug_string(const Position& v) {
    return Fields("Position")
        .f("symbol", v.symbol)
        .f("side", v.side)
        .f("quantity", v.quantity)
        .f("entry_price", v.entry_price)
        .f("mark_price", v.mark_price)
        .f("leverage", v.leverage)
        .f("unrealized_pnl", v.unrealized_pnl)
        .f("margin_mode", v.margin_mode)
        .done();
}

std::string debug_string(const DerivativesEvent& v) {
    return std::visit(
        [](const auto& r) -> std::string {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, FundingRate>) {
                return wrapped("Funding", Fields("FundingRate")
                                              .f("symbol", r.symbol)
                                              .f("rate", r.rate)
                                              .f("mark_price", r.mark_price)
                                              .f("timestamp", r.timestamp)
                                              .done());
            } else if constexpr (std::is_same_v<T, OpenInterest>) {
                return wrapped("OpenInterest", Fields("OpenInterest")
                                                   .f("symbol", r.symbol)
                                                   .f("open_interest", r.open_interest)
                                                   .f("timestamp", r.timestamp)
                                                   .done());
            } else if constexpr (std::is_same_v<T, Liquidation>) {
                return wrapped("Liquidation", Fields("Liquidation")
                                                  .f("symbol", r.symbol)
                                                  .f("side", r.side)
                                                  .f("price", r.price)
                                                  .f("quantity", r.quantity)
                                                  .f("timestamp", r.timestamp)
                                                  .done());
            } else if constexpr (std::is_same_v<T, LongShortRatio>) {
                return wrapped("LongShortRatio", Fields("LongShortRatio")
                                                     .f("symbol", r.symbol)
                                                     .f("long_size", r.long_size)
                                                     .f("short_size", r.short_size)
                                                     .f("timestamp", r.timestamp)
                                                     .done());
            } else {
                return wrapped("MarkIndex", Fields("MarkIndex")
                                                .f("symbol", r.symbol)
                                                .f("mark_price", r.mark_price)
                                                .f("index_price", r.index_price)
                                                .f("timestamp", r.timestamp)
                                                .done());
            }
        },
        v.value);
}

std::string debug_string(const Event& v) {
    return std::visit(
        [](const auto& r) -> std::string {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, TradePrint>) return wrapped("Trade", debug_string(r));
            else if constexpr (std::is_same_v<T, Ticker>) return wrapped("Ticker", debug_string(r));
            else if constexpr (std::is_same_v<T, OrderBookSnapshot>) return wrapped("BookSnapshot", debug_string(r));
            else if constexpr (std::is_same_v<T, BookDelta>) return wrapped("BookDelta", debug_string(r));
            else if constexpr (std::is_same_v<T, Order>) return wrapped("OrderUpdate", debug_string(r));
            else if constexpr (std::is_same_v<T, BalanceUpdate>) return wrapped("BalanceUpdate", render(r.balances));
            else if constexpr (std::is_same_v<T, Subscribed>) return Fields("Subscribed").f("channel", r.channel).done();
            else if constexpr (std::is_same_v<T, Disconnected>) return "Disconnected";
            else if constexpr (std::is_same_v<T, Reconnected>) return "Reconnected";
            else return wrapped("Derivatives", debug_string(r));
        },
        v);
}

}  // namespace olvane
