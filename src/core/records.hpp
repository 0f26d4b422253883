// Domain records and enums shared by every backend, connector and the binding.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/decimal.hpp"
#include "core/result.hpp"

namespace olvane {

// One market pair; both texts ASCII upper-cased on construction, nothing else changed.
struct Symbol {
    std::string base;
    std::string quote;

    Symbol() = default;
    Symbol(std::string_view base_text, std::string_view quote_text);

    // "BASE/QUOTE"
    std::string to_string() const;

    friend bool operator==(const Symbol&, const Symbol&) = default;
};

// Variant order is the numeric value.
enum class Side : std::uint8_t { Buy, Sell };
enum class OrderType : std::uint8_t { Market, Limit, StopMarket, StopLimit };
enum class OrderStatus : std::uint8_t { New, PartiallyFilled, Filled, Canceled, Rejected, Expired };
enum class TimeInForce : std::uint8_t { Gtc, Ioc, Fok };
enum class SelfTradePrevention : std::uint8_t { None, ExpireMaker, ExpireTaker, ExpireBoth };
enum class MarketKind : std::uint8_t { Spot, UsdMFutures, CoinMFutures, Margin };
enum class MarginMode : std::uint8_t { Cross, Isolated };
enum class PositionMode : std::uint8_t { OneWay, Hedge };
enum class PositionSide : std::uint8_t { Long, Short };

inline bool is_limit_priced(OrderType t) { return t == OrderType::Limit || t == OrderType::StopLimit; }
inline bool is_stop(OrderType t) { return t == OrderType::StopMarket || t == OrderType::StopLimit; }
inline bool is_open_status(OrderStatus s) { return s == OrderStatus::New || s == OrderStatus::PartiallyFilled; }

// Variant names as written in the enum ("Buy", "StopLimit", "UsdMFutures", ...).
std::string_view variant_name(Side v);
std::string_view variant_name(OrderType v);
std::string_view variant_name(OrderStatus v);
std::string_view variant_name(TimeInForce v);
std::string_view variant_name(SelfTradePrevention v);
std::string_view variant_name(MarketKind v);
std::string_view variant_name(MarginMode v);
std::string_view variant_name(PositionMode v);
std::string_view variant_name(PositionSide v);

struct Order {
    std::string id;
    std::optional<std::string> client_order_id;
    Symbol symbol;
    Side side = Side::Buy;
    OrderType order_type = OrderType::Market;
    OrderStatus status = OrderStatus::New;
    Decimal quantity;
    Decimal filled_quantity;
    std::optional<Decimal> price;
    std::optional<Decimal> average_price;
    // The trigger of a stop order, where the venue reports it.
    std::optional<Decimal> stop_price;
    friend bool operator==(const Order&, const Order&) = default;
};

struct Ticker {
    Symbol symbol;
    Decimal last, bid, ask, volume;
    std::int64_t timestamp = 0;
    friend bool operator==(const Ticker&, const Ticker&) = default;
};

struct BookLevel {
    Decimal price, quantity;
    friend bool operator==(const BookLevel&, const BookLevel&) = default;
};

struct OrderBookSnapshot {
    Symbol symbol;
    std::uint64_t last_update_id = 0;
    std::vector<BookLevel> bids, asks;  // best level first
    std::int64_t timestamp = 0;

