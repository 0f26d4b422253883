// Order entry: place, cancel and query orders, open orders and balances.
#include <charconv>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/pages.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kucoin/client.hpp"
#include "core/exchanges/kucoin/internal.hpp"
#include "core/exchanges/kucoin/records.hpp"
#include "core/exchanges/kucoin/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace kucoin {

namespace {

using json = nlohmann::json;

std::string_view stp_text(SelfTradePrevention stp) noexcept {
    switch (stp) {
        case SelfTradePrevention::ExpireMaker: return "CO";
        case SelfTradePrevention::ExpireTaker: return "CN";
        case SelfTradePrevention::ExpireBoth: return "CB";
        case SelfTradePrevention::None: break;
    }
    return "";
}

// A futures size is a whole number of contracts, sent as a JSON integer.
Result<std::int64_t> whole_lots(const Decimal& quantity) {
    const Decimal q = quantity.normalized();
    std::int64_t lots = 0;
    const std::string text = q.to_plain_string();
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), lots);
    if (q.scale() != 0 || ec != std::errc() || end != text.data() + text.size())
        return ExchangeError::invalid_order("KuCoin Futures takes whole contracts: quantity must be a whole number of lots");
    return lots;
}

}  // namespace

json order_body(const OrderRequest& r, const std::string& client_id) {
    json body = json::object();
    body["clientOid"] = client_id;
    if (r.post_only) body["postOnly"] = true;
    if (r.price) body["price"] = kit::decimal_text(*r.price);
    body["side"] = kucoin::kSides.text(r.side);
    body["size"] = kit::decimal_text(r.quantity);
    if (r.stp != SelfTradePrevention::None) body["stp"] = stp_text(r.stp);
    if (r.time_in_force != TimeInForce::Gtc) body["timeInForce"] = r.time_in_force == TimeInForce::Ioc ? "IOC" : "FOK";
    body["type"] = is_limit_priced(r.type) ? "limit" : "market";
    return body;
}

Result<std::string> dump(const json& body) {
    std::optional<std::string> text = kit::write_json(body);
    if (!text) return ExchangeError::invalid_order("order texts must be valid UTF-8");
    return std::move(*text);
}

// A record's own word on whether the order rests: its "status" where it has
// one (futures "open" / "done"), else "isActive" (spot).
bool rests(const RawOrder& raw) {
    if (raw.status == "open" || raw.status == "match" || raw.status == "new") return true;
    if (raw.status == "done") return false;
    return raw.isActive;
}

bool sized_by_funds(std::string_view type, const Decimal& size, const Decimal& funds) {
    return type == "market" && size.is_zero() && funds.is_positive();
}

Result<Order> order_from_raw(const RawOrder& raw, Symbol symbol, Source source) {
    Order o;
    o.id = raw.id;
    if (!raw.clientOid.empty()) o.client_order_id = raw.clientOid;
    o.symbol = std::move(symbol);
    OLV_TRY(o.side, kucoin::kSides.read(raw.side));
    OLV_TRY(o.quantity, kit::parse_quantity(raw.size, "size"));
    OLV_TRY(o.filled_quantity, kit::parse_optional_quantity(raw.dealSize, "dealSize"));
    // Spot states what it dealt in the quote: the average fill price.
    OLV_TRY(Decimal dealt, kit::parse_optional_quantity(raw.dealFunds, "dealFunds"));
    if (dealt.is_positive() && o.filled_quantity.is_positive()) {
        OLV_TRY(o.average_price, kit::checked_quotient(dealt, o.filled_quantity, "average price of " + quoted(raw.id)));
    }
    // A market order sized by the quote it spends.
    OLV_TRY(Decimal funds, kit::parse_optional_quantity(raw.funds, "funds"));
    if (sized_by_funds(raw.type, o.quantity, funds)) kit::read_quote_sized(o, o.filled_quantity);
    OLV_TRY(o.price, optional_price(raw.price, "price"));
    o.order_type = order_kind(raw.type, raw.stop, o.price.has_value(), source == Source::StopBook);
    OLV_TRY(Decimal trigger, kit::parse_optional_decimal(raw.stopPrice, "stopPrice"));
    if (is_stop(o.order_type)) {
        OLV_TRY(o.stop_price, kit::price_or_none(trigger, "stopPrice"));
    }
    if (source != Source::Record || rests(raw)) {
        o.status = kit::open_status(o.filled_quantity);
    } else {
        o.status = raw.cancelExist ? OrderStatus::Canceled : OrderStatus::Filled;
    }
    return o;
}

}  // namespace kucoin

