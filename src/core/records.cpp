#include "core/records.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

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
//
// Every rendering appends into one buffer: book events carry dozens of levels
// and are rendered for each stream frame that reaches Python.

namespace {

void put(std::string& out, const Symbol& v);
void put(std::string& out, const BookLevel& v);
void put(std::string& out, const std::vector<BookLevel>& v);
void put(std::string& out, const Balance& v);

void put(std::string& out, const Decimal& v) { v.append_to(out); }
template <class I>
void put_integer(std::string& out, I v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
void put(std::string& out, std::int64_t v) { put_integer(out, v); }
void put(std::string& out, std::uint64_t v) { put_integer(out, v); }
void put(std::string& out, double v) { out += plain_float_text(v); }
void put(std::string& out, const std::string& v) { append_quoted(out, v); }
template <class E, class = decltype(variant_name(E{}))>
void put(std::string& out, E v) {
    out += variant_name(v);
}

template <class T>
void put(std::string& out, const std::optional<T>& v) {
    if (!v) {
        out += "None";
        return;
    }
    out += "Some(";
    put(out, *v);
    out += ')';
}

template <class T>
void put(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        put(out, v[i]);
    }
    out += ']';
}

// "Type { a: 1, b: 2 }", fields in declared order.
class Fields {
public:
    Fields(std::string& out, std::string_view type) : out_(out) {
        out_ += type;
        out_ += " {";
    }
    template <class T>
    Fields& f(std::string_view name, const T& value) {
        out_ += first_ ? " " : ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        put(out_, value);
        return *this;
    }
    void done() { out_ += first_ ? "}" : " }"; }

private:
    std::string& out_;
    bool first_ = true;
};

// "Variant(...)" around what `inner` appends.
template <class F>
void wrapped(std::string& out, std::string_view variant, F&& inner) {
    out += variant;
    out += '(';
    inner();
    out += ')';
}

// Room for a book's rendering, so that it grows in one step: the fixed part
// and one level.
constexpr std::size_t kBookText = 160;
constexpr std::size_t kLevelText = 64;

void put(std::string& out, const Symbol& v) { Fields(out, "Symbol").f("base", v.base).f("quote", v.quote).done(); }

void put(std::string& out, const Order& v) {
    Fields(out, "Order")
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
        .f("stop_price", v.stop_price)
        .done();
}

void put(std::string& out, const Ticker& v) {
    Fields(out, "Ticker")
        .f("symbol", v.symbol)
        .f("last", v.last)
        .f("bid", v.bid)
        .f("ask", v.ask)
        .f("volume", v.volume)
        .f("timestamp", v.timestamp)
        .done();
}

void put(std::string& out, const BookLevel& v) {
    Fields(out, "BookLevel").f("price", v.price).f("quantity", v.quantity).done();
}

// A book's levels are most of its text, and most of a book event's cost: a
// list whose every figure has a mantissa of one 64-bit word (every price and
// quantity a venue sends) is measured once and written in place from its end,
// each figure as append_to writes it. Any other list takes the general rendering.
constexpr std::string_view kLevelOpen = "BookLevel { price: ";
constexpr std::string_view kLevelMiddle = ", quantity: ";
constexpr std::string_view kLevelClose = " }";
constexpr std::string_view kListSeparator = ", ";

// "00" "01" .. "99"
constexpr auto kDigitPairs = [] {
    std::array<char, 200> t{};
    for (std::size_t i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

std::uint64_t low_word(const Decimal& d) {
    const auto limbs = d.mantissa_limbs();
    return (static_cast<std::uint64_t>(limbs[1]) << 32) | limbs[0];
}

// The size of the figure's text, or 0 when its mantissa needs more than one word.
std::size_t short_figure_size(const Decimal& d) {
    if (d.mantissa_limbs()[2] != 0) return 0;
    // Zero has one digit, and m | 1 has as many digits as m.
    const std::uint64_t m = low_word(d) | 1;
    const unsigned guess = static_cast<unsigned>(std::bit_width(m)) * 1233 >> 12;  // floor(log10) or one less
    const std::size_t digits = guess + (m >= kPow10U64[guess] ? 1 : 0);
    const std::size_t scale = d.scale();
    // "12.5", "0.05" (a zero and the point before the fraction), "7"
    return (d.is_negative() ? 1 : 0) + (scale == 0 ? digits : std::max(digits, scale + 1) + 1);
}

char* put_pair_before(char* end, std::uint64_t two_digits) {
    end -= 2;
    std::memcpy(end, kDigitPairs.data() + 2 * two_digits, 2);
    return end;
}

// The text of a figure of one-word mantissa, ending at `end`; its start.
char* put_figure_before(char* end, const Decimal& d) {
    std::uint64_t m = low_word(d);
    unsigned fraction = d.scale();
    if (fraction != 0) {
        for (; fraction >= 2; fraction -= 2, m /= 100) end = put_pair_before(end, m % 100);
        if (fraction != 0) {
            *--end = static_cast<char>('0' + m % 10);
            m /= 10;
        }
        *--end = '.';
    }
    for (; m >= 100; m /= 100) end = put_pair_before(end, m % 100);
    if (m >= 10) {
        end = put_pair_before(end, m);
    } else {
        *--end = static_cast<char>('0' + m);
    }
    if (d.is_negative()) *--end = '-';
    return end;
}

char* put_text_before(char* end, std::string_view text) {
    end -= text.size();
    std::memcpy(end, text.data(), text.size());
    return end;
}

// The size of the list's text when every figure is short, else 0.
std::size_t short_levels_size(const std::vector<BookLevel>& v) {
    constexpr std::size_t kFixed = kLevelOpen.size() + kLevelMiddle.size() + kLevelClose.size();
    std::size_t size = 2 + (v.empty() ? 0 : kListSeparator.size() * (v.size() - 1));
    for (const BookLevel& level : v) {
        const std::size_t price = short_figure_size(level.price);
        const std::size_t quantity = short_figure_size(level.quantity);
        if (price == 0 || quantity == 0) return 0;
        size += kFixed + price + quantity;
    }
    return size;
}

// The list's text, of short_levels_size, ending at `end`.
void put_short_levels_before(char* end, const std::vector<BookLevel>& v) {
    char* at = end;
    *--at = ']';
    for (std::size_t i = v.size(); i-- > 0;) {
        at = put_text_before(at, kLevelClose);
        at = put_figure_before(at, v[i].quantity);
        at = put_text_before(at, kLevelMiddle);
        at = put_figure_before(at, v[i].price);
        at = put_text_before(at, kLevelOpen);
        if (i != 0) at = put_text_before(at, kListSeparator);
    }
    *--at = '[';
}

void put(std::string& out, const std::vector<BookLevel>& v) {
    const std::size_t size = short_levels_size(v);
    if (size == 0) {
        put<BookLevel>(out, v);
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + size);
    put_short_levels_before(out.data() + start + size, v);
}

// A book event's whole text in one step, where its figures are short and its
// symbol plain (the common case): sized first, then written with no check
// per piece. The text is the one the field by field rendering below gives:
// `opening` holds everything up to the base asset, `ids` the update id
// fields, each "name: " and its value.
template <std::size_t N>
bool put_book_at_once(std::string& out, std::string_view opening, const Symbol& symbol,
                      const std::array<std::pair<std::string_view, std::uint64_t>, N>& ids,
                      const std::vector<BookLevel>& bids, const std::vector<BookLevel>& asks, std::int64_t timestamp) {
    constexpr std::string_view kQuote = "\", quote: \"";
    constexpr std::string_view kSymbolClose = "\" }";
    constexpr std::string_view kBids = ", bids: ";
    constexpr std::string_view kAsks = ", asks: ";
    constexpr std::string_view kTimestamp = ", timestamp: ";
    constexpr std::string_view kClose = " })";
    if (!quotes_as_is(symbol.base) || !quotes_as_is(symbol.quote)) return false;
    const std::size_t bids_size = short_levels_size(bids);
    const std::size_t asks_size = short_levels_size(asks);
    if (bids_size == 0 || asks_size == 0) return false;
    char digits[N + 1][24];
    std::size_t digit_sizes[N + 1];
    std::size_t size = opening.size() + symbol.base.size() + kQuote.size() + symbol.quote.size() +
                       kSymbolClose.size() + kBids.size() + bids_size + kAsks.size() + asks_size +
                       kTimestamp.size() + kClose.size();
    for (std::size_t i = 0; i < N; ++i) {
        digit_sizes[i] = static_cast<std::size_t>(std::to_chars(digits[i], digits[i] + 24, ids[i].second).ptr - digits[i]);
        size += 2 + ids[i].first.size() + digit_sizes[i];
    }
    digit_sizes[N] = static_cast<std::size_t>(std::to_chars(digits[N], digits[N] + 24, timestamp).ptr - digits[N]);
    size += digit_sizes[N];
    const std::size_t start = out.size();
    out.resize(start + size);
    char* at = out.data() + start;
    const auto text = [&](std::string_view t) {
        std::memcpy(at, t.data(), t.size());
        at += t.size();
    };
    text(opening);
    text(symbol.base);
    text(kQuote);
    text(symbol.quote);
    text(kSymbolClose);
    for (std::size_t i = 0; i < N; ++i) {
        text(", ");
        text(ids[i].first);
        text(std::string_view(digits[i], digit_sizes[i]));
    }
    text(kBids);
    at += bids_size;
    put_short_levels_before(at, bids);
    text(kAsks);
    at += asks_size;
    put_short_levels_before(at, asks);
    text(kTimestamp);
    text(std::string_view(digits[N], digit_sizes[N]));
    text(kClose);
    return true;
}

bool put_at_once(std::string& out, const BookDelta& v) {
    return put_book_at_once<2>(out, "BookDelta(BookDelta { symbol: Symbol { base: \"", v.symbol,
                               {{{"first_update_id: ", v.first_update_id}, {"final_update_id: ", v.final_update_id}}},
                               v.bids, v.asks, v.timestamp);
}

bool put_at_once(std::string& out, const OrderBookSnapshot& v) {
    return put_book_at_once<1>(out, "BookSnapshot(OrderBookSnapshot { symbol: Symbol { base: \"", v.symbol,
                               {{{"last_update_id: ", v.last_update_id}}}, v.bids, v.asks, v.timestamp);
}

void put(std::string& out, const OrderBookSnapshot& v) {
    out.reserve(out.size() + kBookText + kLevelText * (v.bids.size() + v.asks.size()));
    Fields(out, "OrderBookSnapshot")
        .f("symbol", v.symbol)
        .f("last_update_id", v.last_update_id)
        .f("bids", v.bids)
        .f("asks", v.asks)
        .f("timestamp", v.timestamp)
        .done();
}

void put(std::string& out, const BookDelta& v) {
    out.reserve(out.size() + kBookText + kLevelText * (v.bids.size() + v.asks.size()));
    Fields(out, "BookDelta")
        .f("symbol", v.symbol)
        .f("first_update_id", v.first_update_id)
        .f("final_update_id", v.final_update_id)
        .f("bids", v.bids)
        .f("asks", v.asks)
        .f("timestamp", v.timestamp)
        .done();
}

void put(std::string& out, const TradePrint& v) {
    Fields(out, "TradePrint")
        .f("symbol", v.symbol)
        .f("price", v.price)
        .f("quantity", v.quantity)
        .f("aggressor", v.aggressor)
        .f("timestamp", v.timestamp)
        .done();
}

void put(std::string& out, const Candle& v) {
    Fields(out, "Candle")
        .f("open", v.open())
        .f("high", v.high())
        .f("low", v.low())
        .f("close", v.close())
        .f("volume", v.volume())
        .f("timestamp", v.timestamp())
        .done();
}

void put(std::string& out, const Balance& v) {
    Fields(out, "Balance").f("asset", v.asset).f("free", v.free).f("locked", v.locked).done();
}

void put(std::string& out, const Position& v) {
    Fields(out, "Position")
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

void put(std::string& out, const FundingRate& v) {
    Fields(out, "FundingRate")
        .f("symbol", v.symbol)
        .f("rate", v.rate)
        .f("mark_price", v.mark_price)
        .f("timestamp", v.timestamp)
        .done();
}

void put(std::string& out, const OpenInterest& v) {
    Fields(out, "OpenInterest")
        .f("symbol", v.symbol)
        .f("open_interest", v.open_interest)
        .f("timestamp", v.timestamp)
        .done();
}

void put(std::string& out, const Liquidation& v) {
    Fields(out, "Liquidation")
        .f("symbol", v.symbol)
        .f("side", v.side)
        .f("price", v.price)
        .f("quantity", v.quantity)
        .f("timestamp", v.timestamp)
        .done();
}

void put(std::string& out, const LongShortRatio& v) {
    Fields(out, "LongShortRatio")
        .f("symbol", v.symbol)
        .f("long_size", v.long_size)
        .f("short_size", v.short_size)
        .f("timestamp", v.timestamp)
        .done();
}

void put(std::string& out, const MarkIndex& v) {
    Fields(out, "MarkIndex")
        .f("symbol", v.symbol)
        .f("mark_price", v.mark_price)
        .f("index_price", v.index_price)
        .f("timestamp", v.timestamp)
        .done();
}

void put(std::string& out, const DerivativesEvent& v) {
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            const auto as = [&](std::string_view variant) { wrapped(out, variant, [&] { put(out, r); }); };
            if constexpr (std::is_same_v<T, FundingRate>) as("Funding");
            else if constexpr (std::is_same_v<T, OpenInterest>) as("OpenInterest");
            else if constexpr (std::is_same_v<T, Liquidation>) as("Liquidation");
            else if constexpr (std::is_same_v<T, LongShortRatio>) as("LongShortRatio");
            else as("MarkIndex");
        },
        v.value);
}

void put(std::string& out, const Event& v) {
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            const auto as = [&](std::string_view variant) { wrapped(out, variant, [&] { put(out, r); }); };
            if constexpr (std::is_same_v<T, TradePrint>) as("Trade");
            else if constexpr (std::is_same_v<T, Ticker>) as("Ticker");
            else if constexpr (std::is_same_v<T, OrderBookSnapshot>) {
                if (!put_at_once(out, r)) as("BookSnapshot");
            } else if constexpr (std::is_same_v<T, BookDelta>) {
                if (!put_at_once(out, r)) as("BookDelta");
            }
            else if constexpr (std::is_same_v<T, Order>) as("OrderUpdate");
            else if constexpr (std::is_same_v<T, BalanceUpdate>)
                wrapped(out, "BalanceUpdate", [&] { put(out, r.balances); });
            else if constexpr (std::is_same_v<T, Subscribed>) Fields(out, "Subscribed").f("channel", r.channel).done();
            else if constexpr (std::is_same_v<T, Disconnected>) out += "Disconnected";
            else if constexpr (std::is_same_v<T, Reconnected>) out += "Reconnected";
            else as("Derivatives");
        },
        v);
}

template <class T>
std::string rendered(const T& v) {
    std::string out;
    put(out, v);
    return out;
}

}  // namespace

std::string debug_string(const Symbol& v) { return rendered(v); }
std::string debug_string(const Order& v) { return rendered(v); }
std::string debug_string(const Ticker& v) { return rendered(v); }
std::string debug_string(const BookLevel& v) { return rendered(v); }
std::string debug_string(const OrderBookSnapshot& v) { return rendered(v); }
std::string debug_string(const BookDelta& v) { return rendered(v); }
std::string debug_string(const TradePrint& v) { return rendered(v); }
std::string debug_string(const Candle& v) { return rendered(v); }
std::string debug_string(const Balance& v) { return rendered(v); }
std::string debug_string(const Position& v) { return rendered(v); }
std::string debug_string(const DerivativesEvent& v) { return rendered(v); }
std::string debug_string(const Event& v) { return rendered(v); }
void append_debug_string(std::string& out, const Event& v) { put(out, v); }

}  // namespace olvane
