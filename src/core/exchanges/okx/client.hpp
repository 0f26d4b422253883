// OKX spot and USD-margined perpetual swap client: REST v5 market data, order
// entry, account, derivatives and advanced orders; WebSocket v5 public and
// private streams and order entry over the private WebSocket.
//
// One client serves one market kind in one environment (main or demo
// trading), chosen when it is built. Construction opens nothing.
//
// Swap quantities (order sizes, fills, positions, trade sizes) are counted in
// the venue's contracts, as the venue sends and reads them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "core/exchanges/okx/records.hpp"

namespace olvane {

class OkxClient final : public kit::ClientBase {
public:
    // Never fails and sends nothing.
    OkxClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
              std::optional<Credentials> credentials);

    // ---- the trait slots (kit::ClientBase) ----
    OLV_VENUE_SLOTS OLV_USER_STREAM_SLOTS OLV_DERIVATIVES_SLOTS

    // ---- REST ----

    // A signed request; `query` already encoded. The envelope's data (null
    // when absent) when its code is "0", else the error its code maps to.
    Result<nlohmann::json> signed_request(HttpMethod method, std::string_view path, std::string query,
                                          std::string body = {}) const;
    // Unsigned GET.
    Result<nlohmann::json> public_get(std::string_view path, std::string query) const;
    // A signed POST of an order path with `body` written by the JSON writer
    // (InvalidOrder when a text in it is not UTF-8): its data, which holds
    // one result per order, also when the envelope's code says that some or
    // all of them failed; any other envelope as signed_request answers it.
    Result<nlohmann::json> order_request(std::string_view path, const nlohmann::json& body) const;

    // ---- order translation, shared by REST, batches and the order session ----

    // "SPOT" or "SWAP".
    std::string_view inst_type() const noexcept;
    // BTC/USDT -> "BTC-USDT", or "BTC-USDT-SWAP" on a swap client.
    std::string inst_id(const Symbol& market) const;
    // The ordType of a market or limit order, or the refusal of what OKX
    // cannot express.
    static Result<std::string> order_type(const OrderRequest& request);
    // The position an order closes, in that position's own trade mode and,
    // in long/short mode, its side; not the client's.
    struct PositionTarget {
        std::string_view td_mode;               // "cross" or "isolated"
        std::optional<std::string_view> side;   // "long" or "short"; none in net mode
    };
    // The order object of one market or limit order (stop kinds as their
    // base), for `target` when given.
    Result<nlohmann::json> order_body(const OrderRequest& request, const PositionTarget* target = nullptr) const;
    // The order of an accepted per-order result, with the client order id
    // the reply echoes (or, when it echoes none, the one sent); the error its
    // sCode maps to otherwise.
    static BatchLeg accepted_order(const OrderRequest& request, const okx::PlaceResult& result);

    // The WebSocket login text, signed with the clock's whole seconds; its
    // signature goes into `withheld` when given.
    Result<std::string> ws_login(kit::Withheld* withheld = nullptr) const;
    // One request on the order connection and its reply's data.
    Result<nlohmann::json> ws_order_session(std::string_view op, nlohmann::json argument);

    // ---- state, open to the connector's own files and to tests ----

