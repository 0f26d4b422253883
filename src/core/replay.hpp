// Replay account: walks a recorded tape of market events, one per poll, and
// trades against an embedded paper account priced by that tape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/paper.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"

namespace olvane {

// Trades of one market recorded as their prices alone: entry i plays as the
// trade at price i, quantity 1, aggressor Buy, timestamp i, which is what a
// list of prices makes. A trade takes 16 bytes here against over 200 as an
// Event, so a tape of months fits in memory.
class PriceTape {
public:
    // The tape of `prices`, taken over as they are; refuses a price at or
    // below zero (which the paper account refuses too), naming the first.
    static Result<PriceTape> make(Symbol market, std::vector<Decimal> prices);
    // Whether the tape can hold `price`, and the refusal of it at position
    // `index` where it cannot: for a caller that gathers the prices and wants
    // the first bad one as it meets it.
    static bool holds(const Decimal& price) noexcept { return price.is_positive(); }
    static Status check(const Decimal& price, std::size_t index);

    const Symbol& market() const noexcept { return market_; }
    const std::vector<Decimal>& prices() const noexcept { return prices_; }
    std::size_t size() const noexcept { return prices_.size(); }
    // The trade entry i plays as.
    TradePrint trade(std::size_t i) const;

private:
    // No empty form: `{}` as a replay's tape reads as an empty list of events.
    PriceTape(Symbol market, std::vector<Decimal> prices)
        : market_(std::move(market)), prices_(std::move(prices)) {}

    Symbol market_;
    std::vector<Decimal> prices_;
};

class ReplayExchange final : public Venue {
public:
    // `paper` comes seeded (balances and fee settings) and is normally unpriced:
    // the market becomes tradable with the first poll. An event whose price
    // the account refuses (at or below zero) is still played as recorded but
    // leaves the last price as it was, as a one-sided book does.
    ReplayExchange(std::vector<Event> tape, PaperExchange paper);
    ReplayExchange(PriceTape tape, PaperExchange paper);

    // Index of the next tape event; the tape's length once it is exhausted.
    std::size_t cursor() const noexcept { return cursor_; }
    std::size_t tape_size() const noexcept;
    const PaperExchange& paper() const noexcept { return paper_; }
    PaperExchange& paper() noexcept { return paper_; }

    // One poll in two steps, for callers that convert events as they go
    // rather than collect them: `peek` gives the event at the cursor (null
    // once the tape is exhausted; a price tape builds it in a slot of its own,
    // valid until the next peek) and changes nothing, `advance` prices the
    // paper account from that event and moves past it. The account's queued
    // events follow it.
    const Event* peek();
    void advance(const Event& played);

    // ---- MarketData ----
    Result<Ticker> ticker(const Symbol& market) override;
    Result<std::vector<Candle>> klines(const Symbol& market, const std::string& interval,
                                       std::uint32_t limit) override;
    Result<OrderBookSnapshot> order_book(const Symbol& market, std::uint32_t depth) override;
    Status subscribe_trades(const Symbol& market) override;
    Status subscribe_book(const Symbol& market) override;
    Status subscribe_ticker(const Symbol& market) override;
    // Plays at most one tape event (first in the result), then hands over the
    // paper account's queued events.
    std::vector<Event> poll_events() override;

    // ---- Trading: the embedded paper account's ----
    Result<Order> place_order(const OrderRequest& request) override;
    Status cancel_order(const Symbol& market, const std::string& order_id) override;
    Result<Order> query_order(const Symbol& market, const std::string& order_id) override;
    Result<std::vector<Order>> open_orders(const std::optional<Symbol>& market) override;
    Result<std::vector<Balance>> balances() override;

    std::string_view name() const override { return "replay"; }

private:
    std::variant<std::vector<Event>, PriceTape> tape_;
    // Where a price tape builds the trade it plays: the market is copied in
    // once, and each play sets only the price and the timestamp.
    Event played_;
    PaperExchange paper_;
    // The paper account's price of a price tape's market, once the first play
    // has stored it: later plays write it in place. A copied or moved replay
    // looks it up again.
    struct PriceSlot {
        Decimal* price = nullptr;
        PriceSlot() = default;
        PriceSlot(const PriceSlot&) noexcept {}
        PriceSlot& operator=(const PriceSlot&) noexcept {
            price = nullptr;
            return *this;
        }
    } tape_price_;
    std::size_t cursor_ = 0;
};

}  // namespace olvane
