#include "core/paper.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <exception>
#include <utility>

#include "core/text.hpp"

namespace olvane {

namespace {

constexpr const char* kOutOfRange = "order amount exceeds the decimal range";
constexpr const char* kOnlyMarketAndLimit = "paper exchange supports only market and limit orders";

ExchangeError out_of_range() { return ExchangeError::invalid_order(kOutOfRange); }

// A setting refused for its value: "<rule>, got <value>".
ExchangeError refusal(std::string rule, const Decimal& value) {
    rule += ", got ";
    rule += value.to_plain_string();
    return ExchangeError::invalid_order(std::move(rule));
}

// v += d and v -= d, refusing (and leaving v alone) when the result would
// leave the decimal range.
bool add_in_place(Decimal& v, const Decimal& d) {
    const auto r = v.checked_add(d);
    if (r) v = *r;
    return r.has_value();
}
bool sub_in_place(Decimal& v, const Decimal& d) {
    const auto r = v.checked_sub(d);
    if (r) v = *r;
    return r.has_value();
}
// Moves an amount between the free and locked parts of one entry.
bool shift(Decimal& from, Decimal& to, const Decimal& amount) {
    return sub_in_place(from, amount) && add_in_place(to, amount);
}

struct Reserve {
    const std::string* asset;
    Decimal amount;
    bool in_quote;
};

// What a resting order holds back: the base quantity for a sell, quantity
// times the limit price in the quote asset for a buy.
std::optional<Reserve> reserve_for(Side side, const Symbol& market, const Decimal& quantity,
                                   const Decimal& limit_price) {
    if (side == Side::Sell) return Reserve{&market.base, quantity, false};
    const auto amount = quantity.checked_mul(limit_price);
    if (!amount) return std::nullopt;
    return Reserve{&market.quote, *amount, true};
}

// Room for `extra` more items, so that the pushes of a commit cannot fail.
// Grows geometrically: reserving the exact size would copy the whole store
// on every order between two polls.
template <class T>
void make_room(std::vector<T>& v, std::size_t extra) {
    const std::size_t need = v.size() + extra;
    if (need > v.capacity()) v.reserve(std::max(need, v.capacity() * 2));
}

// Every paper order id is this prefix and the order's number.
constexpr std::string_view kIdPrefix = "paper-";

// "paper-N", written into `buf` rather than joined from temporaries.
std::string_view write_order_id(PaperExchange::OrderView::IdBuffer& buf, std::uint64_t number) noexcept {
    std::copy(kIdPrefix.begin(), kIdPrefix.end(), buf.begin());
    const auto end = std::to_chars(buf.data() + kIdPrefix.size(), buf.data() + buf.size(), number).ptr;
    return std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data()));
}

std::string order_id(std::uint64_t number) {
    PaperExchange::OrderView::IdBuffer buf;
    return std::string(write_order_id(buf, number));
}

// An accepted order as the request describes it, on the market with index
// `market`; the caller fills in the outcome (status, fills, prices).
KeptOrder kept_from(const OrderRequest& request, std::uint32_t market, OrderStatus status) {
    KeptOrder o;
    o.market = market;
    o.side = request.side;
    o.order_type = request.type;
    o.status = status;
    o.quantity = request.quantity;
    return o;
}

// The full record of order `number`, kept as `k`.
Order order_of(const KeptOrder& k, std::uint64_t number, const Symbol& symbol, const std::string* client_order_id) {
    Order o;
    o.id = order_id(number);
    if (client_order_id) o.client_order_id = *client_order_id;
    o.symbol = symbol;
    o.side = k.side;
    o.order_type = k.order_type;
    o.status = k.status;
    o.quantity = k.quantity;
    o.filled_quantity = k.filled_quantity;
    if (k.has_price) o.price = k.price;
    if (k.has_average_price) o.average_price = k.average_price;
    return o;
}

// Nothing may escape a trait operation: an allocation failure becomes an error
// value. The state is untouched in that case, since every mutation happens
// after the last allocation.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception&) {
        return ExchangeError::venue("internal", "paper exchange could not allocate memory");
    }
}

}  // namespace

// ---- order table ----