    // (first bid + first ask) / 2; none when a side is empty or the sum overflows.
    std::optional<Decimal> mid_price() const;
    friend bool operator==(const OrderBookSnapshot&, const OrderBookSnapshot&) = default;
};

struct BookDelta {
    Symbol symbol;
    std::uint64_t first_update_id = 0, final_update_id = 0;
    std::vector<BookLevel> bids, asks;
    std::int64_t timestamp = 0;
    friend bool operator==(const BookDelta&, const BookDelta&) = default;
};

struct TradePrint {
    Symbol symbol;
    Decimal price, quantity;
    Side aggressor = Side::Buy;
    std::int64_t timestamp = 0;
    friend bool operator==(const TradePrint&, const TradePrint&) = default;
};

// Validation error of the market-data records; only InvalidCandle is produced.
struct MarketDataError {
    enum class Kind : std::uint8_t {
        PeriodZero, InvalidPeriod, NonFiniteInput, InvalidCandle, InvalidTick, MultiplierZero,
        InvalidOrderBook, InvalidTrade, InvalidDerivativesTick, InvalidCrossSection, InvalidParameter,
    };
    Kind kind;
    const char* detail = "";  // fixed text
    std::string to_string() const;
    friend bool operator==(const MarketDataError& a, const MarketDataError& b) {
        return a.kind == b.kind && std::string_view(a.detail) == b.detail;
    }
};

// Fields of a candle by name, so that no call can swap two of them:
//   Candle::create({.open = o, .high = h, .low = l, .close = c, .volume = v, .timestamp = t})
struct CandleFields {
    double open = 0, high = 0, low = 0, close = 0, volume = 0;
    std::int64_t timestamp = 0;
};

class Candle {
public:
    static Result<Candle, MarketDataError> create(const CandleFields& f);
    double open() const { return f_.open; }
    double high() const { return f_.high; }
    double low() const { return f_.low; }
    double close() const { return f_.close; }
    double volume() const { return f_.volume; }
    std::int64_t timestamp() const { return f_.timestamp; }
    friend bool operator==(const Candle& a, const Candle& b) {
        return a.f_.open == b.f_.open && a.f_.high == b.f_.high && a.f_.low == b.f_.low &&
               a.f_.close == b.f_.close && a.f_.volume == b.f_.volume && a.f_.timestamp == b.f_.timestamp;
    }

private:
    explicit Candle(const CandleFields& f) : f_(f) {}
    CandleFields f_;
};

struct Balance {
    std::string asset;
    Decimal free, locked;
    friend bool operator==(const Balance&, const Balance&) = default;
};

struct Position {
    Symbol symbol;
    PositionSide side = PositionSide::Long;
    Decimal quantity, entry_price, mark_price, leverage, unrealized_pnl;
    MarginMode margin_mode = MarginMode::Cross;
    friend bool operator==(const Position&, const Position&) = default;
};

struct FundingRate {
    Symbol symbol; Decimal rate, mark_price; std::int64_t timestamp = 0;
    friend bool operator==(const FundingRate&, const FundingRate&) = default;
};
struct OpenInterest {
    Symbol symbol; Decimal open_interest; std::int64_t timestamp = 0;
    friend bool operator==(const OpenInterest&, const OpenInterest&) = default;
};
struct Liquidation {
    Symbol symbol; Side side = Side::Buy; Decimal price, quantity; std::int64_t timestamp = 0;
    friend bool operator==(const Liquidation&, const Liquidation&) = default;
};
struct LongShortRatio {
    Symbol symbol; Decimal long_size, short_size; std::int64_t timestamp = 0;
    friend bool operator==(const LongShortRatio&, const LongShortRatio&) = default;
};
struct MarkIndex {
    Symbol symbol; Decimal mark_price, index_price; std::int64_t timestamp = 0;
    friend bool operator==(const MarkIndex&, const MarkIndex&) = default;
};

// Funding, OpenInterest, Liquidation, LongShortRatio, MarkIndex (in this order).
struct DerivativesEvent {
    std::variant<FundingRate, OpenInterest, Liquidation, LongShortRatio, MarkIndex> value;
    friend bool operator==(const DerivativesEvent&, const DerivativesEvent&) = default;
};

struct BalanceUpdate {
    std::vector<Balance> balances;
    friend bool operator==(const BalanceUpdate&, const BalanceUpdate&) = default;
};
struct Subscribed {
    std::string channel;
    friend bool operator==(const Subscribed&, const Subscribed&) = default;
};
struct Disconnected { friend bool operator==(const Disconnected&, const Disconnected&) = default; };
struct Reconnected { friend bool operator==(const Reconnected&, const Reconnected&) = default; };

// One stream event. Alternative index = variant number:
// 0 Trade, 1 Ticker, 2 BookSnapshot, 3 BookDelta, 4 OrderUpdate, 5 BalanceUpdate,
// 6 Subscribed, 7 Disconnected, 8 Reconnected, 9 Derivatives.
using Event = std::variant<TradePrint, Ticker, OrderBookSnapshot, BookDelta, Order, BalanceUpdate,
                           Subscribed, Disconnected, Reconnected, DerivativesEvent>;

// Diagnostic renderings: the type name and the fields in declared order,
// e.g. Balance { asset: "BTC", free: 1, locked: 0 }. Nothing parses them.
std::string debug_string(const Symbol& v);
std::string debug_string(const Order& v);
std::string debug_string(const Ticker& v);
std::string debug_string(const BookLevel& v);
std::string debug_string(const OrderBookSnapshot& v);
std::string debug_string(const BookDelta& v);
std::string debug_string(const TradePrint& v);
std::string debug_string(const Candle& v);
std::string debug_string(const Balance& v);
std::string debug_string(const Position& v);
std::string debug_string(const DerivativesEvent& v);
// Whole event: "Disconnected", "Reconnected", or "Variant(<record rendering>)".
std::string debug_string(const Event& v);
// debug_string(v) appended to `out`, for a caller that keeps one buffer.
void append_debug_string(std::string& out, const Event& v);

}  // namespace olvane

template <>
struct std::hash<olvane::Symbol> {
    std::size_t operator()(const olvane::Symbol& s) const noexcept {
        std::size_t h = std::hash<std::string>{}(s.base);
        return h ^ (std::hash<std::string>{}(s.quote) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
