// The base of every venue client: it holds what every client holds (the
// venue's facts, transport, credentials, clock, WebSocket connector and the
// configuration it was built with), supplies every trait slot once (answering
// "unsupported" where the venue has no such operation, with the sentence its
// capability row gives), and runs every REST call through one path: routing
// check, credentials, the venue's signing step, the transport, the venue's
// reply check. A venue client overrides only what it has.
//
// The order paths (and leverage and candles) pass one gate here before the
// venue sees them: the trait slot is final and runs, in this order, the
// "unsupported" answer of an offering the venue lacks on a market it routes,
// the checks of the caller's values (OrderRequest::validate on every order
// and batch leg, positive amend values, validate_oco, leverage and candle
// limit of at least one, an order id to cancel, query or amend that is not
// empty, "." or ".."), and fills in a client order id where the venue's row
// gives a form; only then does it call the venue's hook (submit_order,
// submit_order_ws, submit_batch, submit_amend, submit_oco, submit_cancel,
// submit_cancel_ws, submit_cancel_batch, fetch_order, apply_leverage,
// fetch_klines), whose own refusals and request path (routing check,
// credentials) follow. An OCO list without a client id gets one as well.
// An error of the hook whose outcome is unknown (the request may have reached
// the venue, ExchangeError::outcome_unknown) leaves the gate naming what may
// have taken effect and how to find it: the order by its client order id (or
// in open_orders), a batch's orders by theirs, a cancel or amend by
// query_order, an OCO list by its list client order id.
//
// A batch cancel has one rule: no ids, nothing sent and nothing answered
// (after the refusals any call gives before sending: an operation the venue
// lacks, a market the client does not route, no credentials), since a
// venue's batch endpoint may read an empty list as every order of the market;
// else the venue's hook tries every id (in its batch requests where it has
// them, else one by one) and reports each id's outcome, and the slot answers
// nothing when all were cancelled, else one error naming every id that was
// not (batch_cancel_outcome).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kit/withheld.hpp"

namespace olvane::kit {

// A batch leg the venue's answer does not account for: it may or may not rest.
ExchangeError unanswered_leg();

// What became of one id of a batch cancel: nothing when it was cancelled;
// else why not, either the venue's word on that order (not_cancelled, with
// the venue's code and message, or what the venue's error table reads them
// as) or the failure of the request that carried it.
using CancelOutcome = Status;

// The venue's refusal to cancel one order of a batch, in its own code and words.
ExchangeError not_cancelled(std::string code, std::string message);
// A batch reply that says nothing of an id sent in it: the order may still work.
ExchangeError no_cancel_outcome();

// The answer to a batch cancel of `ids`, from one outcome per id in the same
// order (an id without one counts as no_cancel_outcome):
//   - nothing when every id was cancelled;
//   - when every id failed for one same reason that is no word on any order
//     (rate limit, credentials, transport, an unreadable reply, a path the
//     venue does not offer), that error as any single call gives it;
//   - else OrderRejected "batch": "K of N orders not cancelled (<ids>): "
//     and, for each id not cancelled, the venue's code and words wherever
//     the error was read from them (a cancel's "not found" read from the
//     venue's code as well), else the error as the caller reads it.
Status batch_cancel_outcome(const std::vector<std::string>& ids, const std::vector<CancelOutcome>& outcomes);

// Cancels `ids` in requests of at most `per_request` ids each (all in one
// when 0): `send` takes one run of ids and gives one outcome per id of it.
// A run whose request fails as a whole gives that failure to each of its ids,
// and the runs after it are still sent: a failure of one request never
// leaves later ids untried. Nothing is sent for no ids.
template <class Send>
std::vector<CancelOutcome> cancel_in_runs(std::span<const std::string> ids, std::size_t per_request, Send&& send) {
    std::vector<CancelOutcome> out;
    out.reserve(ids.size());
    const std::size_t size = per_request == 0 ? ids.size() : per_request;
    for (std::size_t start = 0; start < ids.size(); start += size) {
        const std::span<const std::string> run = ids.subspan(start, std::min(size, ids.size() - start));
        Result<std::vector<CancelOutcome>> answered = send(run);
        for (std::size_t i = 0; i < run.size(); ++i) {
            if (!answered) {
                out.emplace_back(answered.error());
            } else if (i < answered.value().size()) {
                out.push_back(std::move(answered.value()[i]));
            } else {
                out.emplace_back(no_cancel_outcome());
            }
        }
    }
    return out;
}

class ClientBase : public LiveClient {
public:
    ~ClientBase() override = default;
    ClientBase(const ClientBase&) = delete;
    ClientBase& operator=(const ClientBase&) = delete;