OrderTable::OrderTable(const OrderTable& o) : size_(0) {
    blocks_.reserve(o.blocks_.size());
    for (const auto& block : o.blocks_) {
        std::vector<KeptOrder> copy;
        copy.reserve(kBlock);
        copy.insert(copy.end(), block.begin(), block.end());
        blocks_.push_back(std::move(copy));
    }
    size_ = o.size_;
}

OrderTable& OrderTable::operator=(const OrderTable& o) {
    if (this != &o) *this = OrderTable(o);
    return *this;
}

void OrderTable::reserve_one() {
    if (size_ < blocks_.size() * kBlock) return;
    std::vector<KeptOrder> block;
    block.reserve(kBlock);
    blocks_.push_back(std::move(block));
}

void OrderTable::push(const KeptOrder& o) noexcept {
    assert(size_ < blocks_.size() * kBlock);
    blocks_[size_ / kBlock].push_back(o);
    ++size_;
}

// ---- balance table ----

std::optional<std::uint32_t> BalanceTable::find(std::string_view asset) const noexcept {
    const auto it = std::lower_bound(order_.begin(), order_.end(), asset,
                                     [&](std::uint32_t id, std::string_view a) { return entries_[id].asset < a; });
    if (it == order_.end() || entries_[*it].asset != asset) return std::nullopt;
    return *it;
}

void BalanceTable::reserve_more(std::size_t extra) {
    make_room(entries_, extra);
    make_room(order_, extra);
}

std::uint32_t BalanceTable::adopt(Balance&& b) noexcept {
    assert(entries_.size() < entries_.capacity() && order_.size() < order_.capacity());
    const auto id = static_cast<std::uint32_t>(entries_.size());
    const auto at = std::lower_bound(order_.begin(), order_.end(), std::string_view(b.asset),
                                     [&](std::uint32_t i, std::string_view a) { return entries_[i].asset < a; });
    entries_.push_back(std::move(b));
    order_.insert(at, id);
    return id;
}

Balance& BalanceTable::entry(std::string_view asset) {
    if (const auto id = find(asset)) return entries_[*id];
    Balance fresh{std::string(asset), Decimal(), Decimal()};
    reserve_more(1);
    return entries_[adopt(std::move(fresh))];
}

// Every refusal must leave the account exactly as it was, so an operation first
// stages the amounts it changes and only commits them once every amount has
// been computed and every allocation made. An operation touches at most two
// assets, the market's base and quote, so the staging is two fixed slots.
class PaperExchange::Edit {
public:
    struct Slot {
        const std::string* asset = nullptr;
        std::optional<std::uint32_t> id;  // none: an entry to create
        std::optional<std::uint32_t>* known = nullptr;  // the market's record of the id
        Decimal free, locked;
        // The entry to create, made by prepare(); left unmade otherwise, so
        // that staging an edit does not clear a whole balance per slot.
        std::optional<Balance> fresh;
    };

    explicit Edit(BalanceTable& table) : table_(table) {}

    // The staged amounts of `asset`: its entry's, or zero for an asset
    // without one. `known` is where the market keeps the asset's id (none
    // until it has an entry); the commit records it there. `asset` and
    // `known` must outlive the edit.
    Slot& entry(const std::string& asset, std::optional<std::uint32_t>& known) {
        for (std::size_t i = 0; i < used_; ++i) {
            if (*slots_[i].asset == asset) return slots_[i];
        }
        assert(used_ < slots_.size());
        Slot& s = slots_[used_++];
        s.asset = &asset;
        s.known = &known;
        s.id = known ? known : table_.find(asset);
        if (s.id) {
            const Balance& b = table_.at(*s.id);
            s.free = b.free;
            s.locked = b.locked;
        }
        return s;
    }

    // Every allocation the commit needs: room in the table and the entries to
    // create. Changes nothing the account shows.
    void prepare() {
        table_.reserve_more(created());
        for (std::size_t i = 0; i < used_; ++i) {
            if (!slots_[i].id) slots_[i].fresh.emplace(Balance{*slots_[i].asset, Decimal(), Decimal()});
        }
    }
    std::size_t created() const noexcept {
        std::size_t n = 0;
        for (std::size_t i = 0; i < used_; ++i) n += slots_[i].id ? 0 : 1;
        return n;
    }

