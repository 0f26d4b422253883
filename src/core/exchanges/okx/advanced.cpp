// Advanced orders: amend, batch place and cancel, one-cancels-other brackets.
#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

}  // namespace

Result<Order> OkxClient::submit_amend(const Symbol& market, const std::string& order_id,
                                      const std::optional<Decimal>& new_price,
                                      const std::optional<Decimal>& new_quantity) {
    json o{{"instId", inst_id(market)}, {"ordId", order_id}};
    if (new_price) o["newPx"] = kit::decimal_text(*new_price);
    if (new_quantity) o["newSz"] = kit::decimal_text(*new_quantity);
    OLV_TRY(json data, order_request(okx::kAmendOrder, o));
    OLV_TRY(std::vector<okx::PlaceResult> results, okx::read_place_results(data));
    if (results.empty()) return ExchangeError::venue("empty", "empty amend response");
    if (results.front().sCode != "0") return okx::order_error(results.front().sCode, results.front().sMsg);
    // The amend reply carries ids only: the order as the venue now has it.
    return query_order(market, order_id);
}

namespace {

// Which of a reply's `count` per-order results answers the i-th request
// sent: the first unclaimed one naming `wanted` (the id the request carried),
// else the i-th when it names no id at all; it is claimed then, so that no
// result answers two requests.
template <class IdOf>
std::optional<std::size_t> claim_result(std::vector<bool>& claimed, std::size_t i,
                                        const std::optional<std::string_view>& wanted, IdOf&& id_of) {
    std::optional<std::size_t> match;
    for (std::size_t k = 0; wanted && k < claimed.size() && !match; ++k)
        if (!claimed[k] && id_of(k) == *wanted) match = k;
    if (!match && i < claimed.size() && !claimed[i] && id_of(i).empty()) match = i;
    if (match) claimed[*match] = true;
    return match;
}

// The legs in the caller's order: each plain leg the result that echoes its
// client order id (by position only where the reply echoes none), a leg
// without one an error of its own; a result no leg claims follows at the
// end rather than be dropped, as it may be a placed order.
std::vector<BatchLeg> match_results(const std::vector<const OrderRequest*>& legs,
                                    const std::vector<okx::PlaceResult>& results) {
    std::vector<bool> claimed(results.size(), false);
    std::vector<BatchLeg> out;
    out.reserve(legs.size());
    for (std::size_t i = 0; i < legs.size(); ++i) {
        const OrderRequest& r = *legs[i];
        const std::optional<std::size_t> match =
            claim_result(claimed, i, r.client_order_id, [&](std::size_t k) -> std::string_view { return results[k].clOrdId; });
        if (!match) {
            out.emplace_back(kit::unanswered_leg());
            continue;
        }
        out.push_back(OkxClient::accepted_order(r, results[*match]));
    }
    for (std::size_t k = 0; k < results.size(); ++k) {
        if (claimed[k]) continue;
        const okx::PlaceResult& extra = results[k];
        if (extra.sCode != "0") {
            out.emplace_back(okx::order_error(extra.sCode, extra.sMsg));
            continue;
        }
        out.emplace_back(ExchangeError::venue(
            "batch", "the reply names an order placed under id " + quoted(extra.ordId) + " (client order id " +
                         quoted(extra.clOrdId) + ") that no order of the batch claims; look it up"));
    }
    return out;
}

}  // namespace