    // Stores the WebSocket connector (releasing one stored before).
    ClientBase& with_ws_connector(std::unique_ptr<WsConnector> connector);
    // Test seam: replaces the time source of signed timestamps.
    void set_clock(Clock clock);

    const Capabilities& capabilities() const noexcept { return caps; }
    const HostRow& hosts() const noexcept { return *host_row; }

    std::string_view name() const final { return caps.reports; }

    // ---- every slot, answering "unsupported" unless the venue overrides it ----
    // (the final ones run the checks above and call the venue's hook)
    Result<Ticker> ticker(const Symbol& market) override;
    Result<std::vector<Candle>> klines(const Symbol& market, const std::string& interval,
                                       std::uint32_t limit) final;
    Result<OrderBookSnapshot> order_book(const Symbol& market, std::uint32_t depth) override;
    Status subscribe_trades(const Symbol& market) override;
    Status subscribe_book(const Symbol& market) override;
    Status subscribe_ticker(const Symbol& market) override;
    // What poll_events_into hands over, gathered; a venue's streams override
    // poll_events_into only, so that both ways return the same events.
    std::vector<Event> poll_events() final;
    void poll_events_into(EventSink& sink) override;

    Result<Order> place_order(const OrderRequest& request) final;
    Status cancel_order(const Symbol& market, const std::string& order_id) final;
    Result<Order> query_order(const Symbol& market, const std::string& order_id) final;
    Result<std::vector<Order>> open_orders(const std::optional<Symbol>& market) override;
    Result<std::vector<Balance>> balances() override;

    Status subscribe_user_data() override;
    Status keepalive_user_data() override;

    Result<std::vector<Position>> positions(const std::optional<Symbol>& market) override;
    Status set_leverage(const Symbol& market, std::uint32_t leverage) final;
    Status set_margin_mode(const Symbol& market, MarginMode mode) override;
    Result<Order> close_position(const Symbol& market) override;

    Result<Order> place_order_ws(const OrderRequest& request) final;
    Status cancel_order_ws(const Symbol& market, const std::string& order_id) final;

    Result<Order> amend_order(const Symbol& market, const std::string& order_id,
                              const std::optional<Decimal>& new_price,
                              const std::optional<Decimal>& new_quantity) final;
    // A leg that fails the order checks comes back as its own error leg in
    // its place and is not sent; the others go to the venue together, and
    // the answers come back in the caller's order. A leg the venue's answer
    // does not cover is an error leg of its own.
    Result<std::vector<BatchLeg>> place_batch(const std::vector<OrderRequest>& requests) final;
    // No ids: nothing sent. Else every id tried; see batch_cancel_outcome
    // for the answer.
    Status cancel_batch(const Symbol& market, const std::vector<std::string>& order_ids) final;
    Result<std::vector<Order>> place_oco(const OcoRequest& request) final;

    // ---- the one REST path ----

    // Routing check; for a request that is not public, the credentials
    // ("signed endpoint requires credentials") and the venue's signing step;
    // then the transport. Every HTTP status is a response. `withheld`, when
    // given, receives the credentials and what the signing step added.
    Result<HttpResponse> send(RestRequest request, Withheld* withheld = nullptr) const;
    // send, then `read` (the response to a Result or Status), every error
    // finished: a 429 or 418 is RateLimited whatever its body (rate_limit_of);
    // any other error has the request's secrets taken out of it, then its
    // venue texts cut to excerpts (Withheld::finish).
    template <class Read>
    auto exchange(RestRequest request, Read&& read) const;
    // exchange with the venue's reply check.
    Result<Document> call(RestRequest request) const;
    // exchange with the venue's status check; the body of a success is not read.
    Status perform(RestRequest request) const;
    // call, then `read` (the document to a Result), with `fast` tried first:
    // where the status check passes, `fast` reads the body's bytes (to an
    // optional of the same value; json_reply.hpp) and gives the result where
    // it is sure of it. Where it declines, the reply check and `read` run as
    // after call, so the result or the error is the one call and `read` give.
    template <class Fast, class Read>
    auto call_read(RestRequest request, Fast&& fast, Read&& read) const;
    // The same over a venue's own reader of the response (`reply`, as
    // exchange takes it, to a Result of a value `read` then takes): `fast` is
    // tried on a 2xx reply, where `reply` would pass the body on as it is.
    template <class Fast, class Reply, class Read>
    auto exchange_read(RestRequest request, Fast&& fast, Reply&& reply, Read&& read) const;