    // Allocates nothing: existing entries get their amounts, new entries are
    // moved in.
    void commit() noexcept {
        for (std::size_t i = 0; i < used_; ++i) {
            Slot& s = slots_[i];
            if (!s.id) s.id = table_.adopt(std::move(*s.fresh));
            *s.known = s.id;
            Balance& b = table_.at(*s.id);
            b.free = s.free;
            b.locked = s.locked;
        }
        used_ = 0;
    }

private:
    BalanceTable& table_;
    std::array<Slot, 2> slots_;
    std::size_t used_ = 0;
};

// ---- kept orders ----

std::string_view PaperExchange::OrderView::id(IdBuffer& buf) const noexcept { return write_order_id(buf, number()); }
std::string PaperExchange::OrderView::id() const { return order_id(number()); }
const std::string* PaperExchange::OrderView::client_order_id() const noexcept {
    const std::uint32_t c = kept().client_id;
    return c == 0 ? nullptr : &account_->client_ids_[c - 1];
}
const Symbol& PaperExchange::OrderView::symbol() const noexcept { return account_->symbols_[kept().market]; }
Order PaperExchange::OrderView::to_order() const { return order_of(kept(), number(), symbol(), client_order_id()); }

// ---- queued events ----

bool PaperExchange::QueuedEvent::is_order_update() const noexcept { return q_->is_order; }
PaperExchange::OrderView PaperExchange::QueuedEvent::order() const noexcept { return OrderView(*account_, q_->at); }
OrderStatus PaperExchange::QueuedEvent::status() const noexcept { return q_->status; }
std::size_t PaperExchange::QueuedEvent::balance_count() const noexcept { return q_->count; }
const std::string& PaperExchange::QueuedEvent::asset(std::size_t i) const noexcept {
    return account_->balances_.at(account_->snapshots_[q_->at + i].asset).asset;
}
const Decimal& PaperExchange::QueuedEvent::free(std::size_t i) const noexcept {
    return account_->snapshots_[q_->at + i].free;
}
const Decimal& PaperExchange::QueuedEvent::locked(std::size_t i) const noexcept {
    return account_->snapshots_[q_->at + i].locked;
}

Event PaperExchange::QueuedEvent::to_event() const {
    if (is_order_update()) {
        Event e{std::in_place_index<4>, order().to_order()};
        std::get<Order>(e).status = status();
        return e;
    }
    BalanceUpdate update;
    update.balances.reserve(balance_count());
    for (std::size_t i = 0; i < balance_count(); ++i) update.balances.push_back({asset(i), free(i), locked(i)});
    return Event{std::in_place_index<5>, std::move(update)};
}

void PaperExchange::clear_queue() noexcept {
    queue_.clear();
    snapshots_.clear();
}

void PaperExchange::make_room_for_events(bool with_balances, std::size_t new_entries) {
    make_room(queue_, with_balances ? 2 : 1);
    if (with_balances) make_room(snapshots_, balances_.size() + new_entries);
}

void PaperExchange::queue_order_update(std::size_t index, OrderStatus status) noexcept {
    queue_.push_back(Queued{index, 0, status, true});
}

// The whole balance table as it reads now, in its order.
void PaperExchange::queue_balance_update() noexcept {
    const std::size_t at = snapshots_.size();
    for (std::uint32_t id : balances_.in_order()) {
        const Balance& b = balances_.at(id);
        snapshots_.push_back(SnapshotEntry{id, b.free, b.locked});
    }
    queue_.push_back(Queued{at, static_cast<std::uint32_t>(balances_.size()), OrderStatus::New, false});
}

// ---- settings, seeding, inspection ----

std::optional<Decimal> bps_to_fraction(const Decimal& bps) noexcept {
    return bps.checked_div(Decimal::from_i64(10000));
}

Status PaperExchange::set_price(const Symbol& market, const Decimal& price) {
    if (!price.is_positive()) return refusal("price must be above zero", price);
    if (Market* m = find_market(market)) {
        m->price = price;
        return {};
    }
    // Everything that may fail comes before the market is entered.
    Symbol symbol = market;
    make_room(symbols_, 1);
    const auto index = static_cast<std::uint32_t>(symbols_.size());
    last_market_.entry = &*markets_.emplace(market, Market{price, std::nullopt, std::nullopt, index}).first;
    symbols_.push_back(std::move(symbol));
    return {};
}