// Plain legs go together as one batch; the venue's batch takes no algo
// orders, so each stop leg is placed as an algo order of its own after it.
Result<std::vector<BatchLeg>> OkxClient::submit_batch(const std::vector<OrderRequest>& requests) {
    for (const OrderRequest& r : requests) OLV_CHECK(check_spot_reduce_only(r.reduce_only));
    json array = json::array();
    std::vector<const OrderRequest*> plain;
    for (const OrderRequest& r : requests) {
        if (is_stop(r.type)) continue;
        OLV_TRY(json body, order_body(r));
        array.push_back(std::move(body));
        plain.push_back(&r);
    }
    std::vector<BatchLeg> placed;
    if (!plain.empty() || requests.empty()) {
        // Whatever the envelope says of the batch as a whole, each order's own
        // result says whether it was placed.
        OLV_TRY(json data, order_request(okx::kBatchOrders, array));
        OLV_TRY(std::vector<okx::PlaceResult> results, okx::read_place_results(data));
        placed = match_results(plain, results);
    }
    if (plain.size() == requests.size()) return placed;
    std::vector<BatchLeg> legs;
    legs.reserve(placed.size() + requests.size() - plain.size());
    std::size_t next = 0;
    for (const OrderRequest& r : requests) {
        if (!is_stop(r.type)) {
            legs.push_back(std::move(placed[next++]));
            continue;
        }
        Result<Order> stop = place_algo(r);
        legs.push_back(stop ? BatchLeg(std::move(stop).value()) : BatchLeg(std::move(stop).error()));
    }
    for (; next < placed.size(); ++next) legs.push_back(std::move(placed[next]));
    return legs;
}

namespace {

// What one id of a batch cancel came to in one book.
struct BookOutcome {
    std::string id;
    bool cancelled = false;
    bool answered = false;     // the reply has a result for it
    bool not_found = false;    // the book does not know the id
    std::string code, message;  // why not, as the venue put it
    std::optional<ExchangeError> failure;  // the request that carried it failed
};

// One outcome per id of `ids`, from a cancel reply's results matched by the
// id they name under `id_key` (by position where a result names none).
void read_cancel_results(const json& data, std::string_view id_key, std::span<const std::string> ids,
                         std::vector<BookOutcome>& out) {
    const std::size_t count = data.is_array() ? data.size() : 0;
    std::vector<bool> claimed(count, false);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::optional<std::size_t> match =
            claim_result(claimed, i, ids[i], [&](std::size_t k) { return kit::str_or_empty(data[k], id_key); });
        BookOutcome outcome;
        outcome.id = ids[i];
        if (match) {
            const json& r = data[*match];
            const json* code = kit::member(r, "sCode");
            outcome.answered = true;
            outcome.cancelled = code != nullptr && code->is_string() && code->get_ref<const std::string&>() == "0";
            outcome.code = kit::str_or_empty(r, "sCode");
            outcome.message = kit::str_or_empty(r, "sMsg");
            outcome.not_found = !outcome.cancelled && okx::order_error(outcome.code, outcome.message).kind() ==
                                                          ExchangeError::Kind::NotFound;
        }
        out.push_back(std::move(outcome));
    }
}

// Cancels `ids` on `path`, at most `per_request` in one request: one outcome
// per id. Every request is sent: one that fails as a whole gives its failure
// to each of its ids.
void cancel_ids(const OkxClient& client, std::string_view path, std::string_view id_key, std::size_t per_request,
                const std::string& inst, const std::vector<std::string>& ids, std::vector<BookOutcome>& out) {
    for (std::size_t start = 0; start < ids.size(); start += per_request) {
        const std::span<const std::string> chunk(ids.data() + start, std::min(per_request, ids.size() - start));
        json array = json::array();
        for (const std::string& id : chunk) array.push_back(json{{std::string(id_key), id}, {"instId", inst}});
        Result<json> data = client.order_request(path, array);
        if (!data) {
            for (const std::string& id : chunk) {
                BookOutcome failed;
                failed.id = id;
                failed.failure = data.error();
                out.push_back(std::move(failed));
            }
            continue;
        }
        read_cancel_results(data.value(), id_key, chunk, out);
    }
}

}  // namespace

