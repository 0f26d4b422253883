// Batch placement and batch cancel, alike on both APIs but for the form of
// each order.
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

bool refused(const json& element) {
    const json* succeeded = kit::member(element, "succeeded");
    return succeeded != nullptr && succeeded->is_boolean() && !succeeded->get<bool>();
}

// POSTs a batch; the venue answers it with one element per order.
Result<kit::Document> post_batch(const GateClient& client, std::string_view path, const json& items) {
    OLV_TRY(std::string text, gate::dump_json(items));
    OLV_TRY(kit::Document reply, client.signed_call(HttpMethod::Post, std::string(path), {}, std::move(text)));
    if (!reply.root().is_array()) return kit::invalid_type(reply.root(), "a sequence");
    return reply;
}

// The element of each leg. The venue answers in the legs' order, each
// element echoing its leg's "text": a leg takes the element with its text,
// else the element in its place when that one carries no text; a leg left
// without one is unanswered. Elements no leg takes are listed after the legs.
struct Pairing {
    std::vector<std::optional<std::size_t>> element_of;  // by leg
    std::vector<std::size_t> unclaimed;                  // elements, in reply order
};

Pairing pair_elements(const std::vector<std::string>& texts, const json& elements) {
    Pairing out;
    out.element_of.resize(texts.size());
    std::vector<bool> claimed(elements.size(), false);
    const auto text_of = [&elements](std::size_t e) { return kit::str_or_empty(elements[e], "text"); };
    for (std::size_t leg = 0; leg < texts.size(); ++leg) {
        for (std::size_t e = 0; e < elements.size() && !texts[leg].empty(); ++e) {
            if (!claimed[e] && text_of(e) == texts[leg]) {
                claimed[e] = true;
                out.element_of[leg] = e;
                break;
            }
        }
    }
    for (std::size_t leg = 0; leg < texts.size(); ++leg) {
        if (out.element_of[leg] || leg >= elements.size() || claimed[leg] || !text_of(leg).empty()) continue;
        claimed[leg] = true;
        out.element_of[leg] = leg;
    }
    for (std::size_t e = 0; e < elements.size(); ++e)
        if (!claimed[e]) out.unclaimed.push_back(e);
    return out;
}

}  // namespace

BatchLeg GateClient::batch_element(const json& element, const Symbol& market, const kit::ReadContext& ctx) const {
    if (refused(element))
        return ExchangeError::order_rejected("batch", gate::refusal_text(element, "order rejected in batch"));
    return read_order(element, market, ctx);
}

Result<std::vector<BatchLeg>> GateClient::submit_batch(const std::vector<OrderRequest>& requests) {
    // Every refusal of the plain legs before anything is sent: those go out
    // whole or not at all. A stop leg goes to the price-triggered orders,
    // which the batch endpoint does not take, and answers for itself.
    json legs = json::array();
    std::vector<std::size_t> plain;  // the caller's index of each plain leg
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const OrderRequest& r = requests[i];
        if (is_stop(r.type)) continue;
        OLV_TRY(json leg, order_body(r));
        texts.emplace_back(kit::str_or_empty(leg, "text"));
        legs.push_back(std::move(leg));
        plain.push_back(i);
    }

    std::vector<std::optional<BatchLeg>> out(requests.size());
    std::vector<BatchLeg> extra;
    if (!plain.empty() || requests.empty()) {
        OLV_TRY(kit::Document reply, post_batch(*this, gate::kBatchOrders.of(market_kind), legs));
        const json& elements = reply.root();
        const kit::ReadContext ctx{&reply};
        const Pairing pairing = pair_elements(texts, elements);
        for (std::size_t k = 0; k < plain.size(); ++k) {
            const OrderRequest& r = requests[plain[k]];
            out[plain[k]] = pairing.element_of[k] ? batch_element(elements[*pairing.element_of[k]], r.market, ctx)
                                                  : BatchLeg(kit::unanswered_leg());
        }
        for (const std::size_t e : pairing.unclaimed) {
            const json& element = elements[e];
            const std::string_view pair = kit::str_or_empty(element, gate::kMarketKey.of(market_kind));
            extra.push_back(batch_element(element, gate::symbol_from_pair(pair), ctx));
        }
    }
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (is_stop(requests[i].type)) out[i] = place_price_order(requests[i]);

    std::vector<BatchLeg> legs_out;
    legs_out.reserve(requests.size() + extra.size());
    for (std::optional<BatchLeg>& leg : out) legs_out.push_back(std::move(*leg));
    for (BatchLeg& leg : extra) legs_out.push_back(std::move(leg));
    return legs_out;
}

namespace {

// The venue's code of a batch-cancel element: its label, or on futures,
// which write none, its message where that is one of the labels the error
// table knows.
std::string_view refusal_code(const json& element) {
    const std::string_view label = kit::str_or_empty(element, "label");
    if (!label.empty()) return label;
    const std::string_view message = kit::str_or_empty(element, "message");
    const bool known = !message.empty() && gate::label_error(message, {}).kind() != ExchangeError::Kind::Venue;
    return known ? message : std::string_view();
}

// Whether a batch-cancel element says the venue does not know the order.
bool says_not_found(const json& element) {
    const std::string_view code = refusal_code(element);
    return !code.empty() && gate::label_error(code, {}).kind() == ExchangeError::Kind::NotFound;
}

}  // namespace

Result<std::vector<kit::CancelOutcome>> GateClient::submit_cancel_batch(const Symbol& market,
                                                                       const std::vector<std::string>& order_ids) {
    std::vector<kit::CancelOutcome> out(order_ids.size());
    // Orders to look for among the price-triggered ones: those known to be
    // there, and those the plain book does not know.
    std::vector<std::size_t> stop_book;
    json items = json::array();
    std::vector<std::size_t> plain;
    for (std::size_t i = 0; i < order_ids.size(); ++i) {
        const std::string& id = order_ids[i];
        if (stop_ids.contains(id)) {
            stop_book.push_back(i);
            continue;
        }
        plain.push_back(i);
        items.push_back(cancel_item(market, id));
    }
    if (!plain.empty()) {
        Result<kit::Document> reply = post_batch(*this, gate::kCancelBatch.of(market_kind), items);
        if (!reply) {
            for (const std::size_t i : plain) out[i] = reply.error();
        } else {
            // A 2xx reply still reports each order on its own: an order the
            // venue did not cancel is still working, which the caller must learn.
            const json& elements = reply.value().root();
            for (const std::size_t i : plain) {
                const json* outcome = nullptr;
                for (const json& element : elements) {
                    const std::optional<std::string> element_id = gate::id_text(element, "id");
                    if (element_id && *element_id == order_ids[i]) {
                        outcome = &element;
                        break;
                    }
                }
                if (outcome == nullptr) {
                    out[i] = kit::no_cancel_outcome();
                    continue;
                }
                const json* succeeded = kit::member(*outcome, "succeeded");
                if (succeeded != nullptr && succeeded->is_boolean() && succeeded->get<bool>()) continue;
                out[i] = kit::not_cancelled(std::string(refusal_code(*outcome)),
                                            gate::refusal_text(*outcome, "no reason given"));
                if (says_not_found(*outcome)) stop_book.push_back(i);
            }
        }
    }
    for (const std::size_t i : stop_book) {
        Status cancelled = cancel_price_order(order_ids[i]);
        // Not found in either book: the plain book's answer stands.
        if (cancelled || out[i] || cancelled.error().kind() != ExchangeError::Kind::NotFound)
            out[i] = std::move(cancelled);
    }
    return out;
}

}  // namespace olvane
