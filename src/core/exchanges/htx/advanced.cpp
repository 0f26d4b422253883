// Batch orders: batch placement and batch cancellation on both markets.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/htx/client.hpp"
#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/htx/records.hpp"
#include "core/exchanges/htx/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane {

namespace htx {

bool not_in_book(const Refusal& refusal) {
    return !refusal.code.empty() &&
           kit::venue_error(kErrors, refusal.code, refusal.message).kind() == ExchangeError::Kind::NotFound;
}

ExchangeError refusal_error(const Refusal& refusal) {
    if (refusal.failure) return *refusal.failure;
    return kit::not_cancelled(refusal.code, refusal.message);
}

}  // namespace htx

namespace {

using nlohmann::json;
using htx::Refusal;
using htx::kVenue;

// Ids of a reply's list: an array of ids, or one text of ids joined by commas.
std::vector<std::string> listed_ids(const json* list) {
    std::vector<std::string> out;
    if (list == nullptr) return out;
    if (list->is_string()) {
        std::string_view rest = list->get_ref<const std::string&>();
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            out.emplace_back(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    } else if (list->is_array()) {
        for (const json& id : *list) out.push_back(htx::id_text(&id));
    }
    return out;
}

bool listed(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The refusals of one cancel reply: every asked id not in `successes`, with
// the reason of its entry in `failures` (`id_key`, `code_key`, `message_key`)
// when the venue gave one.
void collect_refusals(const std::vector<std::string>& asked, const json* successes, const json* failures,
                      std::string_view id_key, std::string_view code_key, std::string_view message_key,
                      std::vector<Refusal>& out) {
    const std::vector<std::string> cancelled = listed_ids(successes);
    for (const std::string& id : asked) {
        if (listed(cancelled, id)) continue;
        Refusal r{id, {}, "no outcome reported", std::nullopt};
        if (failures != nullptr && failures->is_array()) {
            for (const json& entry : *failures) {
                if (htx::id_text(kit::member(entry, id_key)) != id) continue;
                const json* code = kit::member(entry, code_key);
                r.code = code != nullptr && code->is_number_integer() ? code->dump() : htx::id_text(code);
                r.message = std::string(kit::str_or_empty(entry, message_key));
                break;
            }
        }
        out.push_back(std::move(r));
    }
}

// Every chunk is sent, whatever became of the one before: a chunk whose
// request fails leaves each of its ids refused with that failure.
template <class Send>
void in_chunks(const std::vector<std::string>& ids, std::size_t size, std::vector<Refusal>& refused, Send send) {
    for (std::size_t at = 0; at < ids.size(); at += size) {
        const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + size));
        const std::vector<std::string> chunk(ids.begin() + static_cast<std::ptrdiff_t>(at), end);
        if (Status sent = send(chunk); !sent)
            for (const std::string& id : chunk) refused.push_back({id, {}, {}, sent.error()});
    }
}

// The ids of one cancel_batch by book: those known as stop orders (and, on
// spot, every id that cannot name a plain order) go to the stop book; the
// others to the plain book first, and to the stop book only when the plain
// book does not know them.
struct Split {
    std::vector<std::string> plain, stop;
};

// What one cancel_batch left standing, in the caller's order: for an id the
// plain book did not know and the stop book did not cancel either, the plain
// book's answer.
std::vector<kit::CancelOutcome> merged_outcome(const std::vector<std::string>& asked,
                                               const std::vector<Refusal>& plain, const std::vector<Refusal>& stop) {
    const auto find = [](const std::vector<Refusal>& list, const std::string& id) -> const Refusal* {
        for (const Refusal& r : list)
            if (r.id == id) return &r;
        return nullptr;
    };
    std::vector<kit::CancelOutcome> out;
    out.reserve(asked.size());
    for (const std::string& id : asked) {
        const Refusal* by_plain = find(plain, id);
        const Refusal* by_stop = find(stop, id);
        const Refusal* standing = nullptr;
        if (by_plain != nullptr && htx::not_in_book(*by_plain)) {
            // Tried in the stop book as well: standing only if it stood there too.
            if (by_stop != nullptr) standing = by_plain;
        } else {
            standing = by_plain != nullptr ? by_plain : by_stop;
        }
        out.push_back(standing != nullptr ? kit::CancelOutcome(htx::refusal_error(*standing)) : kit::CancelOutcome());
    }
    return out;
}

// The plain refusals the stop book is to be asked about.
void add_fallbacks(const std::vector<Refusal>& plain, std::vector<std::string>& stop) {
    for (const Refusal& r : plain)
        if (htx::not_in_book(r) && !listed(stop, r.id)) stop.push_back(r.id);
}

// A code as the venue writes it: an integer in its digits, a text unchanged.
std::string code_text(const json* code) {
    if (code == nullptr) return {};
    if (code->is_number_integer()) return code->dump();
    return code->is_string() ? code->get<std::string>() : std::string();
}

bool is_success_code(const json* code) {
    const std::string text = code_text(code);
    return text == "200";
}

// The refusals of one swap cancel reply ("data": one entry per order, in no
// particular order, matched by `id_key`): an order is cancelled only where
// its entry says so, "code":200 or "success":true; an order without an
// entry, or whose entry gives no verdict, is reported so.
// {"order_id":"1","client_order_id":"7","code":1061,"message":"This order doesnt exist."}
// {"algo_id":"2","algo_client_order_id":"8","success":false,"error_code":1061,"error_msg":"..."}
void swap_refusals(const std::vector<std::string>& asked, const kit::Document& reply, std::string_view id_key,
                   std::vector<Refusal>& out) {
    const kit::ReadContext ctx{&reply};
    const json* data = kit::member(reply.root(), "data");
    for (const std::string& id : asked) {
        const json* entry = nullptr;
        if (data != nullptr && data->is_array()) {
            for (const json& e : *data) {
                if (htx::swap_id(kit::member(e, id_key), ctx) != id) continue;
                entry = &e;
                break;
            }
        }
        Refusal r{id, {}, "no outcome reported", std::nullopt};
        if (entry != nullptr) {
            const json* success = kit::member(*entry, "success");
            const json* code = kit::member(*entry, "code");
            if (success != nullptr && success->is_boolean()) {
                if (success->get<bool>()) continue;
                r.code = code_text(kit::member(*entry, "error_code"));
                if (r.code.empty()) r.code = code_text(code);
            } else if (code != nullptr) {
                if (is_success_code(code)) continue;
                r.code = code_text(code);
            }
            r.message = std::string(htx::first_text(*entry, {"error_msg", "message", "msg"}));
        }
        out.push_back(std::move(r));
    }
}

// One leg of a swap batch placement, from its entry of the reply.
// {"code":200,"message":"Success","order_id":"1551218163888664576","client_order_id":"1700000000001"}
BatchLeg swap_batch_leg(const OrderRequest& request, const json& entry, const kit::ReadContext& ctx) {
    const json* code = kit::member(entry, "code");
    if (code != nullptr && !is_success_code(code)) {
        const std::string text = code_text(code);
        const std::string_view message = htx::first_text(entry, {"message", "msg"});
        ExchangeError e = kit::venue_error(htx::kErrors, text, message);
        if (e.kind() == ExchangeError::Kind::Venue) e = ExchangeError::order_rejected(text, std::string(message));
        return e;
    }
    std::string id = htx::swap_id(kit::member(entry, "order_id"), ctx);
    // Taken, but under no id the client can use: it may rest.
    if (id.empty()) return kit::unanswered_leg();
    return htx::placed_order(request, std::move(id), true);
}

// The legs of one swap batch request: each entry is matched to its leg by
// the client order id every leg carries; where the ids do not tell, in order.
std::vector<BatchLeg> swap_batch_legs(std::span<const OrderRequest> legs, const json& data,
                                      const kit::ReadContext& ctx) {
    std::vector<std::optional<std::size_t>> target(data.size());
    std::vector<bool> taken(legs.size(), false);
    bool by_id = true;
    for (std::size_t i = 0; i < data.size() && by_id; ++i) {
        const std::string id = htx::swap_id(kit::member(data[i], "client_order_id"), ctx);
        by_id = false;
        for (std::size_t j = 0; j < legs.size() && !id.empty(); ++j) {
            if (taken[j] || !legs[j].client_order_id) continue;
            const Result<std::optional<std::string>> sent = htx::swap_client_id(legs[j]);
            if (!sent || sent.value() != id) continue;
            target[i] = j;
            taken[j] = true;
            by_id = true;
            break;
        }
    }
    if (!by_id)
        for (std::size_t i = 0; i < data.size(); ++i)
            target[i] = i < legs.size() ? std::optional<std::size_t>(i) : std::nullopt;
    std::vector<std::optional<BatchLeg>> answered(legs.size());
    for (std::size_t i = 0; i < data.size(); ++i)
        if (target[i]) answered[*target[i]] = swap_batch_leg(legs[*target[i]], data[i], ctx);
    std::vector<BatchLeg> out;
    out.reserve(legs.size());
    for (std::optional<BatchLeg>& leg : answered) out.push_back(leg ? std::move(*leg) : BatchLeg(kit::unanswered_leg()));
    return out;
}

}  // namespace

