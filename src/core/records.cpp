#include "core/records.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/compiler.hpp"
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
// quantity a venue sends) is written in one pass, into room reserved for its
// longest text and trimmed after, each figure as append_to writes it. Any
// other list takes the general rendering.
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

// The longest text of a figure of one-word mantissa: a sign, and a scale of
// 28 written "0." and 28 digits (twenty digits, the most a word holds, need less).
constexpr std::size_t kShortFigureText = 1 + 2 + Decimal::kMaxScale;
// A figure is written in a slot of this size, then moved to its place whole:
// a move of a constant size takes no call.
constexpr std::size_t kFigureSlot = 32;
static_assert(kShortFigureText <= kFigureSlot);
// The longest text of one level, its separator included.
constexpr std::size_t kShortLevelText =
    kListSeparator.size() + kLevelOpen.size() + kLevelMiddle.size() + kLevelClose.size() + 2 * kShortFigureText;
// What a list's writer may write past its text: the slot of its last figure.
constexpr std::size_t kFigureSlack = kFigureSlot;

// The room a list of short figures may take, slack included.
constexpr std::size_t short_levels_room(std::size_t levels) noexcept {
    return 2 + levels * kShortLevelText + kFigureSlack;
}

std::uint64_t low_word(const Decimal& d) {
    const auto limbs = d.mantissa_limbs();
    return (static_cast<std::uint64_t>(limbs[1]) << 32) | limbs[0];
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

// Writes `text` at `at`; the position after it.
char* put_text(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// Writes a figure of one-word mantissa at `at` through `slot`, which holds
// 2 * kFigureSlot bytes: written to end at the middle of the slot, its text
// is moved by the slot's size, which the room past `at` allows for.
char* put_short_figure(char* at, const Decimal& d, char* slot) {
    const char* const start = put_figure_before(slot + kFigureSlot, d);
    std::memcpy(at, start, kFigureSlot);
    return at + (slot + kFigureSlot - start);
}

// The list's text at `at`, where short_levels_room(v.size()) bytes are free;
// the position after it, or null (nothing of it to keep) where a figure's
// mantissa needs more than one word.
char* put_short_levels(char* at, const std::vector<BookLevel>& v) {
    char slot[2 * kFigureSlot] = {};
    *at++ = '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        const BookLevel& level = v[i];
        if (level.price.mantissa_limbs()[2] != 0 || level.quantity.mantissa_limbs()[2] != 0) return nullptr;
        if (i != 0) at = put_text(at, kListSeparator);
        at = put_text(at, kLevelOpen);
        at = put_short_figure(at, level.price, slot);
        at = put_text(at, kLevelMiddle);
        at = put_short_figure(at, level.quantity, slot);
        at = put_text(at, kLevelClose);
    }
    *at++ = ']';
    return at;
}

void put(std::string& out, const std::vector<BookLevel>& v) {
    const std::size_t start = out.size();
    out.resize(start + short_levels_room(v.size()));
    const char* const end = put_short_levels(out.data() + start, v);
    if (end == nullptr) {
        out.resize(start);
        put<BookLevel>(out, v);
        return;
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// Room for a book event's text written at once, kept from book to book on
// the thread (its address fetched once a book: a thread-local's address is a
// call in a shared library). It is grown uncleared: each byte of a text is
// written before it is read, and a string's room is cleared as it grows.
// Room grown past this for one huge book is replaced at the next book.
constexpr std::size_t kKeptBookRoom = std::size_t{1} << 20;

struct BookRoom {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

OLV_NOINLINE char* book_room(std::size_t size) {
    thread_local BookRoom room;
    if (room.size < size || room.size > kKeptBookRoom) {
        // Emptied first: the old room is let go before the new one is made,
        // and a failed allocation leaves no size that outlives its bytes.
        room.bytes.reset();
        room.size = 0;
        room.bytes.reset(new char[size]);
        room.size = size;
    }
    return room.bytes.get();
}

// A book event's whole text in one step, where its figures are short and its
// symbol plain (the common case): written in one pass into room for its
// longest text, then appended. The text is the one the field by field
// rendering below gives: `opening` holds everything up to the base asset,
// `ids` the update id fields, each "name: " and its value.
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
    constexpr std::size_t kNumberText = 20;  // an unsigned or signed 64-bit integer
    if (!quotes_as_is(symbol.base) || !quotes_as_is(symbol.quote)) return false;
    std::size_t room = opening.size() + symbol.base.size() + kQuote.size() + symbol.quote.size() +
                       kSymbolClose.size() + kBids.size() + short_levels_room(bids.size()) + kAsks.size() +
                       short_levels_room(asks.size()) + kTimestamp.size() + kNumberText + kClose.size();
    for (std::size_t i = 0; i < N; ++i) room += 2 + ids[i].first.size() + kNumberText;
    char* const begin = book_room(room);
    char* const room_end = begin + room;
    char* at = put_text(begin, opening);
    at = put_text(at, symbol.base);
    at = put_text(at, kQuote);
    at = put_text(at, symbol.quote);
    at = put_text(at, kSymbolClose);
    for (std::size_t i = 0; i < N; ++i) {
        at = put_text(at, ", ");
        at = put_text(at, ids[i].first);
        at = std::to_chars(at, room_end, ids[i].second).ptr;
    }
    at = put_text(at, kBids);
    at = put_short_levels(at, bids);
    if (at != nullptr) {
        at = put_text(at, kAsks);
        at = put_short_levels(at, asks);
    }
    if (at == nullptr) return false;
    at = put_text(at, kTimestamp);
    at = std::to_chars(at, room_end, timestamp).ptr;
    at = put_text(at, kClose);
    out.append(begin, static_cast<std::size_t>(at - begin));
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
