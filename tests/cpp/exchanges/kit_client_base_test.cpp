// The gate of the client base: what every order path checks before a venue's
// hook sees it, how batch legs come back, and the client order ids a client
// makes up where its venue's row gives a form.
#include <set>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing {
namespace {

using Alphabet = kit::ClientIdForm::Alphabet;

// The forms the venues need: "olex-N" in general, OKX letters and digits up
// to 32, Gate's text starting "t-", HTX swap ids positive integers.
constexpr kit::ClientIdForm kGeneral{.prefix = kit::kClientIdPrefix};
constexpr kit::ClientIdForm kLettersAndDigits{
    .prefix = kit::kClientIdPrefix, .dash = false, .alphabet = Alphabet::LettersAndDigits, .max_length = 32};
constexpr kit::ClientIdForm kGateText{.prefix = "t-olex", .max_length = 28};
constexpr kit::ClientIdForm kPositiveInteger{.dash = false, .alphabet = Alphabet::Digits, .max_length = 18};

TEST(KitClientIdForm, EachVenueFormAndWhatBreaksIt) {
    struct Case {
        kit::ClientIdForm form;
        std::uint64_t number;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {kGeneral, 1700000000000, "olex-1700000000000"},
        {kLettersAndDigits, 1700000000000, "olex1700000000000"},
        {kGateText, 1700000000000, "t-olex-1700000000000"},
        {kPositiveInteger, 1700000000000, "1700000000000"},
        // A dash where the venue takes letters and digits only, or a prefix
        // where it takes a number, would be refused by the venue.
        {{.prefix = "olex", .alphabet = Alphabet::LettersAndDigits}, 1, std::nullopt},
        {{.prefix = "olex", .dash = false, .alphabet = Alphabet::Digits}, 1, std::nullopt},
        {{.prefix = "ol ex"}, 1, std::nullopt},
        // Zero is no positive integer; the length limit counts the whole id.
        {kPositiveInteger, 0, std::nullopt},
        {kPositiveInteger, 999999999999999999, "999999999999999999"},
        {kPositiveInteger, 1000000000000000000, std::nullopt},
        {{.prefix = kit::kClientIdPrefix, .max_length = 18}, 1700000000000, "olex-1700000000000"},
        {{.prefix = kit::kClientIdPrefix, .max_length = 17}, 1700000000000, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.form.id(c.number), c.id) << c.number << " " << c.form.prefix;
}

constexpr kit::Capabilities kCaps{
    .name = "testvenue",
    .reports = "testvenue",
    .display = "Test",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = false,
    .serves_services = true,
    .ws_place = {kit::kSpotOnly, "Test has no futures WebSocket orders"},
    .ws_cancel = {kit::kSpotOnly, {}},
    .oco = {{}, "Test has no OCO order-list"},
    .amend = {kit::kSpotAndUsdM, {}},
    .client_ids = {.spot = kGeneral, .futures = kPositiveInteger},
};
constexpr kit::Capabilities kCapsWithoutIds = [] {
    kit::Capabilities c = kCaps;
    c.client_ids = {};
    return c;
}();
constexpr kit::HostRow kHosts[] = {{MarketKind::Spot, false, "https://test.invalid", {}, {}, {}}};

// A venue whose hooks record what reaches them. The batch hook answers each
// leg it is given with an order whose id is the leg's quantity, minus the
// last `drop` legs (a reply that does not cover them all).
class RecordingClient final : public kit::ClientBase {
public:
    RecordingClient(const kit::Capabilities& caps, MarketKind kind, std::optional<Credentials> keys = std::nullopt)
        : ClientBase(caps, kHosts, std::make_unique<ScriptedTransport>(std::make_shared<HttpScript>()), config(kind),
                     std::move(keys)) {}

    std::vector<OrderRequest> orders;
    std::vector<std::vector<OrderRequest>> batches;
    std::size_t drop = 0;
    int amends = 0;
    // The ids the cancel hook was given, and its refusal of some.
    std::vector<std::string> cancels;
    std::map<std::string, ExchangeError> refusals;

protected:
    Result<Order> submit_order(const OrderRequest& r) override { return record(r); }
    Result<Order> submit_order_ws(const OrderRequest& r) override { return record(r); }
    Result<std::vector<BatchLeg>> submit_batch(const std::vector<OrderRequest>& legs) override {
        batches.push_back(legs);
        std::vector<BatchLeg> out;
        for (std::size_t i = 0; i + drop < legs.size(); ++i) out.push_back(accepted(legs[i]));
        return out;
    }
    Result<Order> submit_amend(const Symbol&, const std::string&, const std::optional<Decimal>&,
                               const std::optional<Decimal>&) override {
        ++amends;
        return Order{};
    }
    Status submit_cancel(const Symbol&, const std::string& id) override {
        cancels.push_back(id);
        const auto refused = refusals.find(id);
        if (refused != refusals.end()) return refused->second;
        return {};
    }

private:
    static ClientConfig config(MarketKind kind) {
        ClientConfig c;
        c.market_kind = kind;
        return c;
    }
    static Order accepted(const OrderRequest& r) {
        Order o;
        o.id = kit::decimal_text(r.quantity);
        o.client_order_id = r.client_order_id;
        return o;
    }
    Result<Order> record(const OrderRequest& r) {
        orders.push_back(r);
        return accepted(r);
    }
};

TEST(KitClientBase, BatchLegsComeBackInTheCallersOrder) {
    RecordingClient client(kCapsWithoutIds, MarketKind::Spot);
    const std::vector<OrderRequest> legs{limit(Side::Buy, "0", "10"), limit(Side::Buy, "1", "10"),
                                         market(Side::Sell, "-2"), limit(Side::Buy, "3", "10"),
                                         limit(Side::Buy, "4", "10")};
    // The venue answers only the first two of the three legs it is sent.
    client.drop = 1;
    const auto out = client.place_batch(legs);
    ASSERT_TRUE(out) << out.error().to_string();
    ASSERT_EQ(client.batches.size(), 1u);
    ASSERT_EQ(client.batches[0].size(), 3u);
    EXPECT_EQ(client.batches[0][0], legs[1]);
    EXPECT_EQ(client.batches[0][2], legs[4]);
    ASSERT_EQ(out->size(), legs.size());
    EXPECT_EQ(out->at(0).error(), ExchangeError::invalid_order("quantity must be positive"));
    EXPECT_EQ(out->at(1)->id, "1");
    EXPECT_EQ(out->at(2).error(), ExchangeError::invalid_order("quantity must be positive"));
    EXPECT_EQ(out->at(3)->id, "3");
    EXPECT_EQ(out->at(4).error(),
              ExchangeError::venue("batch",
                                   "the reply carries no result for this order; look it up before placing it again"));

    // Only bad legs: the venue is not asked at all.
    const auto none = client.place_batch({legs[0], legs[2]});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), 2u);
    EXPECT_EQ(client.batches.size(), 1u);
    // An empty batch is still the venue's to answer.
    client.drop = 0;
    ASSERT_TRUE(client.place_batch({}));
    EXPECT_EQ(client.batches.size(), 2u);
}