Result<Order> KucoinClient::submit_order(const OrderRequest& r) {
    using namespace kucoin;
    OLV_CHECK(ensure_routed());
    if (!futures() && r.reduce_only)
        return kit::unsupported_feature(caps.display, "reduce_only on a spot order",
                                        "spot holds balances, not positions, and has none to reduce");
    if (futures() && position_mode == PositionMode::Hedge) return kucoin::hedge_refusal();
    std::optional<std::int64_t> lots;
    if (futures()) {
        OLV_TRY(lots, whole_lots(r.quantity));
    }
    // The gate names every order on a routed market.
    const std::string client_id = r.client_order_id.value_or("");

    nlohmann::json body = order_body(r, client_id);
    body["symbol"] = market_id(r.market);
    if (futures()) {
        body["leverage"] = std::to_string(leverage);
        body["size"] = *lots;
        if (r.reduce_only) body["reduceOnly"] = true;
    }
    if (is_stop(r.type)) {
        // A buy stop fires when the price rises to it, a sell stop when it falls.
        const StopWords& words = kStopWords.of(market_kind);
        body["stop"] = r.side == Side::Buy ? words.rising : words.falling;
        body["stopPrice"] = kit::decimal_text(*r.stop_price);
        if (futures()) body["stopPriceType"] = "MP";
    }
    OLV_TRY(std::string text, dump(body));
    const bool stop_book = is_stop(r.type) && !futures();
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Post, stop_book ? kSpotStopOrder : kOrders, {}, std::move(text)));
    OLV_TRY(PlaceResult placed, read_place_result(reply));
    if (placed.orderId.empty()) placed.orderId = id_by_client_id(r.market, client_id, stop_book);
    if (stop_book) stop_ids.remember(placed.orderId);
    return kit::accepted_order(r, std::move(placed.orderId), client_id);
}

std::string KucoinClient::id_by_client_id(const Symbol& market, const std::string& client_id, bool stop_book) {
    using namespace kucoin;
    if (client_id.empty()) return {};
    const auto by_path = [&]() -> Result<kit::Document> {
        // A client id of "." or ".." would name another path than the order's.
        OLV_TRY(const std::string segment, kit::path_segment(client_id, kit::kClientIdRefusal));
        return signed_call(HttpMethod::Get, std::string(kOrderByClientId.spot) + segment);
    };
    Result<kit::Document> reply =
        stop_book   ? signed_call(HttpMethod::Get, kSpotStopByClientId,
                                  kit::encode_query({{"symbol", rest_market_id(market)}, {"clientOid", client_id}}))
        : futures() ? signed_call(HttpMethod::Get, kOrderByClientId.futures,
                                  kit::encode_query({{"clientOid", client_id}}))
                    : by_path();
    if (!reply) return {};
    if (stop_book) {
        Result<std::vector<RawOrder>> found = read_order_list(reply.value());
        return found && found.value().size() == 1 ? std::move(found.value().front().id) : std::string();
    }
    Result<RawOrder> found = read_order(reply.value());
    return found ? std::move(found.value().id) : std::string();
}

namespace kucoin {
namespace {

// The book that holds `id`, as kit::in_order_book finds it; besides, a
// remembered stop id that the stop book no longer holds has triggered, and
// its order rests in the plain book under the same id.
template <class Plain, class Stop>
auto in_either_book(kit::StopOrderIds& ids, const std::string& id, Plain&& plain, Stop&& stop) -> decltype(plain()) {
    if (!ids.contains(id)) return kit::in_order_book(ids, id, plain, stop);
    auto first = stop();
    if (first || first.error().kind() != ExchangeError::Kind::NotFound) return first;
    ids.forget(id);
    auto second = plain();
    if (second || second.error().kind() != ExchangeError::Kind::NotFound) return second;
    return first;
}

}  // namespace
}  // namespace kucoin

Status KucoinClient::submit_cancel(const Symbol&, const std::string& order_id) {
    using namespace kucoin;
    OLV_TRY(const std::string segment, kit::path_segment(order_id));
    const std::string tail = "/" + segment;
    // The venue answers with the ids it cancelled; nothing more to read.
    const auto cancel_in = [&](std::string_view book) -> Status {
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Delete, std::string(book) + tail));
        (void)reply;
        return {};
    };
    // A futures stop order is a plain order of the futures book.
    if (futures()) return cancel_in(kOrders);
    Status done = in_either_book(stop_ids, order_id, [&] { return cancel_in(kOrders); },
                                 [&] { return cancel_in(kSpotStopOrder); });
    if (done) stop_ids.forget(order_id);
    return done;
}

