// The account's private stream: the spot executions and balances channels
// (reached with a WebSocket token) and the futures open_orders and balances
// feeds (reached by answering a challenge), and the decoding of both.
//
// The venue reports an order in full when it first appears and later only by
// its id and what changed (a cancel, a fill), so the stream keeps the last
// state of each open order to report those changes as whole orders.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/records.hpp"
#include "core/text.hpp"

namespace olvane {

namespace kraken {

namespace {

using kit::member;

OrderStatus spot_status(std::string_view text) {
    if (text == "partially_filled") return OrderStatus::PartiallyFilled;
    if (text == "filled") return OrderStatus::Filled;
    if (text == "canceled" || text == "cancelled") return OrderStatus::Canceled;
    if (text == "expired") return OrderStatus::Expired;
    return OrderStatus::New;
}

bool has_text(const json& e, std::string_view key) {
    const json* v = member(e, key);
    return v != nullptr && v->is_string();
}

// A price member when it is there; one that is there must read.
Result<std::optional<Decimal>> present(const json& e, std::string_view key, const kit::ReadContext& ctx) {
    const json* v = member(e, key);
    if (v == nullptr || v->is_null()) return std::optional<Decimal>();
    OLV_TRY(const Decimal value, kit::in_field(kit::number_value(*v, ctx), key));
    return std::optional<Decimal>(value);
}

// A quantity member when it is there; one that is there must read.
Result<std::optional<Decimal>> present_quantity(const json& e, std::string_view key, const kit::ReadContext& ctx) {
    const json* v = member(e, key);
    if (v == nullptr || v->is_null()) return std::optional<Decimal>();
    OLV_TRY(Decimal value, kit::number_quantity_member(e, key, ctx));
    return std::optional<Decimal>(value);
}

// {"order_id":"OK4GJX-KSTLS-7DZZO5","symbol":"BTC/USD","order_qty":0.0001,"cum_qty":0,"exec_type":"new",
//  "side":"buy","order_type":"limit","limit_price":40000,"order_status":"new","timestamp":"..."}
// and later {"order_id":"OK4GJX-KSTLS-7DZZO5","exec_type":"canceled","order_status":"canceled","cum_qty":0}.
// None for an element that is neither a whole order nor a change of a known one.
Result<std::optional<Order>> spot_execution(const json& e, const KnownOrders* known, const kit::ReadContext& ctx) {
    const json* id = member(e, "order_id");
    const Order* base = nullptr;
    if (known != nullptr && id != nullptr && id->is_string()) {
        const auto it = known->find(id->get_ref<const std::string&>());
        if (it != known->end()) base = &it->second;
    }
    const bool whole = has_text(e, "side") && has_text(e, "order_type");
    if (!whole && base == nullptr) return std::optional<Order>();
    if (id == nullptr || !id->is_string()) return fail("missing order_id");
    Order o = base != nullptr ? *base : Order{};
    o.id = id->get<std::string>();
    if (const json* status = member(e, "order_status"); status != nullptr && status->is_string()) {
        o.status = spot_status(status->get_ref<const std::string&>());
    } else if (base == nullptr) {
        o.status = OrderStatus::New;
    }
    if (const std::string_view cl = kit::str_or_empty(e, "cl_ord_id"); !cl.empty()) o.client_order_id = std::string(cl);
    if (base == nullptr || member(e, "symbol") != nullptr) {
        OLV_TRY(o.symbol, ws_symbol(e));
    }
    if (has_text(e, "side")) {
        const std::string_view side = kit::str_or_empty(e, "side");
        if (side == "buy") {
            o.side = Side::Buy;
        } else if (side == "sell") {
            o.side = Side::Sell;
        } else {
            return fail("unknown side " + quoted(side));
        }
    }
    if (has_text(e, "order_type")) {
        OLV_TRY(o.order_type, spot_order_type(kit::str_or_empty(e, "order_type")));
    }
    const auto update = [&](std::optional<Decimal> value, Decimal& field) {
        if (value) {
            field = *value;
        } else if (base == nullptr) {
            field = Decimal{};
        }
    };
    OLV_TRY(const std::optional<Decimal> order_qty, present_quantity(e, "order_qty", ctx));
    update(order_qty, o.quantity);
    OLV_TRY(const std::optional<Decimal> cum, present_quantity(e, "cum_qty", ctx));
    update(cum, o.filled_quantity);
    if (!cum && base != nullptr && o.status == OrderStatus::Filled) o.filled_quantity = o.quantity;
    for (const auto& [key, field] : {std::pair{"limit_price", &o.price}, std::pair{"avg_price", &o.average_price}}) {
        OLV_TRY(const std::optional<Decimal> v, present(e, key, ctx));
        if (v) {
            *field = kit::positive_or_none(*v);
        } else if (base == nullptr) {
            field->reset();
        }
    }
    // A triggered kind's trigger; a trailing one's "price" is an offset
    // ("quote" or "pct"), no price.
    if (const json* triggers = member(e, "triggers"); triggers != nullptr && triggers->is_object()) {
        const std::string_view price_type = kit::str_or_empty(*triggers, "price_type");
        if (price_type.empty() || price_type == "static") {
            OLV_TRY(o.stop_price, positive_member(*triggers, "price", ctx));
        } else {
            o.stop_price.reset();
        }
    }
    return std::optional<Order>(std::move(o));
}

// The market of an "instrument" such as PF_XBTUSD: the part after its first
// "_" up to the next one.
Symbol instrument_market(std::string_view instrument) {
    const std::size_t first = instrument.find('_');
    if (first != std::string_view::npos) {
        instrument.remove_prefix(first + 1);
        instrument = instrument.substr(0, instrument.find('_'));
    }
    return split_pair(instrument);
}

// {"instrument":"PF_XBTUSD","time":1567597581495,"last_update_time":1567597581495,"qty":102.0,"filled":0.0,
//  "limit_price":10601.0,"stop_price":0.0,"type":"limit","order_id":"fa9806c9-...","direction":0,
//  "reduce_only":false}
Result<Order> futures_ws_order(const json& order, OrderStatus status, const kit::ReadContext& ctx) {
    Order o;
    const json* direction = member(order, "direction");
    const std::optional<std::int64_t> d = direction != nullptr ? kit::as_i64(*direction) : std::nullopt;
    if (!d || (*d != 0 && *d != 1)) return fail("missing order direction");
    o.side = *d == 0 ? Side::Buy : Side::Sell;
    OLV_TRY(o.quantity, kit::optional_quantity_field(order, "qty", ctx));
    OLV_TRY(o.filled_quantity, kit::optional_quantity_field(order, "filled", ctx));
    OLV_TRY(o.price, positive_member(order, "limit_price", ctx));
    o.order_type = futures_order_type(kit::str_or_empty(order, "type"), o.price.has_value());
    if (is_stop(o.order_type)) {
        OLV_TRY(o.stop_price, positive_member(order, "stop_price", ctx));
    }
    o.symbol = instrument_market(kit::str_or_empty(order, "instrument"));
    if (const std::string_view cl = kit::str_or_empty(order, "cli_ord_id"); !cl.empty())
        o.client_order_id = std::string(cl);
    o.id = std::string(kit::str_or_empty(order, "order_id"));
    o.status = status;
    return o;
}

// An order the feed removes (is_cancel): filled when the venue says so, else cancelled.
OrderStatus removal_status(const json& m) {
    return kit::str_or_empty(m, "reason").find("full_fill") != std::string_view::npos ? OrderStatus::Filled
                                                                                       : OrderStatus::Canceled;
}

bool is_true(const json& m, std::string_view key) {
    const json* v = member(m, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

}  // namespace

void remember(KnownOrders& known, const Order& order) {
    if (is_open_status(order.status)) {
        known[order.id] = order;
    } else {
        known.erase(order.id);
    }
}

Result<bool> decode_spot_private(std::string_view channel, std::string_view type, const json& elements,
                                 KnownOrders* known, const kit::ReadContext& ctx, std::vector<Event>& out) {
    if (channel == kBalancesChannel) {
        // {"channel":"balances","type":"snapshot","data":[{"asset":"BTC","asset_class":"currency","balance":1.2}]}
        BalanceUpdate update;
        for (const json& e : elements) {
            const json* asset = member(e, "asset");
            if (asset == nullptr || !asset->is_string()) return fail("missing balance asset");
            OLV_TRY(Decimal free, kit::number_quantity_member(e, "balance", ctx));
            update.balances.push_back(Balance{asset_name(asset->get_ref<const std::string&>()), free, Decimal{}});
        }
        out.emplace_back(std::move(update));
        return true;
    }
    if (channel != kExecutionsChannel) return false;
    // A snapshot lists every open order: what was known before is replaced.
    KnownOrders fresh;
    KnownOrders* memory = known;
    if (known != nullptr && type == "snapshot") memory = &fresh;
    std::vector<Order> orders;
    for (const json& e : elements) {
        OLV_TRY(std::optional<Order> order, spot_execution(e, memory, ctx));
        if (!order) continue;
        if (memory != nullptr) remember(*memory, *order);
        orders.push_back(std::move(*order));
    }
    if (memory == &fresh) *known = std::move(fresh);
    for (Order& o : orders) out.emplace_back(std::move(o));
    return true;
}

Result<std::vector<Event>> decode_futures_private(std::string_view text, KnownOrders& known) {
    OLV_TRY(kit::Document doc, kit::parse_document(text, kit::DuplicateKeys::KeepLast));
    const kit::ReadContext ctx{&doc};
    const json& m = doc.root();
    std::vector<Event> out;
    const std::string_view feed = kit::str_or_empty(m, "feed");
    if (feed == kOpenOrdersFeed) {
        // {"feed":"open_orders","order":{...},"is_cancel":false,"reason":"new_placed_order_by_user"}
        // {"feed":"open_orders","order_id":"660c6b23-...","is_cancel":true,"reason":"cancelled_by_user"}
        const bool removed = is_true(m, "is_cancel");
        const OrderStatus status = removed ? removal_status(m) : OrderStatus::New;
        Order o;
        if (const json* order = member(m, "order")) {
            OLV_TRY(o, futures_ws_order(*order, status, ctx));
        } else {
            const auto it = removed ? known.find(std::string(kit::str_or_empty(m, "order_id"))) : known.end();
            if (it == known.end()) return out;
            o = it->second;
            o.status = status;
        }
        if (o.status == OrderStatus::Filled) o.filled_quantity = o.quantity;
        remember(known, o);
        out.emplace_back(std::move(o));
    } else if (feed == "open_orders_snapshot") {
        // {"feed":"open_orders_snapshot","account":"...","orders":[{...}, ...]}
        const json* orders = member(m, "orders");
        if (orders == nullptr || !orders->is_array()) return out;
        KnownOrders fresh;
        for (const json& order : *orders) {
            OLV_TRY(Order o, futures_ws_order(order, OrderStatus::New, ctx));
            remember(fresh, o);
            out.emplace_back(std::move(o));
        }
        known = std::move(fresh);
    } else if (feed == "balances" || feed == "balances_snapshot") {
        // {"feed":"balances_snapshot","account":"...","holding":{"USDT":4997.5012493753,"XBT":1.2},...}
        const json* holding = member(m, "holding");
        if (holding == nullptr || !holding->is_object()) return out;
        BalanceUpdate update;
        for (auto it = holding->begin(); it != holding->end(); ++it) {
            OLV_TRY(Decimal free, kit::number_value(it.value(), ctx));
            update.balances.push_back(Balance{asset_name(it.key()), free, Decimal{}});
        }
        out.emplace_back(std::move(update));
    }
    return out;
}

}  // namespace kraken

Status KrakenClient::subscribe_user_data() {
    OLV_CHECK(ensure_routed());
    return futures() ? subscribe_futures_user_data() : subscribe_spot_user_data();
}

Status KrakenClient::subscribe_spot_user_data() {
    OLV_TRY(auto token, websockets_token());
    std::string executions, balances;
    try {
        const std::string quoted_token = nlohmann::json(token.first).dump();
        executions = R"({"method":"subscribe","params":{"channel":"executions","token":)" + quoted_token +
                     R"(,"snap_orders":true}})";
        balances = R"({"method":"subscribe","params":{"channel":"balances","token":)" + quoted_token +
                   R"(,"snap_balances":true}})";
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::deserialization("unreadable WebSockets token reply");
    }
    if (!ws_connector) return ExchangeError::not_connected();
    OLV_TRY(std::unique_ptr<WsConnection> opened, ws_connector->connect(std::string(hosts().private_stream), ws_options()));
    if (!opened) return ExchangeError::not_connected();
    for (std::string* text : {&executions, &balances}) {
        Status sent = opened->send_text(std::move(*text));
        if (!sent) {
            opened->close();
            return std::move(sent).error();
        }
    }
    known_orders.clear();
    user_stream.attach(std::move(opened));
    return {};
}

Status KrakenClient::subscribe_futures_user_data() {
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");
    if (!ws_connector) return ExchangeError::not_connected();
    const std::string key(credentials->api_key.view());
    std::string challenge_request;
    try {
        challenge_request = R"({"event":"challenge","api_key":)" + nlohmann::json(key).dump() + "}";
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_credentials("api key must be valid UTF-8");
    }
    OLV_TRY(std::unique_ptr<WsConnection> opened, ws_connector->connect(std::string(hosts().private_stream), ws_options()));
    if (!opened) return ExchangeError::not_connected();
    const auto failed = [&opened](ExchangeError e) {
        opened->close();
        return e;
    };
    if (Status sent = opened->send_text(std::move(challenge_request)); !sent) return failed(std::move(sent).error());

    // {"event":"challenge","message":"226aee50-88fc-4618-a42a-34f7709570b2"}; an
    // "error" event is the venue refusing the key. Anything else is passed over.
    const kit::ReplyMatch match = [](const nlohmann::json& m) {
        const std::string_view event = kit::str_or_empty(m, "event");
        return event == "challenge" || event == "error";
    };
    Result<nlohmann::json> reply = kit::await_reply(*opened, match, order_session.timeout);
    if (!reply) return failed(std::move(reply).error());
    if (kit::str_or_empty(reply.value(), "event") == "error") {
        return failed(kit::withhold_secret(
            ExchangeError::venue(std::string(kraken::kFuturesErrorCode),
                                 std::string(kit::str_or_empty(reply.value(), "message"))),
            key, "the futures challenge", "API key"));
    }
    const nlohmann::json* message = kit::member(reply.value(), "message");
    if (message == nullptr || !message->is_string())
        return failed(ExchangeError::deserialization("missing challenge message"));
    const std::string& challenge = message->get_ref<const std::string&>();
    const Sha256Digest digest = sha256(challenge);
    Result<std::string> signed_challenge = hmac_sha512_base64_secret(
        credentials->api_secret.view(), std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    if (!signed_challenge) return failed(std::move(signed_challenge).error());

    for (const std::string_view feed : {kraken::kOpenOrdersFeed, kraken::kBalancesChannel}) {
        std::string text;
        try {
            text = R"({"event":"subscribe","feed":")" + std::string(feed) + R"(","api_key":)" +
                   nlohmann::json(key).dump() + R"(,"original_challenge":)" + nlohmann::json(challenge).dump() +
                   R"(,"signed_challenge":)" + nlohmann::json(signed_challenge.value()).dump() + "}";
        } catch (const nlohmann::json::exception&) {
            return failed(ExchangeError::deserialization("unreadable challenge message"));
        }
        if (Status sent = opened->send_text(std::move(text)); !sent) return failed(std::move(sent).error());
    }
    known_orders.clear();
    user_stream.attach(std::move(opened));
    return {};
}

Status KrakenClient::keepalive_user_data() {
    // The connections ping themselves; this extra ping is for callers that
    // keep calling it.
    if (futures() || user_stream.connection() == nullptr) return {};
    return user_stream.connection()->send_text(std::string(kraken::kSpotKeepalive));
}

}  // namespace olvane