TEST(KitClientBase, AnOfferingTheVenueLacksAnswersBeforeTheValues) {
    RecordingClient futures(kCapsWithoutIds, MarketKind::UsdMFutures);
    EXPECT_EQ(futures.place_order_ws(market(Side::Buy, "0")).error(),
              ExchangeError::unsupported("Test has no futures WebSocket orders"));
    OcoRequest oco;
    EXPECT_EQ(futures.place_oco(oco).error(), ExchangeError::unsupported("Test has no OCO order-list"));
    // Where the path exists the values are checked; the hook sees only good ones.
    RecordingClient spot(kCapsWithoutIds, MarketKind::Spot);
    EXPECT_EQ(spot.place_order_ws(market(Side::Buy, "0")).error(),
              ExchangeError::invalid_order("quantity must be positive"));
    EXPECT_EQ(spot.amend_order(btc_usdt(), "1", dec("-1"), std::nullopt).error(),
              ExchangeError::invalid_order("price must be positive"));
    EXPECT_TRUE(spot.orders.empty());
    EXPECT_EQ(spot.amends, 0);
    ASSERT_TRUE(spot.amend_order(btc_usdt(), "1", std::nullopt, dec("2")));
    EXPECT_EQ(spot.amends, 1);
}

TEST(KitClientBase, AnOrderWithoutAClientIdGetsOneOfTheVenuesForm) {
    RecordingClient spot(kCaps, MarketKind::Spot);
    ASSERT_TRUE(spot.client_id_form() != nullptr);
    const std::uint64_t first = spot.client_id_counter.next() + 1;
    const auto placed = spot.place_order(limit(Side::Buy, "1", "10"));
    ASSERT_TRUE(placed);
    EXPECT_EQ(spot.orders.back().client_order_id, "olex-" + std::to_string(first));
    EXPECT_EQ(placed->client_order_id, "olex-" + std::to_string(first));
    ASSERT_TRUE(spot.place_order_ws(limit(Side::Buy, "1", "10")));
    EXPECT_EQ(spot.orders.back().client_order_id, "olex-" + std::to_string(first + 1));
    // The caller's own id goes as given, and takes no number.
    OrderRequest named = limit(Side::Buy, "1", "10");
    named.client_order_id = "mine";
    ASSERT_TRUE(spot.place_order(named));
    EXPECT_EQ(spot.orders.back().client_order_id, "mine");
    // Each good batch leg without an id gets the next one; a refused leg takes none.
    const auto legs = spot.place_batch({limit(Side::Buy, "1", "10"), market(Side::Buy, "0"), named,
                                        limit(Side::Buy, "2", "10")});
    ASSERT_TRUE(legs);
    ASSERT_EQ(spot.batches.back().size(), 3u);
    EXPECT_EQ(spot.batches.back()[0].client_order_id, "olex-" + std::to_string(first + 2));
    EXPECT_EQ(spot.batches.back()[1].client_order_id, "mine");
    EXPECT_EQ(spot.batches.back()[2].client_order_id, "olex-" + std::to_string(first + 3));
    EXPECT_EQ(legs->at(3)->client_order_id, "olex-" + std::to_string(first + 3));

    // The futures form of the same venue is a bare number.
    RecordingClient futures(kCaps, MarketKind::UsdMFutures);
    ASSERT_TRUE(futures.place_order(limit(Side::Buy, "1", "10")));
    const std::string number = *futures.orders.back().client_order_id;
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;

    // Without a form nothing is filled in.
    RecordingClient plain(kCapsWithoutIds, MarketKind::Spot);
    EXPECT_EQ(plain.client_id_form(), nullptr);
    ASSERT_TRUE(plain.place_order(limit(Side::Buy, "1", "10")));
    EXPECT_FALSE(plain.orders.back().client_order_id);
}