    // The routing check of the venue's capability row.
    Status ensure_routed() const;
    // "signed endpoint requires credentials" when the client has none.
    Status ensure_credentials() const;
    // The clock reading with the client's offset, as signed timestamps carry it.
    std::int64_t now_ms() const { return clock() + clock_offset; }
    // The form of the client order ids this client makes up; none when it
    // sends an order without one as the caller gave it.
    // A market the client does not route has none: nothing is sent there.
    const ClientIdForm* client_id_form() const noexcept {
        const std::optional<ClientIdForm>& form = caps.client_ids.of(market_kind);
        return form && caps.routed.contains(market_kind) ? &*form : nullptr;
    }

    // ---- state, open to the venue's own files and to tests ----
    const Capabilities& caps;
    const HostRow* host_row;
    std::string base_url;  // the REST base of this market and environment
    std::unique_ptr<HttpTransport> transport;
    std::optional<Credentials> credentials;
    Clock clock;
    std::int64_t clock_offset = 0;  // added to signed timestamps; 0 unless set
    std::unique_ptr<WsConnector> ws_connector;
    MarketKind market_kind;
    bool testnet;  // the test environment (only where the venue has one)
    PositionMode position_mode;
    MarginMode margin_mode;
    std::uint64_t recv_window;
    // This client's credentials and what its last signed requests withheld,
    // for withhold_known_secrets.
    mutable RecentlySigned recently_signed;
    // Numbers of the client order ids made up here (client_id_form): one
    // sequence for every client of the process, so two clients on one account
    // never make up the same id.
    IdCounter& client_id_counter;

protected:
    // `hosts`: the venue's host rows; the row of the configured market and
    // environment is chosen here.
    ClientBase(const Capabilities& capabilities, std::span<const HostRow> hosts,
               std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
               std::optional<Credentials> credentials);

    bool futures() const noexcept { return market_kind == MarketKind::UsdMFutures; }

    // The next client order id of this client's form (client_id_form), for a
    // venue order that does not pass the gate's fill (an OCO list, a close);
    // InvalidOrder when the client has no form or none is left to give.
    Result<std::string> next_client_id();
    // A close's error whose outcome is unknown, told that the position may
    // have been closed and how to find it (`close`: the closing order as sent).
    static ExchangeError close_told(ExchangeError error, const OrderRequest& close);

    // ---- the venue's hooks behind the gate; each default answers
    // "unsupported" as the slot did before. Called only with checked values
    // and, where the row gives a form, a client order id filled in. ----
    virtual Result<Order> submit_order(const OrderRequest& request);
    virtual Result<Order> submit_order_ws(const OrderRequest& request);
    // Only the legs that passed the checks, in the caller's order; never
    // called with none when the caller gave some.
    virtual Result<std::vector<BatchLeg>> submit_batch(const std::vector<OrderRequest>& requests);
    // At least one of the two is given; each given one is positive.
    virtual Result<Order> submit_amend(const Symbol& market, const std::string& order_id,
                                       const std::optional<Decimal>& new_price,
                                       const std::optional<Decimal>& new_quantity);
    virtual Result<std::vector<Order>> submit_oco(const OcoRequest& request);
    // `order_id` is neither empty nor "." nor "..".
    virtual Status submit_cancel(const Symbol& market, const std::string& order_id);
    virtual Result<Order> fetch_order(const Symbol& market, const std::string& order_id);
    virtual Status submit_cancel_ws(const Symbol& market, const std::string& order_id);
    // One outcome per id, in the caller's order (ids checked as above; never
    // called with none). Every id is tried: a request that fails gives its
    // failure to its own ids only (cancel_in_runs). An error of the whole
    // call only for a refusal before anything was sent. Called on a venue
    // that serves the service classes only. The default, for a venue without
    // a batch endpoint: cancel_each.
    virtual Result<std::vector<CancelOutcome>> submit_cancel_batch(const Symbol& market,
                                                                   const std::vector<std::string>& order_ids);
    // Each id in turn through submit_cancel, every one tried.
    std::vector<CancelOutcome> cancel_each(const Symbol& market, std::span<const std::string> order_ids);
    // `leverage` is at least 1.
    virtual Status apply_leverage(const Symbol& market, std::uint32_t leverage);
    // `limit` is at least 1.
    virtual Result<std::vector<Candle>> fetch_klines(const Symbol& market, const std::string& interval,
                                                     std::uint32_t limit);

