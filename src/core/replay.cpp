#include "core/replay.hpp"

#include <string>
#include <utility>

namespace olvane {

namespace {

// A price the account refuses (at or below zero) leaves the last price alone;
// the event that carried it is handed over as recorded all the same.
void price_from_tape(PaperExchange& paper, const Symbol& market, const Decimal& price) {
    static_cast<void>(paper.set_price(market, price));
}

}  // namespace

Result<PriceTape> PriceTape::make(Symbol market, std::vector<Decimal> prices) {
    for (std::size_t i = 0; i < prices.size(); ++i) {
        if (!holds(prices[i])) return check(prices[i], i).error();
    }
    return PriceTape(std::move(market), std::move(prices));
}

Status PriceTape::check(const Decimal& price, std::size_t index) {
    if (holds(price)) return {};
    return ExchangeError::invalid_order("tape price at index " + std::to_string(index) + " must be above zero, got " +
                                        price.to_plain_string());
}

TradePrint PriceTape::trade(std::size_t i) const {
    return TradePrint{market_, prices_[i], Decimal::from_i64(1), Side::Buy, static_cast<std::int64_t>(i)};
}

ReplayExchange::ReplayExchange(std::vector<Event> tape, PaperExchange paper)
    : tape_(std::move(tape)), paper_(std::move(paper)) {}

ReplayExchange::ReplayExchange(PriceTape tape, PaperExchange paper)
    : tape_(std::move(tape)), paper_(std::move(paper)) {
    const PriceTape& prices = std::get<PriceTape>(tape_);
    if (prices.size() > 0) played_ = prices.trade(0);
}

std::size_t ReplayExchange::tape_size() const noexcept {
    return std::visit([](const auto& t) { return t.size(); }, tape_);
}

const Event* ReplayExchange::peek() {
    if (cursor_ >= tape_size()) return nullptr;
    if (const auto* events = std::get_if<std::vector<Event>>(&tape_)) return &(*events)[cursor_];
    auto& trade = std::get<TradePrint>(played_);
    trade.price = std::get<PriceTape>(tape_).prices()[cursor_];
    trade.timestamp = static_cast<std::int64_t>(cursor_);
    return &played_;
}

void ReplayExchange::advance(const Event& played) {
    if (std::holds_alternative<PriceTape>(tape_)) {
        const auto& trade = std::get<TradePrint>(played);
        // Every price of a price tape is above zero (make checks them), so
        // the first one stores and the rest write in place.
        if (tape_price_.price) {
            *tape_price_.price = trade.price;
        } else if (paper_.set_price(trade.symbol, trade.price).ok()) {
            tape_price_.price = paper_.price_entry(trade.symbol);
        }
    } else if (const auto* trade = std::get_if<TradePrint>(&played)) {
        price_from_tape(paper_, trade->symbol, trade->price);
    } else if (const auto* tick = std::get_if<Ticker>(&played)) {
        price_from_tape(paper_, tick->symbol, tick->last);
    } else if (const auto* book = std::get_if<OrderBookSnapshot>(&played)) {
        // A one-sided book has no mid price and leaves the last price alone.
        if (auto mid = book->mid_price()) price_from_tape(paper_, book->symbol, *mid);
    }
    ++cursor_;
}

Result<Ticker> ReplayExchange::ticker(const Symbol& market) { return paper_.ticker(market); }

Result<std::vector<Candle>> ReplayExchange::klines(const Symbol& market, const std::string& interval,
                                                   std::uint32_t limit) {
    return paper_.klines(market, interval, limit);
}

Result<OrderBookSnapshot> ReplayExchange::order_book(const Symbol& market, std::uint32_t depth) {
    return paper_.order_book(market, depth);
}

Status ReplayExchange::subscribe_trades(const Symbol&) { return {}; }
Status ReplayExchange::subscribe_book(const Symbol&) { return {}; }
Status ReplayExchange::subscribe_ticker(const Symbol&) { return {}; }

std::vector<Event> ReplayExchange::poll_events() {
    // Copy and price first, move the cursor and drain the account last, so a
    // failed allocation loses neither the tape position nor queued events.
    std::vector<Event> out;
    out.reserve(1 + paper_.queued_event_count());
    if (const Event* next = peek()) {
        out.push_back(*next);
        advance(*next);
    }
    // The tape event comes first, then the account's own events.
    for (Event& e : paper_.poll_events()) out.push_back(std::move(e));
    return out;
}

Result<Order> ReplayExchange::place_order(const OrderRequest& request) { return paper_.place_order(request); }

Status ReplayExchange::cancel_order(const Symbol& market, const std::string& order_id) {
    return paper_.cancel_order(market, order_id);
}

Result<Order> ReplayExchange::query_order(const Symbol& market, const std::string& order_id) {
    return paper_.query_order(market, order_id);
}

Result<std::vector<Order>> ReplayExchange::open_orders(const std::optional<Symbol>& market) {
    return paper_.open_orders(market);
}

Result<std::vector<Balance>> ReplayExchange::balances() { return paper_.balances(); }

}  // namespace olvane
