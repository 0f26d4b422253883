// Offline paper account: a simulated spot account filled against prices that
// the caller sets. Market orders, and limit orders that cross the last price,
// fill at once and in full at the last price moved by the slippage and pay the
// taker fee in the quote asset; other limit orders rest with their funds
// reserved until cancelled and are never matched later.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/decimal.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"

namespace olvane {

// Basis points as a fraction: x / 10000 in the decimal type.
std::optional<Decimal> bps_to_fraction(const Decimal& bps) noexcept;

class PaperExchange final : public Venue {
public:
    // Empty account: no prices, no balances, no orders, all settings zero.
    PaperExchange() = default;

    // Stores the last price of a market; matches nothing and queues nothing.
    void set_price(const Symbol& market, const Decimal& price);
    // Fees and slippage in basis points. The maker fee is kept but never
    // charged: every paper fill takes liquidity.
    void set_fees(const Decimal& maker_bps, const Decimal& taker_bps, const Decimal& slippage_bps);
    // Seeding: adds `amount` to the free balance of `asset` (spelled exactly as
    // given), creating the entry. Fails, changing nothing, when the sum leaves
    // the decimal range. Queues no event.
    Status credit_balance(std::string_view asset, const Decimal& amount);

    // ---- inspection (diagnostics and tests) ----
    std::optional<Decimal> price(const Symbol& market) const;
    std::optional<Balance> balance(std::string_view asset) const;
    // Every accepted order under its id, in the id text's byte order (built on
    // each call).
    std::map<std::string, Order> orders() const;
    const std::vector<Event>& queued_events() const noexcept { return events_; }
    // The number of the last accepted order (0 before the first): orders are
    // numbered densely from 1.
    std::uint64_t next_order_number() const noexcept { return orders_.size(); }
    const Decimal& maker_bps() const noexcept { return maker_bps_; }
    const Decimal& taker_bps() const noexcept { return taker_bps_; }
    const Decimal& slippage_bps() const noexcept { return slippage_bps_; }

    // ---- MarketData ----
    Result<Ticker> ticker(const Symbol& market) override;
    Result<std::vector<Candle>> klines(const Symbol& market, const std::string& interval,
                                       std::uint32_t limit) override;
    Result<OrderBookSnapshot> order_book(const Symbol& market, std::uint32_t depth) override;
    Status subscribe_trades(const Symbol& market) override;
    Status subscribe_book(const Symbol& market) override;
    Status subscribe_ticker(const Symbol& market) override;
    std::vector<Event> poll_events() override;

    // ---- Trading ----
    Result<Order> place_order(const OrderRequest& request) override;
    Status cancel_order(const Symbol& market, const std::string& order_id) override;
    Result<Order> query_order(const Symbol& market, const std::string& order_id) override;
    Result<std::vector<Order>> open_orders(const std::optional<Symbol>& market) override;
    Result<std::vector<Balance>> balances() override;

    std::string_view name() const override { return "paper"; }

    // The balance table's entry for `asset`, inserted as 0 free / 0 locked when
    // missing.
    Balance& balance_entry(std::string_view asset);

private:
    Result<Order> place_order_impl(const OrderRequest& request);
    Result<Order> rest_order(const OrderRequest& request, const Decimal& limit_price);
    Status cancel_order_impl(const std::string& order_id);
    // The order with id text `id`, or null: only the exact text "paper-N" of an
    // accepted order N names one.
    const Order* find_order(std::string_view id) const noexcept;

    std::vector<Event> events_;  // oldest first; drained whole by poll_events
    std::unordered_map<Symbol, Decimal> prices_;
    Decimal maker_bps_;
    Decimal taker_bps_;
    Decimal slippage_bps_;
    // The fractions of the two settings that apply, kept with them so that no
    // fill has to divide; none when a setting has no fraction in range.
    std::optional<Decimal> taker_fraction_ = Decimal();
    std::optional<Decimal> slippage_fraction_ = Decimal();
    std::map<std::string, Balance> balances_;  // byte order of the asset text
    // Order N sits at index N-1: ids are dense and never reused, so a lookup
    // parses the id instead of searching a table that grows with every order.
    std::deque<Order> orders_;
    // The open orders' ids in byte order of the text (paper-10 before paper-2),
    // the order every listing follows, with their index into orders_.
    std::map<std::string, std::size_t> open_orders_;
};

}  // namespace olvane
