#include "core/replay.hpp"

#include <utility>

namespace olvane {

ReplayExchange::ReplayExchange(std::vector<Event> tape, PaperExchange paper)
    : tape_(std::move(tape)), paper_(std::move(paper)) {}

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
    if (cursor_ >= tape_.size()) return paper_.poll_events();

    // Copy and price first, move the cursor and drain the account last, so a
    // failed allocation loses neither the tape position nor queued events.
    std::vector<Event> out;
    out.reserve(1 + paper_.queued_events().size());
    const Event& next = tape_[cursor_];
    out.push_back(next);
    if (const auto* trade = std::get_if<TradePrint>(&next)) {
        paper_.set_price(trade->symbol, trade->price);
    } else if (const auto* tick = std::get_if<Ticker>(&next)) {
        paper_.set_price(tick->symbol, tick->last);
    } else if (const auto* book = std::get_if<OrderBookSnapshot>(&next)) {
        // A one-sided book has no mid price and leaves the last price alone.
        if (auto mid = book->mid_price()) paper_.set_price(book->symbol, *mid);
    }
    ++cursor_;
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
