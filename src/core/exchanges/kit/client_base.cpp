#include "core/exchanges/kit/client_base.hpp"

#include <utility>


namespace olvane::kit {

ClientBase::ClientBase(const Capabilities& capabilities, std::span<const HostRow> hosts,
                       std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                       std::optional<Credentials> credentials_in)
    : caps(capabilities),
      host_row(&hosts_for(hosts, config.market_kind, capabilities.has_testnet && config.testnet)),
      base_url(host_row->rest),
      transport(std::move(transport_in)),
      credentials(std::move(credentials_in)),
      clock(SystemClock{}),
      market_kind(config.market_kind),
      testnet(capabilities.has_testnet && config.testnet),
      position_mode(config.position_mode),
      margin_mode(config.margin_mode),
      recv_window(config.recv_window) {}

ClientBase& ClientBase::with_ws_connector(std::unique_ptr<WsConnector> connector) {
    ws_connector = std::move(connector);
    return *this;
}

void ClientBase::set_clock(Clock new_clock) { clock = std::move(new_clock); }

Status ClientBase::ensure_routed() const { return ensure_market_routed(caps.display, market_kind, caps.routed); }

Result<HttpResponse> ClientBase::send(RestRequest request, Withheld* withheld) const {
    OLV_CHECK(ensure_routed());
    RequestParts parts{request.method, std::move(request.path), std::move(request.query), std::move(request.body),
                       {}, request.auth};
    if (withheld != nullptr && credentials) withheld->add_credentials(*credentials);
    if (request.auth != Auth::Public) {
        if (!credentials) return ExchangeError::invalid_credentials("signed endpoint requires credentials");
        const std::string unsigned_query = parts.query;
        OLV_CHECK(sign(parts, *credentials));
        if (withheld != nullptr) withheld->add_signed(unsigned_query, parts);
    }
    return transport->execute(build_request(base_url, std::move(parts)));
}

Result<Document> ClientBase::call(RestRequest request) const {
    return exchange(std::move(request), [this](const HttpResponse& response) { return check_reply(response); });
}

Status ClientBase::perform(RestRequest request) const {
    return exchange(std::move(request), [this](const HttpResponse& response) { return check_status(response); });
}

Status ClientBase::sign(RequestParts&, const Credentials&) const { return {}; }

Status ClientBase::check_status(const HttpResponse& response) const {
    if (!is_2xx(response)) return ExchangeError::venue(std::to_string(response.status), response.body);
    return {};
}

Result<Document> ClientBase::check_reply(const HttpResponse& response) const {
    OLV_CHECK(check_status(response));
    return map_http_failure(parse_document(response.body, DuplicateKeys::Refuse), response);
}

ExchangeError ClientBase::not_offered(const Offering& offering, std::string_view what) const {
    if (!offering.refusal.empty()) return ExchangeError::unsupported(std::string(offering.refusal));
    return not_offered(what);
}

ExchangeError ClientBase::not_offered(std::string_view what) const {
    std::string message(caps.display);
    message += " has no ";
    message += what;
    return ExchangeError::unsupported(std::move(message));
}

// ---- the slots a venue has not overridden ----

Result<Ticker> ClientBase::ticker(const Symbol&) { return not_offered("ticker endpoint"); }
Result<std::vector<Candle>> ClientBase::klines(const Symbol&, const std::string&, std::uint32_t) {
    return not_offered("candle endpoint");
}
Result<OrderBookSnapshot> ClientBase::order_book(const Symbol&, std::uint32_t) {
    return not_offered("order-book endpoint");
}
Status ClientBase::subscribe_trades(const Symbol&) { return not_offered("trade stream"); }
Status ClientBase::subscribe_book(const Symbol&) { return not_offered("book stream"); }
Status ClientBase::subscribe_ticker(const Symbol&) { return not_offered("ticker stream"); }
std::vector<Event> ClientBase::poll_events() { return {}; }

Result<Order> ClientBase::place_order(const OrderRequest&) { return not_offered("order entry"); }
Status ClientBase::cancel_order(const Symbol&, const std::string&) { return not_offered("order entry"); }
Result<Order> ClientBase::query_order(const Symbol&, const std::string&) { return not_offered("order query"); }
Result<std::vector<Order>> ClientBase::open_orders(const std::optional<Symbol>&) {
    return not_offered("order query");
}
Result<std::vector<Balance>> ClientBase::balances() { return not_offered("account endpoint"); }

Status ClientBase::subscribe_user_data() { return not_offered("private user-data stream"); }
Status ClientBase::keepalive_user_data() { return not_offered("private user-data stream"); }

Result<std::vector<Position>> ClientBase::positions(const std::optional<Symbol>&) {
    return not_offered("derivatives market");
}
Status ClientBase::set_leverage(const Symbol&, std::uint32_t) { return not_offered("derivatives market"); }
Status ClientBase::set_margin_mode(const Symbol&, MarginMode) { return not_offered("derivatives market"); }
Result<Order> ClientBase::close_position(const Symbol&) { return not_offered("derivatives market"); }

Result<Order> ClientBase::place_order_ws(const OrderRequest&) {
    return not_offered(caps.ws_place, "WebSocket order API");
}
Status ClientBase::cancel_order_ws(const Symbol&, const std::string&) {
    return not_offered(caps.ws_cancel, "WebSocket order API");
}

Result<Order> ClientBase::amend_order(const Symbol&, const std::string&, const std::optional<Decimal>&,
                                      const std::optional<Decimal>&) {
    return not_offered(caps.amend, "order amend");
}
Result<std::vector<BatchLeg>> ClientBase::place_batch(const std::vector<OrderRequest>&) {
    return not_offered("batch order entry");
}
Status ClientBase::cancel_batch(const Symbol&, const std::vector<std::string>&) {
    return not_offered("batch cancel");
}
Result<std::vector<Order>> ClientBase::place_oco(const OcoRequest&) { return not_offered(caps.oco, "OCO order-list"); }

}  // namespace olvane::kit
