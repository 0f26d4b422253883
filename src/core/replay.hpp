// Replay account: walks a recorded tape of market events, one per poll, and
// trades against an embedded paper account priced by that tape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/paper.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"

namespace olvane {

class ReplayExchange final : public Venue {
public:
    // `paper` comes seeded (balances and fee settings) and is normally unpriced:
    // the market becomes tradable with the first poll.
    ReplayExchange(std::vector<Event> tape, PaperExchange paper);

    // Index of the next tape event; the tape's length once it is exhausted.
    std::size_t cursor() const noexcept { return cursor_; }
    const std::vector<Event>& tape() const noexcept { return tape_; }
    const PaperExchange& paper() const noexcept { return paper_; }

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
    std::vector<Event> tape_;
    PaperExchange paper_;
    std::size_t cursor_ = 0;
};

}  // namespace olvane