TEST(KitClientBase, TwoClientsMadeTogetherNeverMakeUpTheSameId) {
    // Two clients on one account, made within the same millisecond, place
    // orders in turn: their made-up ids must differ, or the venue refuses the
    // second client's orders (or a query by client id finds the other's).
    RecordingClient first(kCaps, MarketKind::Spot);
    RecordingClient second(kCaps, MarketKind::Spot);
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(first.place_order(limit(Side::Buy, "1", "10")));
        ASSERT_TRUE(second.place_order(limit(Side::Buy, "1", "10")));
        EXPECT_TRUE(ids.insert(*first.orders.back().client_order_id).second);
        EXPECT_TRUE(ids.insert(*second.orders.back().client_order_id).second);
    }
}

TEST(KitClientBase, AFormWithoutStopsLeavesStopOrdersToTheVenue) {
    // A venue whose stop-order path takes no client order id (or names its
    // stop orders itself) gets them without one; its other orders get one.
    constexpr kit::Capabilities kNoStopIds = [] {
        kit::Capabilities c = kCaps;
        c.client_ids.spot = kit::ClientIdForm{.prefix = kit::kClientIdPrefix, .stops = false};
        return c;
    }();
    RecordingClient client(kNoStopIds, MarketKind::Spot);
    OrderRequest stop = limit(Side::Sell, "1", "10");
    stop.type = OrderType::StopLimit;
    stop.stop_price = Decimal::parse("11").value();
    ASSERT_TRUE(client.place_order(stop));
    EXPECT_FALSE(client.orders.back().client_order_id);
    ASSERT_TRUE(client.place_order(limit(Side::Sell, "1", "10")));
    EXPECT_TRUE(client.orders.back().client_order_id);
    // The default form covers stop orders too.
    RecordingClient general(kCaps, MarketKind::Spot);
    ASSERT_TRUE(general.place_order(stop));
    EXPECT_TRUE(general.orders.back().client_order_id);
}