PaperExchange::Market* PaperExchange::find_market(const Symbol& market) const {
    if (last_market_.entry && last_market_.entry->first == market) return &last_market_.entry->second;
    const auto it = markets_.find(market);
    if (it == markets_.end()) return nullptr;
    // The cache only ever points into markets_, which this account owns; the
    // account's own non-const operations are the ones that write through it.
    last_market_.entry = const_cast<Markets::value_type*>(&*it);
    return &last_market_.entry->second;
}

Decimal* PaperExchange::price_entry(const Symbol& market) noexcept {
    Market* m = find_market(market);
    return m ? &m->price : nullptr;
}

Status PaperExchange::set_fees(const Decimal& maker_bps, const Decimal& taker_bps,
                               const Decimal& slippage_bps) {
    const Decimal whole = Decimal::from_i64(10000);
    const std::pair<const char*, const Decimal*> fees[2] = {{"maker_bps", &maker_bps}, {"taker_bps", &taker_bps}};
    for (const auto& [name, value] : fees) {
        if (value->is_negative()) return refusal(std::string(name) + " must not be negative", *value);
        if (*value > whole) return refusal(std::string(name) + " must not exceed 10000", *value);
    }
    if (slippage_bps.is_negative()) return refusal("slippage_bps must not be negative", slippage_bps);
    if (slippage_bps >= whole) return refusal("slippage_bps must be below 10000", slippage_bps);
    maker_bps_ = maker_bps;
    taker_bps_ = taker_bps;
    slippage_bps_ = slippage_bps;
    taker_fraction_ = bps_to_fraction(taker_bps);
    const auto slip = bps_to_fraction(slippage_bps);
    const Decimal one = Decimal::from_i64(1);
    buy_factor_ = slip ? one.checked_add(*slip) : std::nullopt;
    sell_factor_ = slip ? one.checked_sub(*slip) : std::nullopt;
    return {};
}

Status PaperExchange::credit_balance(std::string_view asset, const Decimal& amount) {
    if (amount.is_negative()) return refusal("balance of " + quoted(asset) + " must not be negative", amount);
    const auto id = balances_.find(asset);
    Decimal sum = id ? balances_.at(*id).free : Decimal();
    if (!add_in_place(sum, amount)) return ExchangeError::invalid_order("balance exceeds the decimal range");
    balance_entry(asset).free = sum;
    return {};
}

Balance& PaperExchange::balance_entry(std::string_view asset) { return balances_.entry(asset); }

std::optional<Decimal> PaperExchange::price(const Symbol& market) const {
    const Market* m = find_market(market);
    if (!m) return std::nullopt;
    return m->price;
}

std::optional<Balance> PaperExchange::balance(std::string_view asset) const {
    const auto id = balances_.find(asset);
    if (!id) return std::nullopt;
    return balances_.at(*id);
}

std::vector<Event> PaperExchange::queued_events() const {
    std::vector<Event> out;
    out.reserve(queue_.size());
    for_each_queued([&](const QueuedEvent& e) {
        out.push_back(e.to_event());
        return true;
    });
    return out;
}

// ---- market data ----

Result<Ticker> PaperExchange::ticker(const Symbol& market) {
    return guarded([&]() -> Result<Ticker> {
        const Market* m = find_market(market);
        if (!m) return ExchangeError::not_found("no paper price set for " + market.to_string());
        Ticker t;
        t.symbol = market;
        t.last = m->price;
        t.bid = m->price;
        t.ask = m->price;
        return t;
    });
}

Result<std::vector<Candle>> PaperExchange::klines(const Symbol&, const std::string&, std::uint32_t) {
    return ExchangeError::unsupported(
        "paper exchange has no historical data; pair it with a live or replay feed");
}

Result<OrderBookSnapshot> PaperExchange::order_book(const Symbol&, std::uint32_t) {
    return ExchangeError::unsupported("paper exchange has no depth feed; pair it with a live or replay feed");
}

Status PaperExchange::subscribe_trades(const Symbol&) { return {}; }
Status PaperExchange::subscribe_book(const Symbol&) { return {}; }
Status PaperExchange::subscribe_ticker(const Symbol&) { return {}; }

std::vector<Event> PaperExchange::poll_events() {
    // Built before the queue is dropped: a failed allocation loses nothing.
    std::vector<Event> out = queued_events();
    clear_queue();
    return out;
}

// ---- trading ----

