// What every venue client does the same way, checked over every venue that
// registered itself (support/conformance.hpp).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/registry.hpp"
#include "support/conformance.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

struct Fixture {
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
    std::shared_ptr<WsHub> ws = std::make_shared<WsHub>();
    std::unique_ptr<LiveClient> client;

    Fixture(const VenueUnderTest& venue, MarketKind kind, bool testnet, bool with_credentials) {
        ClientConfig config;
        config.market_kind = kind;
        config.testnet = testnet;
        client = venue.make(config, with_credentials ? std::optional<Credentials>(venue.credentials) : std::nullopt,
                            http, ws);
    }
    bool nothing_sent() const { return http->requests.empty() && ws->urls.empty(); }
};

// One call of every trait operation that may reach the venue, with ordinary
// arguments; each gives its error, or none on success.
struct Operation {
    const char* name;
    std::function<std::optional<ExchangeError>(LiveClient&)> run;
};

template <class R>
std::optional<ExchangeError> error_of(const R& r) {
    if (r) return std::nullopt;
    return r.error();
}

std::vector<Operation> operations() {
    const Symbol m = btc_usdt();
    // A whole quantity: venues that count futures in contracts refuse a fraction first.
    const OrderRequest order = limit(Side::Buy, "1", "30000");
    const OcoRequest bracket = oco(Side::Sell, "1", "31000", "29000");
    return {
        {"ticker", [=](LiveClient& c) { return error_of(c.ticker(m)); }},
        {"klines", [=](LiveClient& c) { return error_of(c.klines(m, "1m", 10)); }},
        {"order_book", [=](LiveClient& c) { return error_of(c.order_book(m, 5)); }},
        {"subscribe_trades", [=](LiveClient& c) { return error_of(c.subscribe_trades(m)); }},
        {"subscribe_book", [=](LiveClient& c) { return error_of(c.subscribe_book(m)); }},
        {"subscribe_ticker", [=](LiveClient& c) { return error_of(c.subscribe_ticker(m)); }},
        {"place_order", [=](LiveClient& c) { return error_of(c.place_order(order)); }},
        {"cancel_order", [=](LiveClient& c) { return error_of(c.cancel_order(m, "12345")); }},
        {"query_order", [=](LiveClient& c) { return error_of(c.query_order(m, "12345")); }},
        {"open_orders", [=](LiveClient& c) { return error_of(c.open_orders(m)); }},
        {"balances", [=](LiveClient& c) { return error_of(c.balances()); }},
        {"subscribe_user_data", [=](LiveClient& c) { return error_of(c.subscribe_user_data()); }},
        {"positions", [=](LiveClient& c) { return error_of(c.positions(m)); }},
        {"set_leverage", [=](LiveClient& c) { return error_of(c.set_leverage(m, 5)); }},
        {"set_margin_mode", [=](LiveClient& c) { return error_of(c.set_margin_mode(m, MarginMode::Isolated)); }},
        {"close_position", [=](LiveClient& c) { return error_of(c.close_position(m)); }},
        {"place_order_ws", [=](LiveClient& c) { return error_of(c.place_order_ws(order)); }},
        {"cancel_order_ws", [=](LiveClient& c) { return error_of(c.cancel_order_ws(m, "12345")); }},
        {"amend_order", [=](LiveClient& c) { return error_of(c.amend_order(m, "12345", dec("30100"), std::nullopt)); }},
        {"place_batch",
         [=](LiveClient& c) -> std::optional<ExchangeError> {
             // A batch sent leg by leg reports each leg's refusal in its place.
             auto legs = c.place_batch({order, order});
             if (!legs) return legs.error();
             for (const BatchLeg& leg : legs.value())
                 if (!leg) return leg.error();
             return std::nullopt;
         }},
        {"cancel_batch", [=](LiveClient& c) { return error_of(c.cancel_batch(m, {"1", "2"})); }},
        {"place_oco", [=](LiveClient& c) { return error_of(c.place_oco(bracket)); }},
    };
}

// Operations that always sign; a client without credentials refuses them
// unless its venue does not offer them at all.
bool is_signed(std::string_view op) {
    return op != "ticker" && op != "klines" && op != "order_book" && op != "subscribe_trades" &&
           op != "subscribe_book" && op != "subscribe_ticker";
}

TEST(Conformance, EveryBuiltVenueIsRegistered) {
    for (const kit::RegisteredVenue& v : kit::venues()) {
        if (v.make == nullptr) continue;
        bool found = false;
        for (const VenueUnderTest& t : venues_under_test()) found = found || t.capabilities == v.capabilities;
        EXPECT_TRUE(found) << v.capabilities->name << " has no conformance entry";
    }
}

TEST(Conformance, UnroutedMarketsAreRefusedBeforeAnythingIsSent) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind :
             {MarketKind::Spot, MarketKind::UsdMFutures, MarketKind::CoinMFutures, MarketKind::Margin}) {
            if (venue.capabilities->routed.contains(kind)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)));
            Fixture f(venue, kind, false, true);
            const std::optional<ExchangeError> ticker = error_of(f.client->ticker(btc_usdt()));
            ASSERT_TRUE(ticker);
            EXPECT_EQ(*ticker, kit::ensure_market_routed(venue.capabilities->display, kind, venue.capabilities->routed)
                                   .error());
            for (const Operation& op : operations()) {
                SCOPED_TRACE(op.name);
                const std::optional<ExchangeError> e = op.run(*f.client);
                ASSERT_TRUE(e);
                EXPECT_TRUE(e->is_unsupported()) << e->to_string();
            }
            EXPECT_TRUE(f.nothing_sent());
            EXPECT_TRUE(f.client->poll_events().empty());
        }
    }
}