TEST(KitClientBase, ABatchCancelWithoutABatchEndpointTriesEveryIdOneByOne) {
    RecordingClient client(kCapsWithoutIds, MarketKind::Spot);
    // A single cancel's "not found", read from the venue's code, shows no
    // code; the batch answer names it, as a batch endpoint's refusal does.
    constexpr kit::ErrorRule kRules[] = {{"-2011", kit::Outcome::NotFound}};
    const ExchangeError unknown = kit::venue_error(kRules, "-2011", "Unknown order sent.");
    EXPECT_EQ(unknown.to_string(), "not found: Unknown order sent.");
    client.refusals.emplace("2", unknown);
    client.refusals.emplace("4", ExchangeError::order_rejected("-2011", "too late"));
    client.refusals.emplace("5", ExchangeError::not_found("no such order"));
    const Status got = client.cancel_batch(btc_usdt(), {"1", "2", "3", "4", "5"});
    // A refusal stops nothing: every id reaches the venue.
    EXPECT_EQ(client.cancels, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(got.error(), ExchangeError::order_rejected(
                               "batch", R"(3 of 5 orders not cancelled ("2", "4", "5"): order "2" (code "-2011"): )"
                                        R"("Unknown order sent."; order "4" (code "-2011"): "too late"; )"
                                        R"(order "5": not found: no such order)"));
    client.cancels.clear();
    EXPECT_TRUE(client.cancel_batch(btc_usdt(), {"1", "3"}));
    EXPECT_EQ(client.cancels.size(), 2u);

    // No ids: nothing to cancel and nothing tried, once the refusals any
    // call gives before sending have passed.
    client.cancels.clear();
    EXPECT_EQ(client.cancel_batch(btc_usdt(), {}).error(),
              ExchangeError::invalid_credentials("signed endpoint requires credentials"));
    RecordingClient keyed(kCapsWithoutIds, MarketKind::Spot,
                          Credentials{SecretString("k"), SecretString("s"), std::nullopt, std::nullopt});
    EXPECT_TRUE(keyed.cancel_batch(btc_usdt(), {}));
    RecordingClient unrouted(kCapsWithoutIds, MarketKind::Margin,
                             Credentials{SecretString("k"), SecretString("s"), std::nullopt, std::nullopt});
    EXPECT_TRUE(unrouted.cancel_batch(btc_usdt(), {}).error().is_unsupported());
    EXPECT_TRUE(keyed.cancels.empty() && unrouted.cancels.empty());
    // One id that names no order refuses the whole batch before any is tried.
    client.cancels.clear();
    EXPECT_EQ(client.cancel_batch(btc_usdt(), {"1", ".."}).error(), ExchangeError::invalid_order(kit::kOrderIdRefusal));
    EXPECT_TRUE(client.cancels.empty());

    // A venue that serves none of the service classes has no batch cancel.
    constexpr kit::Capabilities kExchangeOnly = kit::spot_exchange_only("plain", "Plain", {});
    RecordingClient plain(kExchangeOnly, MarketKind::Spot);
    EXPECT_TRUE(plain.cancel_batch(btc_usdt(), {"1"}).error().is_unsupported());
    EXPECT_TRUE(plain.cancel_batch(btc_usdt(), {}).error().is_unsupported());
    EXPECT_TRUE(plain.cancels.empty());
}

TEST(KitBatchCancel, OneAnswerFromTheOutcomeOfEachId) {
    const ExchangeError limited = ExchangeError::rate_limited(std::chrono::seconds(2));
    const ExchangeError unknown = ExchangeError::not_found("no such order");
    const ExchangeError refused = kit::not_cancelled("51400", "filled");
    struct Case {
        const char* what;
        std::vector<kit::CancelOutcome> outcomes;
        std::optional<ExchangeError> answer;
    };
    const std::vector<std::string> ids{"a", "b"};
    const Case cases[] = {
        {"every id cancelled", {{}, {}}, std::nullopt},
        // The call itself failed the same way for every id: as a single call reports it.
        {"every request rate limited", {limited, limited}, limited},
        {"every request failed, differently",
         {ExchangeError::network("reset"), ExchangeError::timeout()},
         ExchangeError::order_rejected("batch", R"(2 of 2 orders not cancelled ("a", "b"): order "a": network )"
                                                R"(error: reset; order "b": request timed out)")},
        {"one cancelled, one rate limited", {{}, limited},
         ExchangeError::order_rejected("batch", R"(1 of 2 orders not cancelled ("b"): order "b": rate limited )"
                                                R"((retry after 2.0s))")},
        // The venue's word on each order is no failure of the call, however alike.
        {"both unknown to the venue", {unknown, unknown},
         ExchangeError::order_rejected("batch", R"(2 of 2 orders not cancelled ("a", "b"): order "a": not found: )"
                                                R"(no such order; order "b": not found: no such order)")},
        {"a refusal in the venue's code", {refused, {}},
         ExchangeError::order_rejected("batch",
                                       R"(1 of 2 orders not cancelled ("a"): order "a" (code "51400"): "filled")")},
        // An id the hook gave no outcome for may still work.
        {"an outcome missing", {{}},
         ExchangeError::order_rejected("batch", R"(1 of 2 orders not cancelled ("b"): order "b" (code "missing"): )"
                                                R"("the reply says nothing of this order; it may still be working")")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Status got = kit::batch_cancel_outcome(ids, c.outcomes);
        if (!c.answer) {
            EXPECT_TRUE(got) << got.error().to_string();
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), *c.answer) << got.error().to_string();
        }
    }
    // A long answer is an excerpt that starts with the count and the ids.
    std::vector<std::string> many;
    for (int i = 0; i < 100; ++i) many.push_back("order-" + std::to_string(i));
    const Status long_answer = kit::batch_cancel_outcome(many, std::vector<kit::CancelOutcome>(100, refused));
    EXPECT_LE(long_answer.error().message().size(), kExcerptChars);
    EXPECT_EQ(long_answer.error().message().rfind(R"(100 of 100 orders not cancelled ("order-0", "order-1", )", 0),
              0u);
}