    std::string td_mode;  // "cash", "cross" or "isolated": the trade mode of every order
    kit::MarketStream market_stream;
    kit::PrivateStream user_stream;
    kit::WsSession order_session;
    // Ids of order-session requests: they never repeat, so that no request can
    // be answered with another one's reply.
    kit::MonotonicNonce ws_request_ids;
    // How long subscribe_user_data, and a restore, wait for the venue's
    // answer to a login.
    std::chrono::milliseconds login_timeout = kit::kWsRequestTimeout;
    // Ids of algo (stop) orders this client placed, listed or was sent.
    kit::StopOrderIds stop_ids;

private:
    bool hedge() const noexcept { return market_kind != MarketKind::Spot && position_mode == PositionMode::Hedge; }
    Status check_spot_reduce_only(bool reduce_only) const;
    Result<Order> place_plain(const OrderRequest& request, const PositionTarget* target = nullptr);
    Result<Order> place_algo(const OrderRequest& request);
    Status cancel_plain(const Symbol& market, const std::string& order_id);
    Status cancel_algo(const Symbol& market, const std::string& algo_id);
    Result<Order> query_plain(const Symbol& market, const std::string& order_id);
    Result<Order> query_algo(const Symbol& market, const std::string& algo_id);
    // Every page of a listing that the venue serves newest first: the items
    // of all pages, in the venue's order. `id_key` names the id an older page
    // starts after.
    // Each page is read from its bytes by `fast` where it is sure of every
    // record, else from the document by `read_one` an item at a time; an
    // item that does not read is its error in its place, so that the items
    // fail in the venue's order once every page is in, as before.
    template <class Raw, class Fast, class ReadOne>
    Result<std::vector<Result<Raw>>> all_pages(std::string_view path, const kit::ParamList& params,
                                               std::string_view what, std::string_view id_key,
                                               std::string Raw::*id, Fast&& fast, ReadOne&& read_one);
    // The algo orders of one kind resting on the market (or every market).
    Status list_algo_orders(std::string_view kind, const std::optional<Symbol>& market, std::vector<Order>& out);
    Result<std::vector<okx::RawOkxPosition>> raw_positions(const std::optional<Symbol>& market);
    // One set-leverage request; in long/short mode with isolated margin the
    // venue takes it for one position side at a time: both are set.
    Status post_set_leverage(const Symbol& market, const std::string& lever, MarginMode mode, bool sided);
    // Whether the account keeps long and short positions apart, as the
    // client's mode or the positions' sides say.
    bool long_short(const std::vector<okx::RawOkxPosition>& open) const;
    Status subscribe(const Symbol& market, std::string_view channel);
    // Opens a logged-in private connection; `wait` for the login's answer.
    Status open_user_stream(bool wait);
    kit::EndpointFn public_endpoint() const;

protected:
    // ---- the hooks (kit::ClientBase): the order paths behind the gate, called
    // with checked values; the signing step and the reply check ----
    OLV_VENUE_HOOKS OLV_DERIVATIVES_HOOKS OLV_WS_ORDER_HOOKS OLV_AMEND_HOOK OLV_BATCH_HOOKS
    Result<std::vector<Order>> submit_oco(const OcoRequest& request) override;
};

namespace okx {

// The error of an envelope whose code is not "0".
ExchangeError envelope_error(const Envelope& envelope, const HttpResponse* response);
// The envelope of a reply, or the error a reply that is none maps to.
Result<Envelope> decode_reply(const HttpResponse& response);
// The data of a reply whose envelope says "0"; the envelope's error otherwise.
Result<nlohmann::json> envelope_data(const HttpResponse& response);
// The error of a per-order result whose sCode is not "0".
ExchangeError order_error(std::string_view code, std::string_view message, const HttpResponse* response = nullptr);
// Whether a reply of `code` carries one result per order in `data` (a
// non-empty list of objects, each with a text "sCode"), so that the results,
// not the code, say what became of each order.
bool carries_order_results(std::string_view code, const nlohmann::json& data);
// The refusal in the first per-order result of `data`: its text "sCode" when
// that is not "0", mapped with its "sMsg"; none otherwise.
std::optional<ExchangeError> first_refusal(const nlohmann::json& data);

// What every connection asks of the transport: the venue's keep-alive.
WsOptions connection_options();
// login_verdict of a frame: none for a frame that is no answer to a login;
// a verdict that repeats a key is a refusal, never an admission.
std::optional<Status> frame_login_verdict(std::string_view frame);
// The private connection subscribes once the venue has admitted its login
// (a subscription sent before that is refused): its own thread answers the
// login's success with `subscribe`, also on a connection opened by a restore.
WsOptions private_options(std::string subscribe);
// None for a frame that is no answer to a login; else whether the venue
// admitted it (AuthenticationFailed naming its code and text when not).
std::optional<Status> login_verdict(const nlohmann::json& reply);

}  // namespace okx

}  // namespace olvane