TEST(Conformance, SignedOperationsWithoutCredentialsSendNothing) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)));
            for (const Operation& op : operations()) {
                if (!is_signed(op.name)) continue;
                SCOPED_TRACE(op.name);
                Fixture f(venue, kind, false, false);
                const std::optional<ExchangeError> e = op.run(*f.client);
                // A venue whose leverage travels with each order only stores it.
                if (!e && std::string_view(op.name) == "set_leverage") {
                    EXPECT_TRUE(f.nothing_sent());
                    continue;
                }
                ASSERT_TRUE(e);
                const std::string_view name = op.name;
                if (name == "place_order" && e->kind() == Kind::InvalidOrder) {
                    // The sample order is not one every market takes (KuCoin
                    // futures trades whole contracts); refused before sending all the same.
                } else if (name == "place_order" || name == "balances" || name == "open_orders") {
                    EXPECT_EQ(e->kind(), Kind::InvalidCredentials) << e->to_string();
                } else {
                    EXPECT_TRUE(e->kind() == Kind::InvalidCredentials || e->is_unsupported()) << e->to_string();
                }
                EXPECT_TRUE(f.http->requests.empty());
            }
        }
    }
}

// Every text that must not be shown: the credentials, and every value a
// request carried under a name that signs or authenticates.
std::vector<SensitiveText> secrets_of(const VenueUnderTest& venue, const std::vector<HttpRequest>& requests,
                                      const std::vector<std::shared_ptr<WsLine>>& lines) {
    std::vector<SensitiveText> out = credential_texts(venue.credentials);
    for (const HttpRequest& r : requests) add_request_secrets(out, r);
    for (const auto& line : lines) {
        // A session's login text carries its signature.
        for (const std::string& sent : line->sent) add_param_secrets(out, sent, "session text");
    }
    return out;
}

TEST(Conformance, NoSecretInAnyErrorText) {
    struct Reply {
        const char* what;
        std::function<void(HttpScript&)> script;
    };
    const Reply replies[] = {
        {"refusal", [](HttpScript& h) { h.reply(400, R"({"code":-1,"msg":"refused","label":"X","error":"X"})"); }},
        {"auth", [](HttpScript& h) { h.reply(401, R"({"code":"50113","msg":"bad key"})"); }},
        {"html", [](HttpScript& h) { h.reply(503, "<html>down</html>"); }},
        {"garbage", [](HttpScript& h) { h.ok("not json"); }},
        {"empty", [](HttpScript& h) { h.ok("{}"); }},
        {"limited", [](HttpScript& h) { h.reply(429, "", {{"retry-after", "1"}}); }},
        {"network", [](HttpScript& h) { h.fail(ExchangeError::network("connection reset")); }},
    };
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind)) continue;
            for (const Reply& reply : replies) {
                SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)) + " " +
                             reply.what);
                Fixture f(venue, kind, false, true);
                f.ws->on_connect = [](WsLine& line) { line.text("not json").drop(); };
                std::vector<std::string> errors;
                for (const Operation& op : operations()) {
                    for (int i = 0; i < 4; ++i) reply.script(*f.http);
                    if (const std::optional<ExchangeError> e = op.run(*f.client)) errors.push_back(e->to_string());
                    f.http->replies.clear();
                }
                for (const SensitiveText& secret : secrets_of(venue, f.http->requests, f.ws->lines)) {
                    for (const std::string& text : errors)
                        EXPECT_EQ(text.find(secret.text), std::string::npos) << secret.what << " in " << text;
                }
            }
        }
    }
}

TEST(Conformance, EachMarketAndEnvironmentReachesItsOwnHosts) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const kit::HostRow& row : venue.hosts) {
            if (!venue.capabilities->routed.contains(row.market)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(row.market)) +
                         (row.testnet ? " test" : " main"));
            Fixture f(venue, row.market, row.testnet, true);
            (void)f.client->ticker(btc_usdt());
            ASSERT_FALSE(f.http->requests.empty());
            for (const HttpRequest& r : f.http->requests) EXPECT_EQ(r.url.rfind(std::string(row.rest) + "/", 0), 0u) << r.url;
            if (row.stream.empty()) continue;
            (void)f.client->subscribe_trades(btc_usdt());
            ASSERT_FALSE(f.ws->urls.empty());
            EXPECT_EQ(f.ws->urls.front().rfind(std::string(row.stream), 0), 0u) << f.ws->urls.front();
        }
    }
}

TEST(Conformance, StreamScannersAgreeWithTheirDocumentReaders) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        if (venue.frames.empty()) continue;
        SCOPED_TRACE(venue.capabilities->name);
        for (const std::string& frame : venue.frames) {
            // Each sample is one the scanner is meant for.
            EXPECT_TRUE(venue.scan(frame).has_value()) << frame;
        }
        const AgreementFigures figures = expect_readers_agree(venue.frames, venue.scan, venue.document);
        // The sweep means something only if many nearby frames are still taken.
        EXPECT_GT(figures.taken, figures.frames / 10) << figures.taken << " of " << figures.frames;
    }
}

}  // namespace
}  // namespace olvane::testing