TEST(KitBatchCancel, ARequestThatFailsLeavesTheLaterOnesTried) {
    const std::vector<std::string> ids{"1", "2", "3", "4", "5"};
    std::vector<std::vector<std::string>> runs;
    const std::vector<kit::CancelOutcome> out =
        kit::cancel_in_runs(ids, 2, [&](std::span<const std::string> run) -> Result<std::vector<kit::CancelOutcome>> {
            runs.emplace_back(run.begin(), run.end());
            if (runs.size() == 1) return ExchangeError::timeout();
            // The second answers one id of its two; the third answers all.
            return std::vector<kit::CancelOutcome>(runs.size() == 2 ? 1 : run.size());
        });
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"1", "2"}, {"3", "4"}, {"5"}}));
    ASSERT_EQ(out.size(), ids.size());
    EXPECT_EQ(out[0].error(), ExchangeError::timeout());
    EXPECT_EQ(out[1].error(), ExchangeError::timeout());
    EXPECT_TRUE(out[2]);
    EXPECT_EQ(out[3].error(), kit::no_cancel_outcome());
    EXPECT_TRUE(out[4]);
    const auto never = [](std::span<const std::string>) -> Result<std::vector<kit::CancelOutcome>> {
        ADD_FAILURE() << "nothing to send";
        return std::vector<kit::CancelOutcome>{};
    };
    EXPECT_TRUE(kit::cancel_in_runs({}, 2, never).empty());
}

