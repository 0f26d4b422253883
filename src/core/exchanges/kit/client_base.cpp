#include "core/exchanges/kit/client_base.hpp"

#include <algorithm>
#include <utility>

#include "core/exchanges/kit/streams.hpp"
#include "core/text.hpp"

namespace olvane::kit {

namespace {

// The process's one counter starts at its first client's construction time,
// so that ids of a later run do not meet those of an earlier one (unless the
// earlier one made more than one id a millisecond); a clock set before 1970
// starts at 1.
IdCounter& process_client_ids() {
    static IdCounter ids([] {
        const std::int64_t now = SystemClock::now_ms();
        return now > 0 ? static_cast<std::uint64_t>(now) : std::uint64_t{1};
    }());
    return ids;
}

// The caller's legs in order: a refused leg's error in its place, each other
// leg the venue's next answer (or, past its last answer, an unanswered leg);
// answers beyond the legs sent, which no leg can claim, follow at the end
// rather than be dropped.
std::vector<BatchLeg> merge_legs(std::vector<std::optional<ExchangeError>>& refused, std::vector<BatchLeg> answered) {
    std::vector<BatchLeg> out;
    out.reserve(std::max(refused.size(), answered.size()));
    std::size_t next = 0;
    for (std::optional<ExchangeError>& error : refused) {
        if (error) {
            out.emplace_back(std::move(*error));
        } else if (next < answered.size()) {
            out.push_back(std::move(answered[next++]));
        } else {
            out.emplace_back(unanswered_leg());
        }
    }
    for (; next < answered.size(); ++next) out.push_back(std::move(answered[next]));
    return out;
}

// `outcome` as it came, unless it is an error whose outcome is unknown (the
// request may have reached the venue): that one is told what may have taken
// effect and how to find it, `consequence()`.
template <class Outcome, class Consequence>
Outcome told(Outcome outcome, Consequence&& consequence) {
    if (outcome || !outcome.error().outcome_unknown()) return outcome;
    return Outcome(outcome.error().with_unknown_outcome(consequence()));
}

// The ids of orders that may have been placed, as the caller finds them: by
// the client order ids they were sent with, else among the open orders.
std::string placed_consequence(std::string_view what, const std::vector<const OrderRequest*>& orders) {
    const bool one = orders.size() == 1;
    std::string named;
    for (const OrderRequest* order : orders) {
        if (!order->client_order_id) {
            named.clear();
            break;
        }
        if (!named.empty()) named += ", ";
        named += quoted(*order->client_order_id);
    }
    std::string out = std::string(what) + " may have been placed: ";
    if (named.empty()) {
        out += one ? "look for it in open_orders" : "look for them in open_orders";
    } else {
        out += (one ? "look it up by client order id " : "look them up by client order ids ") + named;
    }
    out += one ? " before placing it again" : " before placing them again";
    return out;
}

std::string placed_consequence(const OrderRequest& order) { return placed_consequence("the order", {&order}); }

constexpr std::string_view kCancelledConsequence =
    "the order may have been cancelled: look it up by query_order before cancelling it again";
constexpr std::string_view kCancelledEachConsequence =
    "the orders may have been cancelled: look them up by query_order before cancelling them again";
constexpr std::string_view kAmendedConsequence =
    "the order may have been amended: look it up by query_order before amending it again";

}  // namespace

ExchangeError unanswered_leg() {
    return ExchangeError::venue("batch",
                                "the reply carries no result for this order; look it up before placing it again");
}

ExchangeError not_cancelled(std::string code, std::string message) {
    return ExchangeError::order_rejected(std::move(code), std::move(message));
}

ExchangeError no_cancel_outcome() {
    return ExchangeError::venue("missing", "the reply says nothing of this order; it may still be working");
}

namespace {

// A failure that says nothing of any one order: the call itself did not get
// through or was not understood, and a single call would report it as it is.
bool is_call_failure(const ExchangeError& e) noexcept {
    switch (e.kind()) {
        case ExchangeError::Kind::UnsupportedExchange:
        case ExchangeError::Kind::InvalidSymbol:
        case ExchangeError::Kind::InvalidCredentials:
        case ExchangeError::Kind::InvalidOrder:
        case ExchangeError::Kind::AuthenticationFailed:
        case ExchangeError::Kind::RateLimited:
        case ExchangeError::Kind::Timeout:
        case ExchangeError::Kind::NotConnected:
        case ExchangeError::Kind::Network:
        case ExchangeError::Kind::Deserialization:
            return true;
        case ExchangeError::Kind::Venue:
            return e.is_unsupported();
        default:
            return false;
    }
}

// One id not cancelled: the venue's code and words where the error carries
// them (a refusal read from the venue's code keeps it, whatever kind it was
// read as), else the error as the caller reads it.
std::string why_not(const ExchangeError& e) {
    const bool venue_words = e.kind() == ExchangeError::Kind::OrderRejected || e.kind() == ExchangeError::Kind::Venue ||
                             (!e.code().empty() && !e.text().empty());
    if (!venue_words) return ": " + e.to_string();
    std::string out;
    if (!e.code().empty()) out += " (code " + quoted(e.code()) + ")";
    if (!e.message().empty()) out += ": " + quoted(e.message());
    return out;
}

}  // namespace

Status batch_cancel_outcome(const std::vector<std::string>& ids, const std::vector<CancelOutcome>& outcomes) {
    const ExchangeError missing = no_cancel_outcome();
    const auto failure_of = [&](std::size_t i) -> const ExchangeError* {
        if (i >= outcomes.size()) return &missing;
        return outcomes[i] ? nullptr : &outcomes[i].error();
    };
    std::vector<std::size_t> failed;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (failure_of(i) != nullptr) failed.push_back(i);
    if (failed.empty()) return {};
    const ExchangeError& first = *failure_of(failed.front());
    const bool one_call_failure =
        failed.size() == ids.size() && is_call_failure(first) &&
        std::all_of(failed.begin(), failed.end(), [&](std::size_t i) { return *failure_of(i) == first; });
    if (one_call_failure) return first;

    std::string named, reasons;
    for (const std::size_t i : failed) {
        if (!named.empty()) {
            named += ", ";
            reasons += "; ";
        }
        named += quoted(ids[i]);
        reasons += "order " + quoted(ids[i]) + why_not(*failure_of(i));
    }
    // The ids lead, so that the excerpt of a long answer still names them.
    return ExchangeError::order_rejected("batch", excerpt(std::to_string(failed.size()) + " of " +
                                                          std::to_string(ids.size()) + " orders not cancelled (" +
                                                          named + "): " + reasons));
}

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
      recv_window(config.recv_window),
      client_id_counter(process_client_ids()) {
    // A key that is empty names no account: every signed call refuses it as
    // it refuses no credentials at all, before anything is sent.
    if (credentials && credentials->api_key.empty()) credentials.reset();
    if (credentials) recently_signed.set_credentials(*credentials);
}

ClientBase& ClientBase::with_ws_connector(std::unique_ptr<WsConnector> connector) {
    ws_connector = std::move(connector);
    return *this;
}

void ClientBase::set_clock(Clock new_clock) { clock = std::move(new_clock); }

Status ClientBase::ensure_routed() const { return ensure_market_routed(caps.display, market_kind, caps.routed); }

Status ClientBase::ensure_credentials() const {
    if (!credentials) return ExchangeError::invalid_credentials("signed endpoint requires credentials");
    return {};
}

Result<HttpResponse> ClientBase::send(RestRequest request, Withheld* withheld) const {
    OLV_CHECK(ensure_routed());
    RequestParts parts{request.method, std::move(request.path), std::move(request.query), std::move(request.body),
                       {}, request.auth};
    if (withheld != nullptr && credentials) withheld->add_credentials(*credentials);
    if (request.auth != Auth::Public) {
        OLV_CHECK(ensure_credentials());
        const std::string unsigned_query = parts.query;
        OLV_CHECK(sign(parts, *credentials));
        if (withheld != nullptr) {
            withheld->add_signed(unsigned_query, parts);
            recently_signed.remember(*withheld);
        }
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

// ---- the gate of the order paths ----

Status ClientBase::ensure_offered(const Offering& offering, std::string_view what) const {
    if (offering.offered(market_kind)) return {};
    // A market this client does not route is refused as such by the venue's
    // request path, as every other operation refuses it.
    if (!offering.markets.empty() && !caps.routed.contains(market_kind)) return {};
    return not_offered(offering, what);
}

bool ClientBase::needs_client_id(const OrderRequest& request) const noexcept {
    const ClientIdForm* form = client_id_form();
    return !request.client_order_id && form != nullptr && (form->stops || !is_stop(request.type));
}

ExchangeError ClientBase::close_told(ExchangeError error, const OrderRequest& close) {
    if (!error.outcome_unknown()) return error;
    std::string said = "the position may have been closed: look it up by positions";
    if (close.client_order_id) said += " (the closing order by client order id " + quoted(*close.client_order_id) + ")";
    return error.with_unknown_outcome(said + " before closing it again");
}

Result<std::string> ClientBase::next_client_id() {
    const ClientIdForm* form = client_id_form();
    std::optional<std::string> id = form != nullptr ? form->id(client_id_counter.next()) : std::nullopt;
    if (!id) return ExchangeError::invalid_order("no client order id of this venue's form is left to give");
    return std::move(*id);
}

Status ClientBase::fill_client_id(OrderRequest& request) {
    OLV_TRY(std::string id, next_client_id());
    request.client_order_id = std::move(id);
    return {};
}

Result<std::vector<Candle>> ClientBase::klines(const Symbol& market, const std::string& interval,
                                               std::uint32_t limit) {
    if (limit == 0) return ExchangeError::invalid_order("limit must be positive");
    return fetch_klines(market, interval, limit);
}

Result<Order> ClientBase::place_order(const OrderRequest& request) {
    OLV_CHECK(request.validate());
    if (!needs_client_id(request)) return told(submit_order(request), [&] { return placed_consequence(request); });
    OrderRequest named = request;
    OLV_CHECK(fill_client_id(named));
    return told(submit_order(named), [&] { return placed_consequence(named); });
}

Status ClientBase::set_leverage(const Symbol& market, std::uint32_t leverage) {
    if (leverage < 1) return ExchangeError::invalid_order("leverage must be at least 1");
    return apply_leverage(market, leverage);
}

Result<Order> ClientBase::place_order_ws(const OrderRequest& request) {
    OLV_CHECK(ensure_offered(caps.ws_place, "WebSocket order API"));
    OLV_CHECK(request.validate());
    if (!needs_client_id(request))
        return told(submit_order_ws(request), [&] { return placed_consequence(request); });
    OrderRequest named = request;
    OLV_CHECK(fill_client_id(named));
    return told(submit_order_ws(named), [&] { return placed_consequence(named); });
}

Result<Order> ClientBase::amend_order(const Symbol& market, const std::string& order_id,
                                      const std::optional<Decimal>& new_price,
                                      const std::optional<Decimal>& new_quantity) {
    OLV_CHECK(ensure_offered(caps.amend, "order amend"));
    OLV_CHECK(check_order_id(order_id));
    // An amend that changes nothing would, depending on the venue, be refused
    // by it or replace the order by an equal one that loses its place.
    if (!new_price && !new_quantity)
        return ExchangeError::invalid_order("amend requires a new price or a new quantity");
    if (new_price && !new_price->is_positive()) return ExchangeError::invalid_order("price must be positive");
    if (new_quantity && !new_quantity->is_positive()) return ExchangeError::invalid_order("quantity must be positive");
    return told(submit_amend(market, order_id, new_price, new_quantity),
                [] { return std::string(kAmendedConsequence); });
}

Result<std::vector<BatchLeg>> ClientBase::place_batch(const std::vector<OrderRequest>& requests) {
    std::vector<std::optional<ExchangeError>> refused(requests.size());
    bool any_refused = false;
    bool any_named = false;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (Status checked = requests[i].validate(); !checked) {
            refused[i] = std::move(checked).error();
            any_refused = true;
        } else {
            any_named = any_named || needs_client_id(requests[i]);
        }
    }
    if (!any_refused && !any_named) {
        OLV_TRY(std::vector<BatchLeg> answered, submit_told(requests));
        return merge_legs(refused, std::move(answered));
    }

    std::vector<OrderRequest> sent;
    sent.reserve(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (refused[i]) continue;
        sent.push_back(requests[i]);
        if (needs_client_id(sent.back())) OLV_CHECK(fill_client_id(sent.back()));
    }
    std::vector<BatchLeg> answered;
    if (!sent.empty()) {
        OLV_TRY(answered, submit_told(sent));
    }
    return merge_legs(refused, std::move(answered));
}

Result<std::vector<BatchLeg>> ClientBase::submit_told(const std::vector<OrderRequest>& legs) {
    Result<std::vector<BatchLeg>> answered = told(submit_batch(legs), [&] {
        std::vector<const OrderRequest*> orders;
        for (const OrderRequest& leg : legs) orders.push_back(&leg);
        return placed_consequence("the orders", orders);
    });
    if (!answered) return answered;
    // A venue that sends its batch in several requests answers a leg whose
    // request was lost with that request's error.
    for (std::size_t i = 0; i < answered.value().size() && i < legs.size(); ++i)
        answered.value()[i] = told(std::move(answered.value()[i]), [&] { return placed_consequence(legs[i]); });
    return answered;
}

Result<std::vector<Order>> ClientBase::place_oco(const OcoRequest& request) {
    OLV_CHECK(ensure_offered(caps.oco, "OCO order-list"));
    OLV_CHECK(validate_oco(request.quantity, request.price, request.stop_price, request.stop_limit_price));
    // The list is named here, so that a list whose reply is lost can be found.
    OcoRequest named = request;
    if (!named.list_client_order_id && client_id_form() != nullptr) {
        OLV_TRY(named.list_client_order_id, next_client_id());
    }
    return told(submit_oco(named), [&] {
        if (!named.list_client_order_id)
            return std::string("the order list may have been placed: look for its orders in open_orders before placing it again");
        return "the order list may have been placed: look it up by its list client order id " +
               quoted(*named.list_client_order_id) + " before placing it again";
    });
}

Status ClientBase::cancel_order(const Symbol& market, const std::string& order_id) {
    OLV_CHECK(check_order_id(order_id));
    return told(submit_cancel(market, order_id), [] { return std::string(kCancelledConsequence); });
}

Result<Order> ClientBase::query_order(const Symbol& market, const std::string& order_id) {
    OLV_CHECK(check_order_id(order_id));
    return fetch_order(market, order_id);
}

Status ClientBase::cancel_order_ws(const Symbol& market, const std::string& order_id) {
    OLV_CHECK(ensure_offered(caps.ws_cancel, "WebSocket order API"));
    OLV_CHECK(check_order_id(order_id));
    return told(submit_cancel_ws(market, order_id), [] { return std::string(kCancelledConsequence); });
}

Status ClientBase::cancel_batch(const Symbol& market, const std::vector<std::string>& order_ids) {
    if (!caps.serves_services) return not_offered("batch cancel");
    // One id that names no order refuses the batch before anything is sent.
    for (const std::string& id : order_ids) OLV_CHECK(check_order_id(id));
    if (order_ids.empty()) {
        // Nothing to cancel, so nothing is sent; the refusals a request
        // would meet before sending still answer.
        OLV_CHECK(ensure_routed());
        return ensure_credentials();
    }
    Result<std::vector<CancelOutcome>> answered =
        told(submit_cancel_batch(market, order_ids), [] { return std::string(kCancelledEachConsequence); });
    if (!answered) return std::move(answered).error();
    for (CancelOutcome& outcome : answered.value())
        outcome = told(std::move(outcome), [] { return std::string(kCancelledConsequence); });
    // Every id failed alike: the one error answers for them all.
    return told(batch_cancel_outcome(order_ids, answered.value()),
                [] { return std::string(kCancelledEachConsequence); });
}

std::vector<CancelOutcome> ClientBase::cancel_each(const Symbol& market, std::span<const std::string> order_ids) {
    std::vector<CancelOutcome> out;
    out.reserve(order_ids.size());
    for (const std::string& id : order_ids) out.push_back(submit_cancel(market, id));
    return out;
}

// ---- the slots a venue has not overridden, and the hooks' defaults ----

Result<Ticker> ClientBase::ticker(const Symbol&) { return not_offered("ticker endpoint"); }
Result<std::vector<Candle>> ClientBase::fetch_klines(const Symbol&, const std::string&, std::uint32_t) {
    return not_offered("candle endpoint");
}
Result<OrderBookSnapshot> ClientBase::order_book(const Symbol&, std::uint32_t) {
    return not_offered("order-book endpoint");
}
Status ClientBase::subscribe_trades(const Symbol&) { return not_offered("trade stream"); }
Status ClientBase::subscribe_book(const Symbol&) { return not_offered("book stream"); }
Status ClientBase::subscribe_ticker(const Symbol&) { return not_offered("ticker stream"); }
std::vector<Event> ClientBase::poll_events() {
    EventList list;
    poll_events_into(list);
    return std::move(list.events);
}
void ClientBase::poll_events_into(EventSink&) {}

Result<Order> ClientBase::submit_order(const OrderRequest&) { return not_offered("order entry"); }
Status ClientBase::submit_cancel(const Symbol&, const std::string&) { return not_offered("order entry"); }
Result<Order> ClientBase::fetch_order(const Symbol&, const std::string&) { return not_offered("order query"); }
Result<std::vector<Order>> ClientBase::open_orders(const std::optional<Symbol>&) {
    return not_offered("order query");
}
Result<std::vector<Balance>> ClientBase::balances() { return not_offered("account endpoint"); }

Status ClientBase::subscribe_user_data() { return not_offered("private user-data stream"); }
Status ClientBase::keepalive_user_data() { return not_offered("private user-data stream"); }

Result<std::vector<Position>> ClientBase::positions(const std::optional<Symbol>&) {
    return not_offered("derivatives market");
}
Status ClientBase::apply_leverage(const Symbol&, std::uint32_t) { return not_offered("derivatives market"); }
Status ClientBase::set_margin_mode(const Symbol&, MarginMode) { return not_offered("derivatives market"); }
Result<Order> ClientBase::close_position(const Symbol&) { return not_offered("derivatives market"); }

Result<Order> ClientBase::submit_order_ws(const OrderRequest&) {
    return not_offered(caps.ws_place, "WebSocket order API");
}
Status ClientBase::submit_cancel_ws(const Symbol&, const std::string&) {
    return not_offered(caps.ws_cancel, "WebSocket order API");
}

Result<Order> ClientBase::submit_amend(const Symbol&, const std::string&, const std::optional<Decimal>&,
                                       const std::optional<Decimal>&) {
    return not_offered(caps.amend, "order amend");
}
Result<std::vector<BatchLeg>> ClientBase::submit_batch(const std::vector<OrderRequest>&) {
    return not_offered("batch order entry");
}
Result<std::vector<CancelOutcome>> ClientBase::submit_cancel_batch(const Symbol& market,
                                                                   const std::vector<std::string>& order_ids) {
    return cancel_each(market, order_ids);
}
Result<std::vector<Order>> ClientBase::submit_oco(const OcoRequest&) { return not_offered(caps.oco, "OCO order-list"); }

}  // namespace olvane::kit