    // The venue's signing step: may rewrite the query and body and add headers.
    // Called only with credentials present. The default signs nothing.
    virtual Status sign(RequestParts& parts, const Credentials& credentials) const;
    // The venue's verdict on a reply's status. The default: 2xx is success,
    // any other status Venue with the status as code and the body as message.
    virtual Status check_status(const HttpResponse& response) const;
    // The venue's reading of a reply. The default: the status check, then the
    // body as a document (a key given twice is refused).
    virtual Result<Document> check_reply(const HttpResponse& response) const;

    // "unsupported" for an operation this venue does not have: the offering's
    // refusal sentence when it has one, else one naming the venue and `what`.
    ExchangeError not_offered(const Offering& offering, std::string_view what) const;
    ExchangeError not_offered(std::string_view what) const;

private:
    // call_read and exchange_read: `fast` where `gate` passes the response.
    template <class Gate, class Fast, class Reply, class Read>
    auto read_fast_first(RestRequest request, Gate&& gate, Fast&& fast, Reply&& reply, Read&& read) const;

    // Nothing when `offering` is offered on this client's market, or when it
    // is offered elsewhere and this market is not routed (the request path's
    // routing refusal answers then). Else the offering's "unsupported" answer.
    Status ensure_offered(const Offering& offering, std::string_view what) const;
    // Whether `request` is to get a client order id made up here: it has
    // none and this client's market has a form that covers its order type.
    bool needs_client_id(const OrderRequest& request) const noexcept;
    // Gives `request` the next id of this client's form.
    Status fill_client_id(OrderRequest& request);
    // submit_batch, a lost request's legs told which orders may stand.
    Result<std::vector<BatchLeg>> submit_told(const std::vector<OrderRequest>& legs);
};

template <class Read>
auto ClientBase::exchange(RestRequest request, Read&& read) const {
    using Outcome = decltype(read(std::declval<const HttpResponse&>()));
    Withheld withheld;
    Result<HttpResponse> sent = send(std::move(request), &withheld);
    // What earlier requests carried is withheld on the way to the caller
    // (withhold_known_secrets); here, what this request carried.
    const auto finish = [&](ExchangeError error) { return Outcome(withheld.finish(std::move(error))); };
    if (!sent) return finish(std::move(sent).error());
    const HttpResponse& response = sent.value();
    if (std::optional<ExchangeError> limited = rate_limit_of(response)) return Outcome(std::move(*limited));
    // The reply as the venue sent it decides what the error is; only the
    // words shown come from a reading without the withheld texts.
    Outcome outcome = read(response);
    if (outcome) return outcome;
    return Outcome(withheld.finish_reading(std::move(outcome).error(), response.body, [&](std::string body) {
        const HttpResponse clean{response.status, response.headers, std::move(body)};
        return read(clean);
    }));
}

template <class Gate, class Fast, class Reply, class Read>
auto ClientBase::read_fast_first(RestRequest request, Gate&& gate, Fast&& fast, Reply&& reply, Read&& read) const {
    using Replied = typename decltype(reply(std::declval<const HttpResponse&>()))::value_type;
    using Outcome = decltype(read(std::declval<const Replied&>()));
    std::optional<typename Outcome::value_type> quick;
    // Only the reply as sent is read fast: an error's second reading, of its
    // shown words, goes the slow way as the first one did.
    bool first = true;
    Result<Replied> replied = exchange(std::move(request), [&](const HttpResponse& response) -> Result<Replied> {
        if (std::exchange(first, false) && gate(response)) {
            quick = fast(std::string_view(response.body));
            if (quick) return Replied{};
        }
        return reply(response);
    });
    if (!replied) return Outcome(std::move(replied).error());
    if (quick) return Outcome(std::move(*quick));
    return read(static_cast<const Replied&>(replied.value()));
}

template <class Fast, class Reply, class Read>
auto ClientBase::exchange_read(RestRequest request, Fast&& fast, Reply&& reply, Read&& read) const {
    return read_fast_first(
        std::move(request), [](const HttpResponse& response) { return is_2xx(response); }, std::forward<Fast>(fast),
        std::forward<Reply>(reply), std::forward<Read>(read));
}

template <class Fast, class Read>
auto ClientBase::call_read(RestRequest request, Fast&& fast, Read&& read) const {
    return read_fast_first(
        std::move(request),
        [this](const HttpResponse& response) { return is_2xx(response) && check_status(response).ok(); },
        std::forward<Fast>(fast), [this](const HttpResponse& response) { return check_reply(response); },
        std::forward<Read>(read));
}

}  // namespace olvane::kit