// A venue that reads "not found" in a reply as its own refusal kind.
class ReadingClient final : public kit::ClientBase {
public:
    ReadingClient(std::shared_ptr<HttpScript> http, Credentials credentials)
        : ClientBase(kCapsWithoutIds, kHosts, std::make_unique<ScriptedTransport>(std::move(http)), ClientConfig{},
                     std::move(credentials)) {}

protected:
    Result<kit::Document> check_reply(const HttpResponse& response) const override {
        if (response.body.find("not found") != std::string::npos) return ExchangeError::not_found(response.body);
        return ClientBase::check_reply(response);
    }
};

TEST(KitClientBase, TheReplyAsSentDecidesTheKindAndOnlyTheShownTextIsWithheld) {
    // A short key that the venue's own words happen to hold: withholding it
    // must not turn the venue's "not found" (which sends a cancel on to the
    // stop book) into another error.
    auto http = std::make_shared<HttpScript>();
    ReadingClient client(http, Credentials{SecretString("found"), SecretString("0123456789abcdef"), std::nullopt,
                                           std::nullopt});
    http->reply(400, R"({"msg":"order not found"})");
    const Result<kit::Document> got = client.call({HttpMethod::Get, "/order", {}, {}, kit::Auth::Signed});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ExchangeError::not_found(R"({"msg":"order not [withheld]"})"));
}

// A venue whose every request is written and then its connection lost.
class LostReplyClient final : public kit::ClientBase {
public:
    explicit LostReplyClient(const kit::Capabilities& caps)
        : ClientBase(caps, kHosts, std::make_unique<ScriptedTransport>(std::make_shared<HttpScript>()), ClientConfig{},
                     std::nullopt) {}

    // The legs after the first `answered` of a batch lose their request.
    std::size_t answered = 0;

    static ExchangeError lost() {
        return ExchangeError::network("connection closed before the reply").with_unknown_outcome();
    }

protected:
    Result<Order> submit_order(const OrderRequest&) override { return lost(); }
    Result<Order> submit_order_ws(const OrderRequest&) override { return ExchangeError::timeout().with_unknown_outcome(); }
    Result<std::vector<BatchLeg>> submit_batch(const std::vector<OrderRequest>& legs) override {
        if (answered == 0) return lost();
        std::vector<BatchLeg> out;
        for (std::size_t i = 0; i < legs.size(); ++i) out.push_back(i < answered ? BatchLeg(Order{}) : BatchLeg(lost()));
        return out;
    }
    Result<Order> submit_amend(const Symbol&, const std::string&, const std::optional<Decimal>&,
                               const std::optional<Decimal>&) override {
        return lost();
    }
    Result<std::vector<Order>> submit_oco(const OcoRequest&) override { return lost(); }
    Status submit_cancel(const Symbol&, const std::string& id) override {
        if (id == "refused") return ExchangeError::network("Couldn't connect to server");
        return lost();
    }
    Status submit_cancel_ws(const Symbol&, const std::string&) override { return lost(); }

public:
    // A venue that sends its own closing order, named "close-1".
    Result<Order> close_position(const Symbol&) override {
        OrderRequest close = market(Side::Sell, "1");
        close.client_order_id = "close-1";
        return close_told(lost(), close);
    }
};