Result<std::vector<BatchLeg>> HtxClient::submit_batch(const std::vector<OrderRequest>& requests) {
    for (const OrderRequest& r : requests)
        if (is_stop(r.type)) return kit::trigger_refusal(kVenue);
    if (requests.empty()) return std::vector<BatchLeg>{};
    for (const OrderRequest& r : requests)
        if (r.reduce_only && !swap())
            return kit::unsupported_feature(kVenue, "reduce_only on a spot order",
                                            "spot holds balances, not positions, and has none to reduce");
    if (swap()) return submit_swap_batch(requests);
    for (const OrderRequest& r : requests)
        if (r.stp != SelfTradePrevention::None)
            return kit::unsupported_feature(kVenue, "a self-trade-prevention policy",
                                            "HTX's spot order API carries no STP field");
    std::vector<std::string> kinds;
    kinds.reserve(requests.size());
    for (const OrderRequest& r : requests) {
        OLV_TRY(std::string kind, htx::order_kind(r));
        kinds.push_back(std::move(kind));
    }
    OLV_TRY(std::string account, account_id());
    json legs = json::array();
    for (std::size_t i = 0; i < requests.size(); ++i) legs.push_back(htx::spot_order_object(requests[i], kinds[i], account));
    OLV_TRY(std::string body, htx::json_text(legs));
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSpotBatchOrders, {}, std::move(body)));
    const json* data = kit::member(reply.root(), "data");
    if (data == nullptr || !data->is_array()) return ExchangeError::deserialization("missing batch data");
    std::vector<BatchLeg> out;
    const std::size_t n = std::min(requests.size(), data->size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const json& entry = (*data)[i];
        const json* code = kit::member(entry, "err-code");
        if (code != nullptr && code->is_string() && !code->get_ref<const std::string&>().empty()) {
            out.emplace_back(ExchangeError::order_rejected(code->get<std::string>(),
                                                           std::string(kit::str_or_empty(entry, "err-msg"))));
            continue;
        }
        out.emplace_back(htx::placed_order(requests[i], htx::placed_spot_id(kit::member(entry, "order-id"), requests[i]), true));
    }
    return out;
}