Result<Order> PaperExchange::place_order(const OrderRequest& request) {
    return guarded([&]() -> Result<Order> {
        std::optional<Order> copy;
        auto placed = place_order_impl(request, &copy);
        if (!placed.ok()) return std::move(placed).error();
        return std::move(*copy);
    });
}

Result<PaperExchange::OrderView> PaperExchange::place(const OrderRequest& request) {
    return guarded([&]() -> Result<OrderView> {
        auto placed = place_order_impl(request, nullptr);
        if (!placed.ok()) return std::move(placed).error();
        return OrderView(*this, placed.value());
    });
}

Result<std::size_t> PaperExchange::place_order_impl(const OrderRequest& request, std::optional<Order>* copy) {
    OLV_CHECK(request.validate());
    if (is_stop(request.type)) return ExchangeError::invalid_order(kOnlyMarketAndLimit);

    Market* market = find_market(request.market);
    if (!market) return ExchangeError::not_found("no paper price set for " + request.market.to_string());
    const Decimal last = market->price;
    const bool buy = request.side == Side::Buy;

    if (request.type == OrderType::Limit) {
        const Decimal& limit = *request.price;  // present: validate checked it
        const bool marketable = buy ? limit >= last : limit <= last;
        if (!marketable) return rest_order(request, *market, limit, copy);
    }

    if (request.post_only) {
        return ExchangeError::order_rejected("post_only", "post-only order would take liquidity");
    }

    // Fill price F = P x (1 +/- s), notional N = q x F, fee = N x taker fraction.
    const auto& factor = buy ? buy_factor_ : sell_factor_;
    if (!factor || !taker_fraction_) return out_of_range();
    const auto fill = last.checked_mul(*factor);
    if (!fill) return out_of_range();
    const auto notional = request.quantity.checked_mul(*fill);
    if (!notional) return out_of_range();
    const auto fee = notional->checked_mul(*taker_fraction_);
    if (!fee) return out_of_range();

    const std::string& base = request.market.base;
    const std::string& quote = request.market.quote;
    Edit edit(balances_);
    if (buy) {
        const auto cost = notional->checked_add(*fee);
        if (!cost) return out_of_range();
        // base may equal quote: both steps then act on the one staged entry
        Edit::Slot& q = edit.entry(quote, market->quote);
        if (q.free < *cost) return ExchangeError::insufficient_balance();
        if (!sub_in_place(q.free, *cost) || !add_in_place(edit.entry(base, market->base).free, request.quantity)) {
            return out_of_range();
        }
    } else {
        const auto proceeds = notional->checked_sub(*fee);
        if (!proceeds) return out_of_range();
        Edit::Slot& b = edit.entry(base, market->base);
        if (b.free < request.quantity) return ExchangeError::insufficient_balance();
        if (!sub_in_place(b.free, request.quantity) || !add_in_place(edit.entry(quote, market->quote).free, *proceeds)) {
            return out_of_range();
        }
    }

    KeptOrder order = kept_from(request, market->symbol, OrderStatus::Filled);
    order.filled_quantity = request.quantity;
    if (request.price) {
        order.price = *request.price;
        order.has_price = true;
    }
    order.average_price = *fill;
    order.has_average_price = true;
    return accept(edit, order, request.client_order_id, true, copy);
}

Result<std::size_t> PaperExchange::rest_order(const OrderRequest& request, Market& market, const Decimal& limit_price,
                                              std::optional<Order>* copy) {
    const auto reserve = reserve_for(request.side, request.market, request.quantity, limit_price);
    if (!reserve) return out_of_range();

    Edit edit(balances_);
    Edit::Slot& entry = edit.entry(*reserve->asset, reserve->in_quote ? market.quote : market.base);
    if (entry.free < reserve->amount) return ExchangeError::insufficient_balance();
    if (!shift(entry.free, entry.locked, reserve->amount)) return out_of_range();

    KeptOrder order = kept_from(request, market.symbol, OrderStatus::New);
    order.price = limit_price;
    order.has_price = true;
    return accept(edit, order, request.client_order_id, false, copy);
}