TEST(KitClientBase, ALostReplyNamesWhatMayHaveTakenEffectAndHowToFindIt) {
    constexpr kit::Capabilities kOffering = [] {
        kit::Capabilities c = kCaps;
        c.oco = {kit::kSpotAndUsdM, {}};
        return c;
    }();
    LostReplyClient client(kOffering);
    LostReplyClient anonymous(kCapsWithoutIds);
    const std::string lost = "network error: connection closed before the reply; ";
    OrderRequest named = limit(Side::Buy, "1", "10");
    named.client_order_id = "mine-1";
    const OcoRequest bracket = oco(Side::Sell, "1", "31000", "29000");
    OrderRequest named_too = limit(Side::Buy, "2", "10");
    named_too.client_order_id = "mine-2";
    const auto text = [](const auto& outcome) { return outcome ? std::string("ok") : outcome.error().to_string(); };
    struct Case {
        std::string what;
        std::string got;
        std::string want;
    };
    const Case cases[] = {
        {"order with the caller's id", text(client.place_order(named)),
         lost + R"(the order may have been placed: look it up by client order id "mine-1" before placing it again)"},
        {"order without an id where the venue has no form", text(anonymous.place_order(limit(Side::Buy, "1", "10"))),
         lost + "the order may have been placed: look for it in open_orders before placing it again"},
        {"order over the session", text(client.place_order_ws(named)),
         R"(request timed out; the order may have been placed: look it up by client order id "mine-1" before placing it again)"},
        {"cancel", text(client.cancel_order(btc_usdt(), "7")),
         lost + "the order may have been cancelled: look it up by query_order before cancelling it again"},
        {"cancel over the session", text(client.cancel_order_ws(btc_usdt(), "7")),
         lost + "the order may have been cancelled: look it up by query_order before cancelling it again"},
        {"amend", text(client.amend_order(btc_usdt(), "7", dec("11"), std::nullopt)),
         lost + "the order may have been amended: look it up by query_order before amending it again"},
        {"batch cancel", text(client.cancel_batch(btc_usdt(), {"7", "8"})),
         lost + "the orders may have been cancelled: look them up by query_order before cancelling them again"},
        {"batch cancel, one refused before sending", text(client.cancel_batch(btc_usdt(), {"7", "refused"})),
         "order rejected by exchange (code batch): 2 of 2 orders not cancelled (\"7\", \"refused\"): order \"7\": " +
             lost + "the order may have been cancelled: look it up by query_order before cancelling it again; "
             "order \"refused\": network error: Couldn't connect to server"},
        {"close", text(client.close_position(btc_usdt())),
         lost + R"(the position may have been closed: look it up by positions (the closing order by client order id "close-1") before closing it again)"},
        {"batch", text(client.place_batch({named, named_too})),
         lost + R"(the orders may have been placed: look them up by client order ids "mine-1", "mine-2" before placing them again)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // An OCO list without an id is named at the gate, and found by that name.
    const std::string list = text(client.place_oco(bracket));
    const std::string list_lead = lost + "the order list may have been placed: look it up by its list client order id \"olex-";
    EXPECT_EQ(list.rfind(list_lead, 0), 0u) << list;
    EXPECT_TRUE(list.ends_with("\" before placing it again")) << list;

    // A batch sent in several requests: the leg whose request was lost names itself.
    client.answered = 1;
    const auto legs = client.place_batch({limit(Side::Buy, "1", "10"), named});
    ASSERT_TRUE(legs);
    ASSERT_EQ(legs->size(), 2u);
    EXPECT_TRUE(legs->at(0));
    EXPECT_EQ(text(legs->at(1)),
              lost + R"(the order may have been placed: look it up by client order id "mine-1" before placing it again)");

    // A failure before anything was sent says nothing of the kind.
    EXPECT_EQ(text(client.cancel_order(btc_usdt(), "refused")), "network error: Couldn't connect to server");
}

TEST(KitClientBase, AnEmptyKeyIsNoCredential) {
    auto http = std::make_shared<HttpScript>();
    ReadingClient client(http, Credentials{SecretString(""), SecretString("secret"), std::nullopt, std::nullopt});
    EXPECT_FALSE(client.credentials);
    EXPECT_EQ(client.call({HttpMethod::Get, "/order", {}, {}, kit::Auth::Signed}).error(),
              ExchangeError::invalid_credentials("signed endpoint requires credentials"));
    EXPECT_TRUE(http->requests.empty());
}

}  // namespace
}  // namespace olvane::testing