Result<std::vector<BatchLeg>> HtxClient::submit_swap_batch(const std::vector<OrderRequest>& requests) {
    // Every leg is translated before anything is sent.
    std::vector<json> objects;
    objects.reserve(requests.size());
    for (const OrderRequest& r : requests) {
        OLV_TRY(json o, htx::swap_order_object(r, position_mode));
        objects.push_back(std::move(o));
    }
    std::vector<BatchLeg> out;
    out.reserve(requests.size());
    for (std::size_t at = 0; at < requests.size(); at += htx::kSwapBatchMax) {
        const std::size_t end = std::min(requests.size(), at + htx::kSwapBatchMax);
        const std::span<const OrderRequest> legs(requests.data() + at, end - at);
        // A bare array of order objects.
        json array = json::array();
        for (std::size_t i = at; i < end; ++i) array.push_back(objects[i]);
        Result<std::vector<BatchLeg>> part = [&]() -> Result<std::vector<BatchLeg>> {
            OLV_TRY(std::string body, htx::json_text(array));
            OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapBatchOrders, {}, std::move(body)));
            const json* data = kit::member(reply.root(), "data");
            if (data == nullptr || !data->is_array()) return ExchangeError::deserialization("missing batch data");
            return swap_batch_legs(legs, *data, kit::ReadContext{&reply});
        }();
        if (part) {
            for (BatchLeg& leg : part.value()) out.push_back(std::move(leg));
            continue;
        }
        // Nothing placed yet: the batch failed as a whole. Past its first
        // request, the legs placed stand; this request's legs carry its
        // failure, and those after it were not sent.
        if (at == 0) return std::move(part).error();
        for (std::size_t i = at; i < end; ++i) out.emplace_back(part.error());
        for (std::size_t i = end; i < requests.size(); ++i)
            out.emplace_back(ExchangeError::venue("batch", "not sent: an earlier part of this batch failed"));
        break;
    }
    return out;
}