// ---- the overrides a venue client declares, one block a family ----
//
// A venue client's class names the families it fills, the slot blocks on one
// line of its public part and the hook blocks on one line of its protected
// part (the hooks stay behind the gate), e.g.
//     OLV_VENUE_SLOTS OLV_USER_STREAM_SLOTS
//     OLV_VENUE_HOOKS OLV_WS_ORDER_HOOKS
// and declares by hand only what it overrides beyond them (check_status,
// check_reply, a lone hook such as submit_batch or submit_oco), so that its
// header says what the venue has. A client that serves one market kind names
// the families it has there. Written for a class in namespace olvane.

// The slots every venue client fills: market data, its open orders and balances.
#define OLV_VENUE_SLOTS                                                                       \
    Result<Ticker> ticker(const Symbol& market) override;                                     \
    Result<OrderBookSnapshot> order_book(const Symbol& market, std::uint32_t depth) override; \
    Status subscribe_trades(const Symbol& market) override;                                   \
    Status subscribe_book(const Symbol& market) override;                                     \
    Status subscribe_ticker(const Symbol& market) override;                                   \
    void poll_events_into(EventSink& events) override;                                        \
    Result<std::vector<Order>> open_orders(const std::optional<Symbol>& market) override;     \
    Result<std::vector<Balance>> balances() override;

// The hooks every venue client fills: candles, an order, its cancel and its
// query, and the signing step.
#define OLV_VENUE_HOOKS                                                                         \
    Result<std::vector<Candle>> fetch_klines(const Symbol& market, const std::string& interval, \
                                             std::uint32_t limit) override;                     \
    Result<Order> submit_order(const OrderRequest& request) override;                           \
    Status submit_cancel(const Symbol& market, const std::string& order_id) override;           \
    Result<Order> fetch_order(const Symbol& market, const std::string& order_id) override;      \
    Status sign(kit::RequestParts& parts, const Credentials& credentials) const override;

// The private stream.
#define OLV_USER_STREAM_SLOTS              \
    Status subscribe_user_data() override; \
    Status keepalive_user_data() override;

// Positions, margin mode and close; with OLV_DERIVATIVES_HOOKS for leverage.
#define OLV_DERIVATIVES_SLOTS                                                              \
    Result<std::vector<Position>> positions(const std::optional<Symbol>& market) override; \
    Status set_margin_mode(const Symbol& market, MarginMode mode) override;                \
    Result<Order> close_position(const Symbol& market) override;

#define OLV_DERIVATIVES_HOOKS Status apply_leverage(const Symbol& market, std::uint32_t leverage) override;

// Order entry and cancel over the venue's WebSocket order session.
#define OLV_WS_ORDER_HOOKS                                                               \
    Result<Order> submit_order_ws(const OrderRequest& request) override;                 \
    Status submit_cancel_ws(const Symbol& market, const std::string& order_id) override;

#define OLV_AMEND_HOOK                                                               \
    Result<Order> submit_amend(const Symbol& market, const std::string& order_id,    \
                               const std::optional<Decimal>& new_price,              \
                               const std::optional<Decimal>& new_quantity) override;

// A batch of orders and a batch cancel, both on the venue's batch endpoints
// (a venue that cancels one by one declares submit_batch alone).
#define OLV_BATCH_HOOKS                                                                                              \
    Result<std::vector<BatchLeg>> submit_batch(const std::vector<OrderRequest>& requests) override;                  \
    Result<std::vector<kit::CancelOutcome>> submit_cancel_batch(const Symbol& market,                                \
                                                                const std::vector<std::string>& order_ids) override;