// Ids known as algo orders go to the algo cancel; the others to the plain
// one, and those the plain book does not know to the algo cancel after it.
// Every order the venue did not confirm as cancelled is still working (or in
// an unknown state), which the caller must learn.
Result<std::vector<kit::CancelOutcome>> OkxClient::submit_cancel_batch(const Symbol& market,
                                                                      const std::vector<std::string>& order_ids) {
    const std::string inst = inst_id(market);
    std::vector<std::string> plain_ids, algo_ids;
    std::vector<std::pair<bool, std::size_t>> where;  // (in the algo book, index there)
    where.reserve(order_ids.size());
    for (const std::string& id : order_ids) {
        std::vector<std::string>& book = stop_ids.contains(id) ? algo_ids : plain_ids;
        where.emplace_back(&book == &algo_ids, book.size());
        book.push_back(id);
    }
    std::vector<BookOutcome> plain, algo;
    cancel_ids(*this, okx::kCancelBatch, "ordId", okx::kCancelBatchMax, inst, plain_ids, plain);
    std::vector<std::optional<std::size_t>> retried(plain.size());
    for (std::size_t j = 0; j < plain.size(); ++j) {
        if (!plain[j].not_found) continue;
        retried[j] = algo_ids.size();
        algo_ids.push_back(plain[j].id);
    }
    cancel_ids(*this, okx::kCancelAlgos, "algoId", okx::kCancelAlgosMax, inst, algo_ids, algo);

    std::vector<kit::CancelOutcome> out;
    out.reserve(order_ids.size());
    for (const auto& [known_algo, index] : where) {
        bool from_algo = known_algo;
        const BookOutcome* o = known_algo ? &algo[index] : &plain[index];
        if (!known_algo && retried[index]) {
            // Not in the plain book: the algo book's answer, unless it does
            // not know the id either (then the plain book's, as a single
            // cancel gives it).
            const BookOutcome& other = algo[*retried[index]];
            if (!other.not_found) {
                o = &other;
                from_algo = true;
            }
        }
        if (o->cancelled) {
            if (from_algo) stop_ids.remember(o->id);
            out.emplace_back();
        } else if (o->failure) {
            out.emplace_back(*o->failure);
        } else if (!o->answered) {
            out.emplace_back(kit::no_cancel_outcome());
        } else {
            out.emplace_back(kit::not_cancelled(o->code, o->message));
        }
    }
    return out;
}

Result<std::vector<Order>> OkxClient::submit_oco(const OcoRequest& request) {
    OcoRequest r = request;
    // A bracket is found again by its own id, like every order placed here.
    if (!r.list_client_order_id && client_id_form() != nullptr) {
        OLV_TRY(r.list_client_order_id, next_client_id());
    }
    json o = json::object();
    if (r.list_client_order_id) o["algoClOrdId"] = *r.list_client_order_id;
    o["instId"] = inst_id(r.symbol);
    o["ordType"] = okx::kBracketKind;
    // The bracket closes a position: it touches the side opposite its own.
    if (hedge()) o["posSide"] = r.side == Side::Buy ? "short" : "long";
    o["side"] = okx::kSides.text(r.side);
    o["slOrdPx"] = r.stop_limit_price ? kit::decimal_text(*r.stop_limit_price) : std::string("-1");
    o["slTriggerPx"] = kit::decimal_text(r.stop_price);
    o["sz"] = kit::decimal_text(r.quantity);
    o["tdMode"] = td_mode;
    // A spot market stop leg, like a single stop, counts "sz" in the base asset.
    if (market_kind == MarketKind::Spot && !r.stop_limit_price) o["tgtCcy"] = "base_ccy";
    o["tpOrdPx"] = kit::decimal_text(r.price);
    o["tpTriggerPx"] = kit::decimal_text(r.price);
    OLV_TRY(json data, order_request(okx::kAlgoOrder, o));
    OLV_TRY(std::vector<okx::AlgoResult> results, okx::read_algo_results(data));
    if (results.empty()) return ExchangeError::venue("empty", "empty algo response");
    const okx::AlgoResult& first = results.front();
    if (first.sCode != "0") return okx::order_error(first.sCode, first.sMsg);
    stop_ids.remember(first.algoId);
    OrderRequest placed;
    placed.market = r.symbol;
    placed.side = r.side;
    placed.type = OrderType::StopLimit;
    placed.quantity = r.quantity;
    placed.price = r.price;
    placed.stop_price = r.stop_price;
    return std::vector<Order>{kit::accepted_order(placed, first.algoId, r.list_client_order_id)};
}

}  // namespace olvane