Result<std::vector<kit::CancelOutcome>> HtxClient::submit_cancel_batch(const Symbol& market,
                                                                      const std::vector<std::string>& order_ids) {
    // The swap host has no spot batch path: a swap client cancels with the
    // swaps' own requests.
    std::vector<Refusal> plain_refused, stop_refused;
    Split split;
    if (swap()) {
        OLV_CHECK(ensure_routed());
        for (const std::string& id : order_ids) OLV_CHECK(htx::check_swap_order_id(id));
        for (const std::string& id : order_ids) (stop_ids.contains(id) ? split.stop : split.plain).push_back(id);
        cancel_swap_ids(market, split.plain, plain_refused);
        add_fallbacks(plain_refused, split.stop);
        cancel_swap_trigger_ids(market, split.stop, stop_refused);
        return merged_outcome(order_ids, plain_refused, stop_refused);
    }
    for (const std::string& id : order_ids)
        (stop_ids.contains(id) || !htx::plain_spot_id(id) ? split.stop : split.plain).push_back(id);
    cancel_spot_ids(split.plain, plain_refused);
    add_fallbacks(plain_refused, split.stop);
    cancel_spot_algo_ids(split.stop, stop_refused);
    return merged_outcome(order_ids, plain_refused, stop_refused);
}

void HtxClient::cancel_spot_ids(const std::vector<std::string>& order_ids, std::vector<Refusal>& refused) {
    in_chunks(order_ids, htx::kSpotCancelBatchMax, refused, [&](const std::vector<std::string>& ids) -> Status {
        OLV_TRY(std::string body, htx::json_text(json{{"order-ids", ids}}));
        OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSpotBatchCancel, {}, std::move(body)));
        const json* data = kit::member(reply.root(), "data");
        const json* success = data != nullptr ? kit::member(*data, "success") : nullptr;
        const json* failed = data != nullptr ? kit::member(*data, "failed") : nullptr;
        collect_refusals(ids, success, failed, "order-id", "err-code", "err-msg", refused);
        return {};
    });
}

void HtxClient::cancel_spot_algo_ids(const std::vector<std::string>& client_order_ids,
                                     std::vector<Refusal>& refused) {
    // {"code":200,"data":{"accepted":["olalgo-1"],"rejected":["olalgo-2"]}}
    in_chunks(client_order_ids, htx::kSpotCancelBatchMax, refused, [&](const std::vector<std::string>& ids) -> Status {
        OLV_TRY(std::string body, htx::json_text(json{{"clientOrderIds", ids}}));
        OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSpotAlgoCancel, {}, std::move(body)));
        const json* data = kit::member(reply.root(), "data");
        const std::vector<std::string> accepted = listed_ids(data != nullptr ? kit::member(*data, "accepted") : nullptr);
        const std::vector<std::string> rejected = listed_ids(data != nullptr ? kit::member(*data, "rejected") : nullptr);
        for (const std::string& id : ids) {
            if (listed(accepted, id)) continue;
            refused.push_back(
                {id, {}, listed(rejected, id) ? "not an open trigger order" : "no outcome reported", std::nullopt});
        }
        return {};
    });
}

void HtxClient::cancel_swap_ids(const Symbol& market, const std::vector<std::string>& order_ids,
                                std::vector<Refusal>& refused) {
    // {"contract_code":"BTC-USDT","order_id":["1","2"]}, ten ids a request.
    in_chunks(order_ids, htx::kSwapCancelBatchMax, refused, [&](const std::vector<std::string>& ids) -> Status {
        OLV_TRY(std::string body,
                htx::json_text(json{{"contract_code", htx::contract_code(market)}, {"order_id", ids}}));
        OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapCancelBatch, {}, std::move(body)));
        swap_refusals(ids, reply, "order_id", refused);
        return {};
    });
}

void HtxClient::cancel_swap_trigger_ids(const Symbol& market, const std::vector<std::string>& order_ids,
                                        std::vector<Refusal>& refused) {
    // A bare array, one object per order: the venue refuses an object body.
    in_chunks(order_ids, htx::kSwapCancelBatchMax, refused, [&](const std::vector<std::string>& ids) -> Status {
        json orders = json::array();
        for (const std::string& id : ids) orders.push_back(json{{"algo_id", id}, {"contract_code", htx::contract_code(market)}});
        OLV_TRY(std::string body, htx::json_text(orders));
        OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapAlgoCancel, {}, std::move(body)));
        swap_refusals(ids, reply, "algo_id", refused);
        return {};
    });
}

}  // namespace olvane