Result<Order> KucoinClient::fetch_order(const Symbol& market, const std::string& order_id) {
    using namespace kucoin;
    OLV_TRY(const std::string segment, kit::path_segment(order_id));
    const std::string tail = "/" + segment;
    // A book may answer an id it does not hold with a success carrying no
    // record: that is its "not found" too.
    const auto read_in = [&](std::string_view book) -> Result<RawOrder> {
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, std::string(book) + tail));
        if (data_of(reply).is_null()) return ExchangeError::not_found("no order " + quoted(order_id));
        return read_order(reply);
    };
    const auto plain = [&]() -> Result<Order> {
        OLV_TRY(RawOrder raw, read_in(kOrders));
        return order_from_raw(raw, market);
    };
    if (futures()) return plain();
    const auto stop = [&]() -> Result<Order> {
        OLV_TRY(RawOrder raw, read_in(kSpotStopOrder));
        OLV_TRY(Order untriggered, order_from_raw(raw, market, Source::StopBook));
        if (raw.status != "TRIGGERED") {
            stop_ids.remember(untriggered.id);
            return untriggered;
        }
        // Triggered: the order now rests (or has traded) in the plain book,
        // under the same id.
        stop_ids.forget(order_id);
        Result<Order> placed = plain();
        if (placed || placed.error().kind() != ExchangeError::Kind::NotFound) return placed;
        return untriggered;  // between the two books for a moment
    };
    return in_either_book(stop_ids, order_id, plain, stop);
}

Status KucoinClient::list_orders(std::string_view path, kit::ParamList filter, const std::optional<Symbol>& market,
                                 kucoin::Source source, std::vector<Order>& out, std::unordered_set<std::string>& seen) {
    using namespace kucoin;
    if (market) filter.emplace_back("symbol", market_id(*market));
    return kit::follow_pages("KuCoin open orders", kit::kMaxListingPages, [&](int index) -> Result<kit::More> {
        kit::ParamList params = filter;
        params.emplace_back("currentPage", std::to_string(index + 1));
        params.emplace_back("pageSize", std::to_string(kOrderPageSize));
        OLV_TRY(OrderPage page, call_read({HttpMethod::Get, std::string(path), kit::encode_query(params), {},
                                           kit::Auth::Signed},
                                          scan_order_page, [](const kit::Document& reply) { return read_order_page(reply); }));
        for (const RawOrder& raw : page.items) {
            if (!seen.insert(raw.id).second) continue;
            Symbol symbol = market ? *market : symbol_of(raw.symbol);
            OLV_TRY(Order o, order_from_raw(raw, std::move(symbol), source));
            if (source == Source::StopBook) stop_ids.remember(o.id);
            out.push_back(std::move(o));
        }
        // A reply without the page count goes on while its pages are full.
        const bool more = page.totalPage > 0 ? index + 1 < page.totalPage
                                             : static_cast<int>(page.items.size()) >= kOrderPageSize;
        return !page.items.empty() && more ? kit::More::Yes : kit::More::No;
    });
}

Result<std::vector<Order>> KucoinClient::open_orders(const std::optional<Symbol>& market) {
    using namespace kucoin;
    std::vector<Order> out;
    // An order that moves up a page between two requests, or to the other
    // listing, is listed once.
    std::unordered_set<std::string> seen;
    OLV_CHECK(list_orders(kOrders, {{"status", "active"}}, market, Source::Listing, out, seen));
    // Untriggered stop orders are listed apart from the plain ones: spot's
    // from the stop book (spot trading only, as the plain listing), futures'
    // as plain orders of a listing of their own.
    if (futures()) {
        OLV_CHECK(list_orders(kFuturesStopOrders, {}, market, Source::Listing, out, seen));
    } else {
        OLV_CHECK(list_orders(kSpotStopOrder, {{"tradeType", "TRADE"}}, market, Source::StopBook, out, seen));
    }
    return out;
}

Result<std::vector<Balance>> KucoinClient::balances() {
    using namespace kucoin;
    if (futures()) {
        // The futures account is one figure per settlement currency.
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, kBalances.futures,
                                                 "currency=" + std::string(kFuturesSettlement)));
        OLV_TRY(RawFuturesAccount raw, read_futures_account(reply));
        const std::optional<Decimal> locked = raw.orderMargin.checked_add(raw.positionMargin);
        if (!locked) return ExchangeError::deserialization("futures margin is out of range");
        return std::vector<Balance>{Balance{raw.currency, raw.availableBalance, *locked}};
    }
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, kBalances.spot, "type=trade"));
    OLV_TRY(std::vector<RawAccount> accounts, read_accounts(reply));
    std::vector<kit::RawBalance> raw;
    raw.reserve(accounts.size());
    for (RawAccount& a : accounts) raw.push_back({std::move(a.currency), std::move(a.available), std::move(a.holds)});
    return kit::balance_from_raw(raw, {"available", "holds"});
}

}  // namespace olvane