// Records an accepted order: staged balances, the order under its number (and
// among the open ones when it rests), its OrderUpdate and (for fills) the whole
// balance table. Everything that can fail happens before the first change.
std::size_t PaperExchange::accept(Edit& edit, KeptOrder& order, const std::optional<std::string>& client_order_id,
                                  bool with_balances, std::optional<Order>* copy) {
    const std::size_t index = orders_.size();
    const OrderStatus status = order.status;
    std::map<std::string, std::size_t> open_node;
    if (is_open_status(status)) open_node.emplace(order_id(index + 1), index);
    edit.prepare();
    make_room_for_events(with_balances, edit.created());
    orders_.reserve_one();
    std::string client;
    if (client_order_id) {
        make_room(client_ids_, 1);
        client = *client_order_id;
    }
    // The last step that may fail.
    if (copy) copy->emplace(order_of(order, index + 1, symbols_[order.market], client_order_id ? &client : nullptr));

    // Commit: nothing below allocates or fails.
    if (client_order_id) {
        client_ids_.push_back(std::move(client));
        order.client_id = static_cast<std::uint32_t>(client_ids_.size());
    }
    orders_.push(order);
    edit.commit();
    if (!open_node.empty()) open_orders_.insert(open_node.extract(open_node.begin()));
    queue_order_update(index, status);
    if (with_balances) queue_balance_update();
    return index;
}

Status PaperExchange::cancel_order(const Symbol&, const std::string& order_id) {
    // The market is not consulted: order ids are unique across markets.
    return guarded([&] { return cancel_order_impl(order_id); });
}

Status PaperExchange::cancel_order_impl(const std::string& id) {
    const auto open = open_orders_.find(id);
    if (open == open_orders_.end()) return ExchangeError::not_found("no open paper order " + id);
    const std::size_t index = open->second;
    KeptOrder& resting = orders_[index];
    const Symbol& symbol = symbols_[resting.market];
    const auto reserve = reserve_for(resting.side, symbol, resting.quantity, resting.price);
    if (!reserve) return out_of_range();
    // A resting order was priced when placed, and prices are never removed.
    Market* market = find_market(symbol);
    assert(market);

    Edit edit(balances_);
    Edit::Slot& entry = edit.entry(*reserve->asset, reserve->in_quote ? market->quote : market->base);
    if (!shift(entry.locked, entry.free, reserve->amount)) return out_of_range();
    edit.prepare();
    make_room_for_events(true, edit.created());

    // Commit: nothing below allocates or fails.
    resting.status = OrderStatus::Canceled;
    open_orders_.erase(open);
    edit.commit();
    queue_order_update(index, OrderStatus::Canceled);
    queue_balance_update();
    return {};
}

std::optional<std::size_t> PaperExchange::find_order(std::string_view id) const noexcept {
    if (id.size() <= kIdPrefix.size() || id.substr(0, kIdPrefix.size()) != kIdPrefix) return std::nullopt;
    const std::string_view digits = id.substr(kIdPrefix.size());
    if (digits.front() < '1' || digits.front() > '9') return std::nullopt;  // no sign, no leading zero
    std::uint64_t number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size() || number > orders_.size()) return std::nullopt;
    return static_cast<std::size_t>(number - 1);
}

std::map<std::string, Order> PaperExchange::orders() const {
    std::map<std::string, Order> out;
    for (std::size_t i = 0; i < orders_.size(); ++i) {
        Order o = OrderView(*this, i).to_order();
        std::string id = o.id;
        out.emplace(std::move(id), std::move(o));
    }
    return out;
}

Result<Order> PaperExchange::query_order(const Symbol&, const std::string& order_id) {
    return guarded([&]() -> Result<Order> {
        const auto index = find_order(order_id);
        if (!index) return ExchangeError::not_found("no paper order " + order_id);
        return OrderView(*this, *index).to_order();
    });
}

Result<std::vector<Order>> PaperExchange::open_orders(const std::optional<Symbol>& market) {
    return guarded([&]() -> Result<std::vector<Order>> {
        std::vector<Order> out;
        for (const auto& [id, index] : open_orders_) {
            const OrderView order(*this, index);
            if (market && !(order.symbol() == *market)) continue;
            out.push_back(order.to_order());
        }
        return out;
    });
}

Result<std::vector<Balance>> PaperExchange::balances() {
    return guarded([&]() -> Result<std::vector<Balance>> {
        std::vector<Balance> out;
        out.reserve(balances_.size());
        for (std::uint32_t id : balances_.in_order()) out.push_back(balances_.at(id));
        return out;
    });
}

}  // namespace olvane
