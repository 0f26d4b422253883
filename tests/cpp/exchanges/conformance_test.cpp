// What every venue client does the same way, checked over every venue that
// registered itself (support/conformance.hpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kit/withheld.hpp"
#include "core/exchanges/registry.hpp"
#include "core/text.hpp"
#include "core/throttle.hpp"
#include "core/utf8.hpp"
#include "net/http_client.hpp"
#include "support/conformance.hpp"
#include "support/loopback_server.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

// One client wired to scripted transports. The fixture keeps its own shared pointers to `http` and
// `ws`, so a test can set a responder after the client is built and read what was recorded after a
// call. Members are destroyed in reverse order, so the client goes before the fixture lets go of
// its transports.
struct Fixture {
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
    std::shared_ptr<WsHub> ws = std::make_shared<WsHub>();
    std::unique_ptr<LiveClient> client;

    // `true` picks the venue's own sample credentials and `false` picks none. An argument that is
    // already a `std::optional` goes to the other constructor, because an optional converts to
    // bool only explicitly; the empty-key test relies on that to pass altered credentials.
    Fixture(const VenueUnderTest& venue, MarketKind kind, bool testnet, bool with_credentials)
        : Fixture(venue, kind, testnet,
                  with_credentials ? std::optional<Credentials>(venue.credentials) : std::nullopt) {}
    Fixture(const VenueUnderTest& venue, MarketKind kind, bool testnet, std::optional<Credentials> credentials) {
        ClientConfig config;
        config.market_kind = kind;
        config.testnet = testnet;
        // The credentials are moved into the factory, while `http` and `ws` are passed as they
        // are, so that the fixture still holds both. Settings other than the market kind and the
        // testnet flag keep the defaults of `ClientConfig`.
        client = venue.make(config, std::move(credentials), http, ws);
    }
    // Looks at both transports over the fixture's whole life, not just at the last call. A test
    // that runs many operations on one client may therefore check once at the end; a test that
    // must know which operation sent something needs a fresh fixture for each one.
    bool nothing_sent() const { return http->requests.empty() && ws->urls.empty(); }
};

// One call of every trait operation that may reach the venue, with ordinary
// arguments; each gives its error, or none on success.
struct Operation {
    // More than a label: tests compare it with literal names and select session operations by the
    // suffix "_ws". Renaming an entry changes which tests run it and what they expect of it.
    const char* name;
    std::function<std::optional<ExchangeError>(LiveClient&)> run;
};

// Works on any result that converts to bool and offers `error()`, with or without a value. The
// error is copied out, so it outlives the temporary result that the lambdas in `operations()` pass
// in.
template <class R>
std::optional<ExchangeError> error_of(const R& r) {
    if (r) return std::nullopt;
    return r.error();
}

// A sell bracket of one BTC/USDT: take profit at `price`, stop at 29000.
OcoRequest sell_oco(std::string_view price) {
    OcoRequest oco;
    oco.symbol = btc_usdt();
    oco.side = Side::Sell;
    oco.quantity = dec("1");
    // The price is the one free value: 31000 stands above the 29000 stop and makes an ordinary
    // bracket, while the bad-values test passes 0 and so breaks this field alone.
    oco.price = dec(price);
    oco.stop_price = dec("29000");
    return oco;
}

// The list is built anew at each call, and the lambdas capture the symbol, order and bracket by
// value, so it may outlive this function's locals. Tests run it from top to bottom, often on one
// client, so a later entry can meet state left by an earlier one. An operation added here joins
// the tests that loop over the list.
std::vector<Operation> operations() {
    const Symbol m = btc_usdt();
    // A whole quantity: venues that count futures in contracts refuse a fraction first.
    const OrderRequest order = limit(Side::Buy, "1", "30000");
    const OcoRequest oco = sell_oco("31000");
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
             // Two levels of failure are folded into one answer: first the error of the batch as a
             // whole, then the first leg that was refused. A batch whose second leg alone fails
             // still counts as failed, and success means that no leg carries an error.
             if (!legs) return legs.error();
             for (const BatchLeg& leg : legs.value())
                 if (!leg) return leg.error();
             return std::nullopt;
         }},
        {"cancel_batch", [=](LiveClient& c) { return error_of(c.cancel_batch(m, {"1", "2"})); }},
        // Nothing to cancel still meets every refusal a call meets before sending.
        {"cancel_batch of no ids", [=](LiveClient& c) { return error_of(c.cancel_batch(m, {})); }},
        {"place_oco", [=](LiveClient& c) { return error_of(c.place_oco(oco)); }},
    };
}

// Operations that always sign; a client without credentials refuses them
// unless its venue does not offer them at all.
bool is_signed(std::string_view op) {
    // Written as a list of exceptions: any name not listed counts as signed, including
    // "cancel_batch of no ids". A new public operation must be added here, or the tests below will
    // expect it to refuse a client without credentials.
    return op != "ticker" && op != "klines" && op != "order_book" && op != "subscribe_trades" &&
           op != "subscribe_book" && op != "subscribe_ticker";
}

TEST(Conformance, EveryBuiltVenueIsRegistered) {
    for (const kit::RegisteredVenue& v : kit::venues()) {
        // A venue registered without a factory cannot give a client, so it needs no conformance
        // entry.
        if (v.make == nullptr) continue;
        bool found = false;
        // The comparison is by address: the entry under test must point to the very `Capabilities`
        // object that the registry holds. A copy with equal contents would not count as a match.
        for (const VenueUnderTest& t : venues_under_test()) found = found || t.capabilities == v.capabilities;
        EXPECT_TRUE(found) << v.capabilities->name << " has no conformance entry";
    }
}

// Takes the market kinds a venue does not route and expects a refusal from the whole operation
// list. A venue that routes all four kinds passes through without a check.
TEST(Conformance, UnroutedMarketsAreRefusedBeforeAnythingIsSent) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind :
             {MarketKind::Spot, MarketKind::UsdMFutures, MarketKind::CoinMFutures, MarketKind::Margin}) {
            if (venue.capabilities->routed.contains(kind)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)));
            // Credentials are given, so that their absence cannot be the reason for a refusal;
            // what remains is the market itself.
            Fixture f(venue, kind, false, true);
            const std::optional<ExchangeError> ticker = error_of(f.client->ticker(btc_usdt()));
            ASSERT_TRUE(ticker);
            // The ticker must carry exactly the error that `kit::ensure_market_routed` makes for
            // the same display name, kind and routed set. The operations in the loop need only be
            // unsupported, whatever their wording.
            EXPECT_EQ(*ticker, kit::ensure_market_routed(venue.capabilities->display, kind, venue.capabilities->routed)
                                   .error());
            for (const Operation& op : operations()) {
                SCOPED_TRACE(op.name);
                const std::optional<ExchangeError> e = op.run(*f.client);
                ASSERT_TRUE(e);
                EXPECT_TRUE(e->is_unsupported()) << e->to_string();
            }
            // One check covers the ticker and the whole loop, since all of them ran on this
            // client.
            EXPECT_TRUE(f.nothing_sent());
            // A refusal is given to the caller as a return value only; it must not leave an event
            // in the queue as well.
            EXPECT_TRUE(f.client->poll_events().empty());
        }
    }
}

// Runs the signed operations under two kinds of unusable credentials, none at all and an empty API
// key, and expects both to be refused alike before either transport is touched.
TEST(Conformance, SignedOperationsWithoutCredentialsSendNothing) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        // An empty API key names no account: refused as no credentials are.
        Credentials empty_key = venue.credentials;
        // Only the key is blanked; the other credential fields keep the venue's sample values, so
        // the refusal must come from looking at the key and not just from asking whether
        // credentials were given.
        empty_key.api_key = SecretString("");
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind)) continue;
            for (const std::optional<Credentials>& credentials :
                 {std::optional<Credentials>(), std::optional(empty_key)}) {
                SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)) +
                             (credentials ? " empty key" : " no credentials"));
                for (const Operation& op : operations()) {
                    if (!is_signed(op.name)) continue;
                    SCOPED_TRACE(op.name);
                    // A fresh client for each operation, so that the two checks at the end of the
                    // loop speak of this operation alone and nothing stored by an earlier one,
                    // such as a leverage, plays a part.
                    Fixture f(venue, kind, false, credentials);
                    const std::optional<ExchangeError> e = op.run(*f.client);
                    // A venue whose leverage travels with each order only stores it.
                    if (!e && std::string_view(op.name) == "set_leverage") {
                        // Success is accepted for `set_leverage` alone, and only when nothing left
                        // the client. Any other operation that succeeds here stops at the
                        // assertion below.
                        EXPECT_TRUE(f.nothing_sent());
                        continue;
                    }
                    // An assertion and not an expectation, because the lines below dereference the
                    // error.
                    ASSERT_TRUE(e);
                    const std::string_view name = op.name;
                    // This arm must stand before the next one: both match "place_order", and the
                    // next would demand the credentials text from a venue that rejected the
                    // order's own values first.
                    if (name == "place_order" && e->kind() == Kind::InvalidOrder) {
                        // The sample order is not one every market takes (KuCoin
                        // futures trades whole contracts); refused before sending all the same.
                    } else if (name == "place_order" || name == "balances" || name == "open_orders") {
                        EXPECT_EQ(*e, ExchangeError::invalid_credentials("signed endpoint requires credentials"))
                            << e->to_string();
                    } else {
                        // The remaining operations may not be offered by the venue, in which case
                        // the refusal may speak of that instead of the credentials. Both answers
                        // pass, and their wording is not compared.
                        EXPECT_TRUE(e->kind() == Kind::InvalidCredentials || e->is_unsupported()) << e->to_string();
                    }
                    EXPECT_TRUE(f.http->requests.empty());
                    EXPECT_TRUE(f.ws->urls.empty());
                }
            }
        }
    }
}

// An id of "", "." or ".." names no order: in a path it would name the
// collection above (on a DELETE, every open order) or its parent. Every path
// that takes an order id refuses it before anything is sent, at every venue,
// with one text (or the venue's refusal of a path it does not offer).
TEST(Conformance, IdsThatNameNoOrderAreRefusedBeforeAnythingIsSent) {
    const Symbol m = btc_usdt();
    // Builds the calls for one bad id. In the batch the bad id comes second, after the good
    // "12345": a client that checked ids one at a time while sending would already have sent the
    // first, and the check that nothing was sent would catch it.
    const auto ops = [m](const std::string& id) {
        return std::vector<Operation>{
            {"cancel_order", [=](LiveClient& c) { return error_of(c.cancel_order(m, id)); }},
            {"query_order", [=](LiveClient& c) { return error_of(c.query_order(m, id)); }},
            {"amend_order", [=](LiveClient& c) { return error_of(c.amend_order(m, id, dec("30100"), std::nullopt)); }},
            {"cancel_batch", [=](LiveClient& c) { return error_of(c.cancel_batch(m, {"12345", id})); }},
            {"cancel_order_ws", [=](LiveClient& c) { return error_of(c.cancel_order_ws(m, id)); }},
        };
    };
    for (const VenueUnderTest& venue : venues_under_test()) {
        const kit::Capabilities& caps = *venue.capabilities;
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!caps.routed.contains(kind)) continue;
            for (const std::string id : {"", ".", ".."}) {
                // One client takes all five calls for an id, and the check after the loop covers
                // them together.
                Fixture f(venue, kind, false, true);
                for (const Operation& op : ops(id)) {
                    SCOPED_TRACE(std::string(caps.name) + " " + std::string(variant_name(kind)) + " " + op.name +
                                 " " + quoted(id));
                    const std::optional<ExchangeError> e = op.run(*f.client);
                    ASSERT_TRUE(e);
                    const std::string_view name = op.name;
                    // Maps an operation to the capability that says whether this market has it.
                    // `cancel_order` and `query_order` get null and so have no way out: they must
                    // answer with the shared refusal text at every routed market.
                    const kit::Offering* offering = name == "amend_order"       ? &caps.amend
                                                    : name == "cancel_order_ws" ? &caps.ws_cancel
                                                                                : nullptr;
                    // A batch cancel depends on `serves_services` instead of a per-market
                    // offering, hence the second half. The null test comes first because most
                    // names here have no offering to ask.
                    const bool no_path = (offering != nullptr && !offering->offered(kind)) ||
                                         (name == "cancel_batch" && !caps.serves_services);
                    if (no_path) {
                        // Where there is no such path, either check may speak first, so both the
                        // venue's refusal and the id refusal are accepted. Where the path exists,
                        // only the exact id refusal passes.
                        EXPECT_TRUE(e->is_unsupported() || *e == ExchangeError::invalid_order(kit::kOrderIdRefusal))
                            << e->to_string();
                    } else {
                        EXPECT_EQ(*e, ExchangeError::invalid_order(kit::kOrderIdRefusal)) << e->to_string();
                    }
                }
                EXPECT_TRUE(f.nothing_sent());
            }
        }
    }
}

// Whether some segment of the URL's path, read as a server reads it
// (percent-decoded once), is "." or "..", which a client or a server on the
// way would resolve into another path than the one signed.
bool has_dot_segment(const HttpRequest& r) {
    // `rest` is a view into this string, so the path has to live in a named local for the whole
    // loop.
    const std::string path = path_of(r);
    for (std::string_view rest = path; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        // Without another slash `find` gives npos, and `substr` then takes all that is left. For
        // "/v1/%2e%2e/x" the segments read are "", "v1" and "..", and the third ends the search. A
        // percent sign that was itself encoded, as in "%252e", decodes only to "%2e" and does not
        // count.
        const std::string segment = percent_decode(rest.substr(0, slash));
        if (segment == "." || segment == "..") return true;
        // A path that ends in a slash leaves `rest` empty here and the loop stops; the empty last
        // segment needs no look, since it cannot be a dot segment.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return false;
}

TEST(Conformance, CallerTextNeverChangesThePathSent) {
    // Ids that are no dot segment themselves but would make one, or another
    // path, if they went into it as they are.
    const std::string hostile[] = {"../../x", "./", "a/../b", "%2e%2e", "..%2F", "...", "1?x=2", "1#f", "1\\..\\"};
    const Symbol m = btc_usdt();
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)));
            Fixture f(venue, kind, false, true);
            // Every order the venue is asked about is unknown to it.
            f.http->responder = [](const HttpRequest&) -> Result<HttpResponse> {
                // The answers do not matter and the results are dropped. What the test reads is
                // the list of requests recorded on the way out.
                return HttpResponse{404, {}, R"({"code":"404","msg":"not found"})"};
            };
            for (const std::string& id : hostile) {
                (void)f.client->cancel_order(m, id);
                (void)f.client->query_order(m, id);
                (void)f.client->amend_order(m, id, dec("30100"), std::nullopt);
                (void)f.client->cancel_batch(m, {id});
                // The client order id is caller text too, so each hostile string also goes through
                // an order placement and not only through the paths that take an order id.
                OrderRequest named = limit(Side::Buy, "1", "30000");
                named.client_order_id = id;
                (void)f.client->place_order(named);
            }
            for (const HttpRequest& r : f.http->requests) {
                // An id of "%2e%2e" put into a path as it is would decode to ".." and fail here.
                // Encoded first, it travels as "%252e%252e", decodes to "%2e%2e" and passes.
                EXPECT_FALSE(has_dot_segment(r)) << r.url;
                // The path ends where the venue's base and constants say; no
                // caller text starts a query or a fragment of its own.
                EXPECT_EQ(r.url.find('#'), std::string::npos) << r.url;
                EXPECT_EQ(r.url.find('\\'), std::string::npos) << r.url;
            }
        }
    }
}

// The caller's values are checked in one place for every venue, before the
// venue's own code runs: none of these calls sends anything, and each answers
// with the check's text, or with the venue's refusal of a path it does not
// offer on this market.
TEST(Conformance, BadValuesOnEveryOrderPathAreRefusedBeforeAnythingIsSent) {
    const Symbol m = btc_usdt();
    // Each sample is sound but for one value, so that the expected text can only come from the
    // check meant. Here the quantity and limit price are good and the stop price is 0.
    OrderRequest stop_at_zero = limit(Side::Sell, "1", "30000");
    stop_at_zero.type = OrderType::StopLimit;
    stop_at_zero.stop_price = dec("0");
    OrderRequest post_only_market = market(Side::Buy, "1");
    post_only_market.post_only = true;
    const OcoRequest oco = sell_oco("0");
    // Runs parallel to `leg_texts`: the leg at index 0 fails on its quantity and the one at index
    // 1 on its stop price. Change both arrays together, since the last loop of the test pairs them
    // by index.
    const std::vector<OrderRequest> bad_legs{limit(Side::Buy, "-3", "30000"), stop_at_zero};
    const char* const leg_texts[] = {"quantity must be positive", "stop price must be positive"};

    // Says which capability decides whether a case's path exists. `Plain` has none, so its cases
    // must give the check's own text at every venue. A case on another optional path needs a value
    // here and an arm in the `offering` expression below.
    enum class Path { Plain, WsPlace, Amend, Oco };
    struct Case {
        const char* what;
        Path path;
        std::function<std::optional<ExchangeError>(LiveClient&)> run;
        const char* text;
    };
    // Takes the numbers as text and makes the decimals only when the case runs. An absent value
    // stays absent, which is how an amend says that a field keeps its old value; with both absent
    // the call asks for nothing, and that is a case of its own.
    const auto amend = [m](std::optional<const char*> price, std::optional<const char*> quantity) {
        return [=](LiveClient& c) {
            return error_of(c.amend_order(m, "12345", price ? std::optional<Decimal>(dec(*price)) : std::nullopt,
                                          quantity ? std::optional<Decimal>(dec(*quantity)) : std::nullopt));
        };
    };
    // One bad value a row, with the text it must produce. The amend to quantity -8 carries a good
    // price, so the quantity has to be looked at even when the price passes. Leverage and candle
    // limit are no orders, yet their refusals are compared as invalid-order errors like the rest.
    const Case cases[] = {
        {"order of quantity 0", Path::Plain,
         [=](LiveClient& c) { return error_of(c.place_order(limit(Side::Buy, "0", "30000"))); },
         "quantity must be positive"},
        {"order with a stop price of 0", Path::Plain,
         [=](LiveClient& c) { return error_of(c.place_order(stop_at_zero)); }, "stop price must be positive"},
        {"post-only market order", Path::Plain,
         [=](LiveClient& c) { return error_of(c.place_order(post_only_market)); },
         "post-only order requires a limit price"},
        {"WebSocket order of quantity -3", Path::WsPlace,
         [=](LiveClient& c) { return error_of(c.place_order_ws(limit(Side::Buy, "-3", "30000"))); },
         "quantity must be positive"},
        {"WebSocket order with a stop price of 0", Path::WsPlace,
         [=](LiveClient& c) { return error_of(c.place_order_ws(stop_at_zero)); }, "stop price must be positive"},
        {"amend to price -1", Path::Amend, amend("-1", std::nullopt), "price must be positive"},
        {"amend to price 0", Path::Amend, amend("0", std::nullopt), "price must be positive"},
        {"amend to quantity 0", Path::Amend, amend(std::nullopt, "0"), "quantity must be positive"},
        {"amend to quantity -8 with a good price", Path::Amend, amend("30100", "-8"), "quantity must be positive"},
        {"amend of nothing", Path::Amend, amend(std::nullopt, std::nullopt),
         "amend requires a new price or a new quantity"},
        {"OCO at price 0", Path::Oco, [=](LiveClient& c) { return error_of(c.place_oco(oco)); },
         "OCO prices must be positive"},
        {"leverage 0", Path::Plain, [=](LiveClient& c) { return error_of(c.set_leverage(m, 0)); },
         "leverage must be at least 1"},
        {"candle limit 0", Path::Plain, [=](LiveClient& c) { return error_of(c.klines(m, "1m", 0)); },
         "limit must be positive"},
    };
    for (const VenueUnderTest& venue : venues_under_test()) {
        const kit::Capabilities& caps = *venue.capabilities;
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!caps.routed.contains(kind)) continue;
            SCOPED_TRACE(std::string(caps.name) + " " + std::string(variant_name(kind)));
            // All cases and the batch share this client; the check at the end of the block then
            // shows that none of them sent anything.
            Fixture f(venue, kind, false, true);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                // A null offering means that the path is not optional. The branch below then skips
                // the question of whether it is offered and goes straight to comparing the text.
                const kit::Offering* offering = c.path == Path::WsPlace ? &caps.ws_place
                                                : c.path == Path::Amend ? &caps.amend
                                                : c.path == Path::Oco   ? &caps.oco
                                                                        : nullptr;
                const std::optional<ExchangeError> e = c.run(*f.client);
                ASSERT_TRUE(e);
                if (offering != nullptr && !offering->offered(kind)) {
                    // No such path here: the venue's refusal comes first, whatever the values.
                    EXPECT_TRUE(e->is_unsupported()) << e->to_string();
                    // The venue's exact wording is compared only when its capabilities state one;
                    // otherwise it is enough that the error is of the unsupported kind.
                    if (!offering->refusal.empty()) {
                        EXPECT_EQ(e->message(), offering->refusal);
                    }
                } else {
                    EXPECT_EQ(*e, ExchangeError::invalid_order(c.text)) << e->to_string();
                }
            }
            // A batch of bad legs only: each leg answers in its place, and nothing is sent.
            const auto legs = f.client->place_batch(bad_legs);
            // The batch call itself succeeds even though all its legs fail: the refusals sit
            // inside the returned list, not in the outer result.
            ASSERT_TRUE(legs) << legs.error().to_string();
            // The sizes must agree before the loop below, which uses one index for both the legs
            // and their expected texts.
            ASSERT_EQ(legs->size(), bad_legs.size());
            for (std::size_t i = 0; i < bad_legs.size(); ++i)
                EXPECT_EQ(legs->at(i).error(), ExchangeError::invalid_order(leg_texts[i])) << i;
            EXPECT_TRUE(f.nothing_sent());
        }
    }
}

// Every text that must not be shown: the credentials, and every value a
// request carried under a name that signs or authenticates.
std::vector<std::string> secrets_of(const VenueUnderTest& venue, const std::vector<HttpRequest>& requests,
                                    const std::vector<std::shared_ptr<WsLine>>& lines) {
    // Gathers from three places: the credentials themselves, the requests as they were sent, and
    // the texts of WebSocket sessions. Signatures exist only once a request is made, so call this
    // after the operations have run.
    std::vector<SensitiveText> found = credential_texts(venue.credentials);
    for (const HttpRequest& r : requests) add_request_secrets(found, r);
    for (const auto& line : lines) {
        // A session's login text carries its signature.
        for (const std::string& sent : line->sent) add_param_secrets(found, sent, "session text");
    }
    std::vector<std::string> out;
    // Values shorter than 8 characters are left out, as they could turn up in ordinary words of an
    // error by chance. This also keeps empty strings away from `expect_no_secret`, which would
    // find an empty text everywhere. The strings are moved out, as `found` is not used again.
    for (SensitiveText& s : found)
        if (s.text.size() >= 8) out.push_back(std::move(s.text));
    return out;
}

// No secret, and no start of one that a cut through it would have kept.
void expect_no_secret(const std::vector<std::string>& secrets, const std::vector<std::string>& errors) {
    for (const std::string& secret : secrets) {
        // Only the head of a long secret is searched for, so that an error cut in the middle of
        // one is caught as well as an error holding all of it. A secret of 64 characters is sought
        // by its first 16, one of 24 likewise, and one of 20 as a whole.
        const std::string start = secret.substr(0, secret.size() >= 24 ? 16 : secret.size());
        for (const std::string& text : errors) EXPECT_EQ(text.find(start), std::string::npos) << secret << " in " << text;
    }
}

TEST(Conformance, NoSecretInAnyErrorText) {
    struct Reply {
        const char* what;
        std::function<void(HttpScript&)> script;
    };
    // Different ways for a request to fail or to answer nonsense. Each script queues a single
    // reply, which lets the loop below repeat it as often as it needs.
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
                // A session gets one text that is not JSON and then loses its connection, so
                // operations that use the stream reach their error paths as well.
                f.ws->on_connect = [](WsLine& line) { line.text("not json").drop(); };
                std::vector<std::string> errors;
                for (const Operation& op : operations()) {
                    // An operation may make more than one request, so four equal replies are
                    // queued for it. What it leaves over is cleared after the call, so the next
                    // operation starts from the same four.
                    for (int i = 0; i < 4; ++i) reply.script(*f.http);
                    if (const std::optional<ExchangeError> e = op.run(*f.client)) errors.push_back(e->to_string());
                    f.http->replies.clear();
                }
                // Checked after all the operations, because the secrets include the signatures of
                // the requests that this client has just sent.
                expect_no_secret(secrets_of(venue, f.http->requests, f.ws->lines), errors);
            }
        }
    }
}

// A page or a venue's refusal that quotes the whole signed request back: the
// URL with its query, every header, the body.
std::string request_echo(const HttpRequest& r) {
    // The method and URL form the first line, then one line for each header, then a blank line and
    // the body if there is one. `headers_first` depends on that first line being the request line.
    std::string out(method_text(r.method));
    out += ' ';
    out += r.url;
    for (const auto& [name, value] : r.headers) out += "\n" + name + ": " + value;
    if (r.body) out += "\n\n" + *r.body;
    return out;
}

// Every string under a name that signs or authenticates, in the texts a
// session sent (JSON), and every argument of an auth operation.
void add_json_secrets(const nlohmann::json& v, std::vector<std::string>& out) {
    // Matches on part of the lowercased name, so "apiKey" is caught by "key". The match is meant
    // to be wide: a harmless value picked up here only adds one more text that the errors may not
    // contain.
    const auto sensitive = [](std::string_view name) {
        const std::string n = ascii_lower(name);
        for (const char* word : {"sign", "key", "token", "passphrase", "auth", "secret"})
            if (n.find(word) != std::string::npos) return true;
        return false;
    };
    if (v.is_object()) {
        // `contains` has to come first: reading an absent key of a const JSON object with `[]` is
        // not allowed.
        const bool auth = v.contains("op") && v["op"] == "auth";
        for (const auto& [name, value] : v.items()) {
            if (value.is_string() && sensitive(name) && value.get<std::string>().size() >= 8)
                out.push_back(value.get<std::string>());
            // The arguments of an auth operation are a bare list without names of their own, so
            // the name test above cannot pick them out; here the strings in the list are taken, if
            // long enough.
            if (auth && name == "args" && value.is_array())
                for (const auto& arg : value)
                    if (arg.is_string() && arg.get<std::string>().size() >= 8) out.push_back(arg.get<std::string>());
            // Goes down into nested objects and arrays. For a string or a number the call does
            // nothing, because neither branch applies.
            add_json_secrets(value, out);
        }
    } else if (v.is_array()) {
        for (const auto& item : v) add_json_secrets(item, out);
    }
}


// The secrets of the requests sent: the venue's, and every signature or key
// value of a query as sent (percent-encoded values and all).
std::vector<std::string> signed_secrets(const VenueUnderTest& venue, const std::vector<HttpRequest>& requests) {
    std::vector<std::string> secrets = secrets_of(venue, requests, {});
    for (const HttpRequest& r : requests) {
        const std::string query = query_of(r);
        // Walks the query pair by pair and keeps values in the form they were sent. In
        // "symbol=BTCUSDT&signature=ab%2Bcd%3D%3D" the first pair fails the name test and the
        // second adds "ab%2Bcd%3D%3D", the spelling an echoed URL would show and which a search
        // for the decoded value would miss.
        for (std::string_view q = query; !q.empty();) {
            const std::size_t amp = q.find('&');
            const std::string_view pair = q.substr(0, amp);
            const std::size_t eq = pair.find('=');
            const std::string name = ascii_lower(pair.substr(0, eq));
            // The npos test must come first: for a pair without "=" the subtraction would wrap
            // around and count the whole pair as its value's length.
            if (eq != std::string_view::npos && pair.size() - eq - 1 >= 8 &&
                (name.find("sign") != std::string::npos || name.find("key") != std::string::npos))
                secrets.emplace_back(pair.substr(eq + 1));
            q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        }
    }
    return secrets;
}

// Every character of `text` as a JSON \u escape (a surrogate pair beyond
// the first plane), as a writer that escapes everything sends it.
std::string every_character_escaped(std::string_view text) {
    std::string out;
    const auto unit = [&out](std::uint32_t u) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t len = decode_utf8_at(text, i, cp);
        // A byte that does not decode is written as a unit of its own and counted as one long.
        // Without that, `i` would stand still and the loop would not end.
        if (len == 0) {
            cp = static_cast<unsigned char>(text[i]);
            len = 1;
        }
        const auto v = static_cast<std::uint32_t>(cp);
        if (v > 0xFFFF) {
            // A code point beyond 0xFFFF is split into two units. For U+1F600 the remainder after
            // subtracting 0x10000 is 0xF600; its upper bits give 0xD83D and its lower ten bits
            // 0xDE00.
            unit(0xD800 + ((v - 0x10000) >> 10));
            unit(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            unit(v);
        }
        i += len;
    }
    return out;
}

// The request's echo with its first line (the method and URL) last.
std::string headers_first(const std::string& echo) {
    // Errors show the start of a body they cannot read, so putting the headers in front brings the
    // key and signature headers into that excerpt instead of a long URL. An echo of a single line
    // comes back unchanged.
    const std::size_t end = echo.find('\n');
    if (end == std::string::npos) return echo;
    return echo.substr(end + 1) + "\n" + echo.substr(0, end);
}

// `text` with every \u escape of an ASCII character undone, however many
// backslashes stand before it: what a reader of the error could decode.
std::string ascii_unescaped(std::string_view text) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // `at` runs past all the backslashes from `i` on, so an escape that was itself escaped
        // again is still found. For two backslashes followed by u0041, `at` is 2, the digits 4 and
        // 1 give 'A', and the whole run is replaced by that letter.
        std::size_t at = i;
        while (at < text.size() && text[at] == '\\') ++at;
        // The length test guards the five characters read from `at` on: the u, two zeros and two
        // hex digits. An escape cut off at the end of the text fails it and is copied as it
        // stands.
        if (at > i && at + 5 <= text.size() && text[at] == 'u' && text[at + 1] == '0' && text[at + 2] == '0' &&
            hex(text[at + 3]) >= 0 && hex(text[at + 4]) >= 0) {
            out += static_cast<char>(hex(text[at + 3]) * 16 + hex(text[at + 4]));
            i = at + 5;
            continue;
        }
        // On no match only one character is copied, so the next round starts at the following
        // backslash and looks again.
        out += text[i++];
    }
    return out;
}

// A shape turns the echo of a request into a reply body, and each one writes that echo in another
// way. The same signed text thus reaches the error code plain, as JSON, with HTML entities or with
// every character escaped, under success statuses as well as failures.
TEST(Conformance, NoSecretInAnErrorThatQuotesTheSignedRequest) {
    struct Shape {
        const char* what;
        std::uint16_t status;
        std::function<std::string(const std::string& echo)> body;
    };
    // `dump` returns the text with its surrounding quotes, so the bodies below place it straight
    // after a colon and add none. It throws on text that is not valid UTF-8, so an echo has to be
    // valid.
    const auto js = [](const std::string& text) { return nlohmann::json(text).dump(); };
    const Shape shapes[] = {
        {"html page", 503, [](const std::string& e) { return "<html><body><h1>503</h1><pre>" + e + "</pre></body></html>"; }},
        {"html page with the request as JSON", 502,
         [js](const std::string& e) {
             std::string escaped = js(e);
             std::string slashed;
             // JSON allows a slash to be written with a backslash before it. In this spelling the
             // URL in the page no longer matches the URL that was sent, character for character.
             for (const char c : escaped) slashed += c == '/' ? std::string("\\/") : std::string(1, c);
             return "<html><script>var request = " + slashed + ";</script></html>";
         }},
        {"html page escaping the request", 403,
         [](const std::string& e) {
             std::string out = "<html><p>";
             for (const char c : e) {
                 if (c == '&') out += "&amp;";
                 else if (c == '<') out += "&lt;";
                 else if (c == '>') out += "&gt;";
                 else if (c == '"') out += "&quot;";
                 else out += c;
             }
             return out + "</p></html>";
         }},
        {"json refusal", 400,
         [js](const std::string& e) {
             // The echo is repeated under several message names, so one body can serve as a
             // refusal for venues that read different fields.
             return R"({"code":"50113","msg":)" + js(e) + R"(,"message":)" + js(e) + R"(,"retCode":10003,"retMsg":)" +
                    js(e) + R"(,"label":"INVALID_SIGNATURE","status":"error","err-code":"api-signature-not-valid",)" +
                    R"("err-msg":)" + js(e) + "}";
         }},
        {"json refusal, numeric code", 401, [js](const std::string& e) { return R"({"code":-1022,"msg":)" + js(e) + "}"; }},
        {"json refusal under 200", 200,
         [js](const std::string& e) {
             // Under status 200 the refusal shows only in the body, so this goes through the code
             // that reads answers and not the code that reacts to a failing status.
             return R"({"code":"50113","msg":)" + js(e) + R"(,"retCode":10003,"retMsg":)" + js(e) +
                    R"(,"status":"error","err-code":"x","err-msg":)" + js(e) + "}";
         }},
        {"json error list", 200, [js](const std::string& e) { return R"({"error":[)" + js(e) + "]}"; }},
        {"json error object", 401,
         [js](const std::string& e) { return R"({"error":{"name":"invalid_access_key","message":)" + js(e) + "}}"; }},
        {"json error word", 400,
         [js](const std::string& e) { return R"({"result":"error","error":)" + js(e) + R"(,"message":)" + js(e) + "}"; }},
        // A body no venue reads as its refusal, shown as it came (its start),
        // in which a writer escaped every character, or those some writers
        // escape by default; the request's headers lead.
        {"json body escaping every character", 400,
         [](const std::string& e) { return R"({"echo":")" + every_character_escaped(headers_first(e)) + R"("})"; }},
        {"json body escaping every character under 200", 200,
         [](const std::string& e) { return R"({"echo":")" + every_character_escaped(headers_first(e)) + R"("})"; }},
        {"json body escaping = & < > '", 400,
         [js](const std::string& e) {
             std::string out;
             for (const char c : js(headers_first(e))) {
                 if (std::string_view("=&<>'").find(c) == std::string_view::npos) {
                     out += c;
                 } else {
                     out += "\\u00";
                     out += "0123456789abcdef"[static_cast<unsigned char>(c) >> 4];
                     out += "0123456789abcdef"[static_cast<unsigned char>(c) & 15];
                 }
             }
             return R"({"echo":)" + out + "}";
         }},
        {"json refusal escaping every character", 401,
         [](const std::string& e) {
             const std::string escaped = every_character_escaped(e);
             return R"({"code":-1022,"msg":")" + escaped + R"(","message":")" + escaped + R"(","error":")" + escaped +
                    R"("})";
         }},
    };
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind)) continue;
            std::size_t quoting = 0;  // errors that show the request, withheld parts and all
            for (const Shape& shape : shapes) {
                SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)) + " " +
                             shape.what);
                Fixture f(venue, kind, false, true);
                // The reply is built from the request being answered, so it quotes that request's
                // own fresh signature. The shape is captured by reference, which holds because
                // `shapes` outlives the fixture.
                f.http->responder = [&shape](const HttpRequest& r) -> Result<HttpResponse> {
                    return HttpResponse{shape.status, {}, shape.body(request_echo(r))};
                };
                std::vector<std::string> errors;
                for (const Operation& op : operations()) {
                    // Order sessions are left out because their answers come over the WebSocket,
                    // which this responder does not serve; they have a test of their own below.
                    if (!is_signed(op.name) || std::string_view(op.name).ends_with("_ws")) continue;
                    if (const std::optional<ExchangeError> e = op.run(*f.client)) errors.push_back(e->to_string());
                }
                // Taken after the loop, when the signatures of all the requests are known. The
                // errors are then searched for the secrets of every request, not just of the one
                // that failed.
                const std::vector<std::string> secrets = signed_secrets(venue, f.http->requests);
                ASSERT_FALSE(f.http->requests.empty());
                expect_no_secret(secrets, errors);
                std::vector<std::string> decoded;
                for (const std::string& text : errors) decoded.push_back(ascii_unescaped(text));
                expect_no_secret(secrets, decoded);
                for (const std::string& text : errors) {
                    // Counts errors that carry the mark, one for each text however often the mark
                    // occurs. The sum runs over all shapes of a market, since a venue need not
                    // show something of each single shape.
                    quoting += text.find(kit::kWithheldMark) != std::string::npos ? 1 : 0;
                    // The code and the message are both venue texts, each an excerpt.
                    EXPECT_LE(text.size(), 100 + 2 * kExcerptChars) << text;
                }
            }
            // The cases mean something only if the quoting reached the errors.
            EXPECT_GT(quoting, 0u) << venue.capabilities->name << " " << variant_name(kind);
        }
    }
}

TEST(Conformance, NoSecretInAnErrorThatQuotesAnEarlierRequest) {
    // A proxy's page of recent traffic quotes the request before the one it
    // refuses: that request's signature is as much a secret as the refused one's.
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)));
            Fixture f(venue, kind, false, true);
            std::string previous;
            f.http->responder = [&previous](const HttpRequest& r) -> Result<HttpResponse> {
                // The reply is put together before `previous` is overwritten. For requests A, B
                // and C the pages quote A, A and B: the first has nothing earlier to quote and
                // shows itself.
                std::string quoted = previous.empty() ? request_echo(r) : previous;
                previous = request_echo(r);
                return HttpResponse{503, {}, "<html><pre>" + quoted + "</pre></html>"};
            };
            std::vector<std::string> errors;  // as the caller sees them
            for (const Operation& op : operations()) {
                if (!is_signed(op.name) || std::string_view(op.name).ends_with("_ws")) continue;
                // The quoted signature belongs to another request than the one that failed, so the
                // error is passed through `kit::withhold_known_secrets` first. The test before
                // this one checks the errors as the client returned them.
                if (const std::optional<ExchangeError> e = op.run(*f.client))
                    errors.push_back(kit::withhold_known_secrets(*e).to_string());
            }
            // With a single request no page could have quoted an earlier one, and the check below
            // would prove nothing.
            ASSERT_GT(f.http->requests.size(), 1u);
            expect_no_secret(signed_secrets(venue, f.http->requests), errors);
        }
    }
}

TEST(Conformance, AnErrorMadeAfterTheRequestShowsNoSecretToTheCaller) {
    // A record read after its request ended (a figure quoting the request
    // back) makes an error no request step finished: the module's last step
    // withholds what every live client withholds.
    for (const VenueUnderTest& venue : venues_under_test()) {
        SCOPED_TRACE(std::string(venue.capabilities->name));
        std::string made;
        {
            // Spot is taken without asking whether it is routed, so a venue under test has to
            // route it. The block ends the client's life before the last check, which asks what
            // happens once it is gone.
            Fixture f(venue, MarketKind::Spot, false, true);
            f.http->responder = [](const HttpRequest&) -> Result<HttpResponse> {
                return HttpResponse{503, {}, "unavailable"};
            };
            for (const Operation& op : operations()) {
                if (!is_signed(op.name) || std::string_view(op.name).ends_with("_ws")) continue;
                (void)op.run(*f.client);
            }
            ASSERT_FALSE(f.http->requests.empty());
            const std::vector<std::string> secrets = signed_secrets(venue, f.http->requests);
            // Each secret stands directly before more digits, as a figure that runs on would, so
            // withholding must find it inside a longer word and not only as a word by itself.
            for (const std::string& secret : secrets) made += "invalid decimal \"" + secret + "0100\" ";
            const ExchangeError shown = kit::withhold_known_secrets(ExchangeError::deserialization(made));
            expect_no_secret(secrets, {shown.to_string()});
            // The mark shows that something was taken out, and not merely that the text was lost
            // along the way.
            EXPECT_NE(shown.to_string().find(kit::kWithheldMark), std::string::npos);
            // What shows nothing keeps its whole text.
            const ExchangeError plain = ExchangeError::deserialization(std::string(1000, 'x'));
            // Text without secrets must come back equal, even at 1000 characters: this step
            // neither marks it nor shortens it.
            EXPECT_EQ(kit::withhold_known_secrets(plain), plain);
        }
        // A client gone is withheld from no more (and leaves nothing behind).
        EXPECT_EQ(kit::withhold_known_secrets(ExchangeError::deserialization("2")),
                  ExchangeError::deserialization("2"));
    }
}

TEST(Conformance, NoSecretInAnOrderSessionErrorThatQuotesTheSession) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        // A venue without an answering function cannot play the other end of an order session, so
        // it is passed over, as are markets where no order can be placed over one.
        if (!venue.ws_answer) continue;
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind) || !venue.capabilities->ws_place.offered(kind)) continue;
            // The two rounds reach different refusals: with `false` the login itself is turned
            // down, and with `true` it is admitted and the order that follows is refused.
            for (const bool admit_login : {false, true}) {
                SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)) +
                             (admit_login ? " order refused" : " login refused"));
                Fixture f(venue, kind, false, true);
                // Some venues need HTTP replies in place before a session can open; this must
                // happen before the first operation runs.
                if (venue.ws_prepare) venue.ws_prepare(*f.http);
                f.ws->on_connect = [&venue, admit_login](WsLine& line) {
                    line.on_send = [&venue, admit_login](WsLine& l, const std::string& sent) {
                        // The session as the venue may quote it: the connection's URL, its
                        // login, the request being refused.
                        std::string echo = l.url;
                        // Adds the login texts sent earlier on this connection, recognised by the
                        // three spellings below. The text being answered is added after the loop,
                        // and the address comparison skips it here when `sent` refers to the
                        // stored entry, so a refused login is not quoted twice.
                        for (const std::string& text : l.sent) {
                            const bool login = text.find("\"login\"") != std::string::npos ||
                                               text.find(".login\"") != std::string::npos ||
                                               text.find("\"auth\"") != std::string::npos;
                            if (login && &text != &sent) echo += "\n" + text;
                        }
                        echo += "\n" + sent;
                        // No value means that the venue stays silent on this text; otherwise the
                        // answer goes back on the same line.
                        std::optional<std::string> answer = venue.ws_answer(sent, echo, admit_login);
                        if (answer) l.text(std::move(*answer));
                    };
                };
                std::vector<std::string> errors;
                for (const Operation& op : operations()) {
                    if (!std::string_view(op.name).ends_with("_ws")) continue;
                    if (const std::optional<ExchangeError> e = op.run(*f.client)) errors.push_back(e->to_string());
                }
                ASSERT_FALSE(f.ws->lines.empty());
                std::vector<std::string> secrets = secrets_of(venue, f.http->requests, f.ws->lines);
                for (const auto& line : f.ws->lines) {
                    for (const std::string& sent : line->sent) {
                        // Parses without exceptions: a text that is not JSON gives a discarded
                        // value and is passed over here. `secrets_of` has already looked through
                        // the same texts for parameters.
                        const nlohmann::json parsed = nlohmann::json::parse(sent, nullptr, false);
                        if (!parsed.is_discarded()) add_json_secrets(parsed, secrets);
                    }
                }
                expect_no_secret(secrets, errors);
                std::size_t quoting = 0;
                for (const std::string& text : errors) {
                    quoting += text.find(kit::kWithheldMark) != std::string::npos ? 1 : 0;
                    EXPECT_LE(text.size(), 100 + 2 * kExcerptChars) << text;
                }
                // Checked in both rounds, because a round in which no error quoted the session
                // would say nothing about withholding.
                EXPECT_GT(quoting, 0u);
            }
        }
    }
}

// The id an unknown-outcome error names the order by, as quoted there; empty
// when it names none.
std::string named_client_id(const std::string& text) {
    // The mark ends with the opening quote, so the id runs from there to the next quote: `look it
    // up by client order id "abc"` gives abc. If no closing quote follows, `substr` stops at the
    // end of the text.
    const std::string mark = "look it up by client order id \"";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) return {};
    const std::size_t start = at + mark.size();
    return text.substr(start, text.find('"', start) - start);
}

constexpr std::string_view kMayHaveBeenPlaced = "the order may have been placed: ";

// The real HTTP client and the throttle, on a connection kept alive from an
// earlier call, against a front end that reads the order and closes without a
// byte: the order goes out once, and the caller is told it may stand and how
// to find it.
TEST(Conformance, AnOrderWhoseKeptAliveConnectionDiesGoesOutOnceAndMayStand) {
    // Guards `before_order`, which both the server's handler and the test body change. The two are
    // declared before the server because its handler refers to them for as long as the server
    // lives.
    std::mutex mutex;
    std::deque<std::string> before_order;  // the venue's replies to the GETs before its order
    test::LoopbackHttpServer server([&](const test::RecordedRequest& r) {
        std::string body = "{}";
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The warm-up call must not use up a reply meant for the venue, hence the exception
            // for "/warm". Other GETs take the replies in order, and once they run out the answer
            // is an empty object.
            if (r.method == "GET" && r.target != "/warm" && !before_order.empty()) {
                body = std::move(before_order.front());
                before_order.pop_front();
            }
        }
        test::ScriptedResponse s = test::ScriptedResponse::json(200, std::move(body));
        // Anything but a GET counts as an order here and in `orders_seen`: it is read, and the
        // connection is then dropped without an answer.
        s.drop = r.method != "GET";
        return s;
    });
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    const auto orders_seen = [&] {
        std::vector<test::RecordedRequest> out;
        for (const test::RecordedRequest& r : server.requests())
            if (r.method != "GET") out.push_back(r);
        return out;
    };
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)));
            auto built = net::HttpClient::build(ClientConfig{});
            ASSERT_TRUE(built.ok());
            // The callback that receives a duration returns at once, so no pause slows the test,
            // and a second sending of the order would show up right away.
            ThrottledTransport real(std::move(built).value(), RetryPolicy{}, [](std::chrono::nanoseconds) {},
                                    [] { return 0.0; });
            Fixture f(venue, kind, false, true);
            // Every request of the client goes to the loopback front end.
            f.http->responder = [&](const HttpRequest& request) {
                HttpRequest local = request;
                const std::size_t scheme = request.url.find("://");
                const std::size_t path = request.url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
                local.url = origin + (path == std::string::npos ? "/" : request.url.substr(path));
                return real.execute(local);
            };
            HttpRequest warm;
            warm.url = origin + "/warm";
            // This answered GET leaves an open connection behind in the client just built, and the
            // order must find it there for the case to mean anything.
            ASSERT_TRUE(real.execute(warm).ok());
            // The server is shared by all venues and markets and its record keeps growing, so the
            // order is counted against this starting figure.
            const std::size_t before = orders_seen().size();
            if (venue.before_order) {
                const std::vector<std::string> replies = venue.before_order(kind);
                std::lock_guard<std::mutex> lock(mutex);
                // `assign` replaces the whole queue, so replies an earlier market did not use
                // cannot answer this one.
                before_order.assign(replies.begin(), replies.end());
            }

            const Result<Order> placed = f.client->place_order(limit(Side::Buy, "1", "30000"));
            ASSERT_FALSE(placed.ok());
            const std::vector<test::RecordedRequest> seen = orders_seen();
            // One more than before rules out both a second sending and an order that never left. A
            // repeat could place the order twice, since the server had already read the first.
            EXPECT_EQ(seen.size(), before + 1) << "the order went out more than once, or never";
            const ExchangeError& e = placed.error();
            EXPECT_EQ(e.kind(), Kind::Network) << e.to_string();
            EXPECT_TRUE(e.outcome_unknown()) << e.to_string();
            const std::string text = e.to_string();
            // `rfind` from position 0 can match only at the start, so this asks whether the text
            // begins with these words.
            EXPECT_EQ(text.rfind("network error: ", 0), 0u) << text;
            EXPECT_NE(text.find(kMayHaveBeenPlaced), std::string::npos) << text;
            // The id it names is the one the order went out with.
            if (venue.capabilities->client_ids.of(kind)) {
                // Only where the venue takes client order ids must the error name one.
                const std::string id = named_client_id(text);
                ASSERT_FALSE(id.empty()) << text;
                ASSERT_FALSE(seen.empty());
                // Target and body are searched as one text, because venues differ in where they
                // put the id. What counts is that the caller can look up the very order that was
                // sent.
                EXPECT_NE((seen.back().target + seen.back().body).find(id), std::string::npos) << id;
            }
        }
    }
}

// An order session whose connection ends once the order text is sent: the
// caller is told the order may stand.
TEST(Conformance, AnOrderSessionThatEndsAfterTheOrderSaysItMayStand) {
    // A marker given to the venue's answering function as the text to quote. With the login
    // admitted, the marker turns up only in the answer to the order, which tells the order from
    // the login without knowing any venue's format.
    constexpr std::string_view kRefusal = "REFUSED-HERE";
    for (const VenueUnderTest& venue : venues_under_test()) {
        if (!venue.ws_answer) continue;
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind) || !venue.capabilities->ws_place.offered(kind)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)));
            Fixture f(venue, kind, false, true);
            if (venue.ws_prepare) venue.ws_prepare(*f.http);
            std::size_t orders_sent = 0;
            f.ws->on_connect = [&](WsLine& line) {
                line.on_send = [&](WsLine& l, const std::string& sent) {
                    std::optional<std::string> answer = venue.ws_answer(sent, std::string(kRefusal), true);
                    if (!answer) return;
                    // What the venue would refuse is the order: the line dies instead.
                    if (answer->find(kRefusal) != std::string::npos) {
                        // Counted before the line is dropped. An order sent again over a new
                        // connection would pass here a second time, and the check for exactly one
                        // would fail.
                        ++orders_sent;
                        l.drop();
                        return;
                    }
                    l.text(std::move(*answer));
                };
            };
            const Result<Order> placed = f.client->place_order_ws(limit(Side::Buy, "1", "30000"));
            ASSERT_FALSE(placed.ok());
            EXPECT_EQ(orders_sent, 1u);
            EXPECT_TRUE(placed.error().outcome_unknown()) << placed.error().to_string();
            // The caller needs more than a failure here: the text has to say that the order may
            // stand, or a plain retry could place it twice.
            EXPECT_NE(placed.error().to_string().find(kMayHaveBeenPlaced), std::string::npos)
                << placed.error().to_string();
        }
    }
}

TEST(Conformance, ALongErrorBodyIsShownAsAnExcerpt) {
    const std::string page = "<html>" + std::string(200'000, 'x') + "</html>";
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)));
            // The page is tried as a successful answer that cannot be read and as a server error,
            // since the two reach the error text by different ways.
            for (const std::uint16_t status : {std::uint16_t{200}, std::uint16_t{500}}) {
                Fixture f(venue, kind, false, true);
                f.http->responder = [&](const HttpRequest&) -> Result<HttpResponse> {
                    return HttpResponse{status, {}, page};
                };
                // `shown` counts errors that hold a run of the page's filler, and `cut` counts
                // errors that end with the cut marker.
                std::size_t cut = 0, shown = 0;
                for (const Operation& op : operations()) {
                    if (std::string_view(op.name).ends_with("_ws")) continue;
                    const std::optional<ExchangeError> e = op.run(*f.client);
                    if (!e) continue;
                    // The error itself holds the excerpt, not only its display text.
                    EXPECT_LE(e->text().size(), kExcerptChars) << op.name;
                    // The display text may add a little of its own around the excerpt, which the
                    // 100 characters allow for.
                    EXPECT_LE(e->to_string().size(), 100 + kExcerptChars) << op.name;
                    cut += e->text().ends_with(kCutMarker) ? 1 : 0;
                    shown += e->text().find("xxxxxxxxxx") != std::string::npos ? 1 : 0;
                }
                // A venue that shows the page at all shows an excerpt of it (the
                // ones that let the status alone speak show none of it).
                if (status == 500) {
                    // With a page this long, an error that shows any of it must have been cut, so
                    // the counts agree. A venue that shows none gives 0 and 0 and passes. For
                    // status 200 the counts are not compared.
                    EXPECT_EQ(cut, shown);
                }
            }
        }
    }
}

TEST(Conformance, A429Or418IsRateLimitedWhateverItsBody) {
    // The second body looks like a success in several forms at once, with zero codes and an "ok"
    // status, so the HTTP status has to be judged before the body is. The last one names a time of
    // its own, yet the wait expected is still the one from the header.
    const std::pair<std::uint16_t, std::string> replies[] = {
        {429, "<html><body>Too Many Requests</body></html>"},
        {429, R"({"code":"0","msg":"","data":[],"retCode":0,"status":"ok","error":[],"result":{}})"},
        {418, ""},
        {418, R"({"code":-1003,"msg":"Way too many requests; IP banned until 1700000000000."})"},
    };
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind)) continue;
            for (const auto& [status, body] : replies) {
                SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)) + " " +
                             std::to_string(status) + " " + body);
                Fixture f(venue, kind, false, true);
                f.http->responder = [status = status, body = body](const HttpRequest&) -> Result<HttpResponse> {
                    return HttpResponse{status, {{"retry-after", "7"}}, body};
                };
                std::size_t limited = 0;
                for (const Operation& op : operations()) {
                    if (std::string_view(op.name).ends_with("_ws")) continue;
                    const std::size_t sent_before = f.http->requests.size();
                    const std::optional<ExchangeError> e = op.run(*f.client);
                    // Some operations refuse the call themselves and never meet the scripted
                    // reply, so only those that added a request are held to the rate limit.
                    if (f.http->requests.size() == sent_before) continue;  // refused before sending
                    ASSERT_TRUE(e) << op.name;
                    // Compares the whole error: the wait must be the 7 seconds of the header, and
                    // nothing of the body may show in it.
                    EXPECT_EQ(*e, ExchangeError::rate_limited(std::chrono::seconds(7))) << op.name << ": " << e->to_string();
                    ++limited;
                }
                // Without at least one operation that reached the responder, the loop would have
                // passed by skipping everything.
                EXPECT_GT(limited, 0u);
            }
        }
    }
}

TEST(Conformance, EachMarketAndEnvironmentReachesItsOwnHosts) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        // One row for each market and environment, with its REST base and its stream base. The
        // fixture is built for the row's own market and testnet flag, so a client that mixed up
        // the two environments would show the wrong base.
        for (const kit::HostRow& row : venue.hosts) {
            if (!venue.capabilities->routed.contains(row.market)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(row.market)) +
                         (row.testnet ? " test" : " main"));
            Fixture f(venue, row.market, row.testnet, true);
            (void)f.client->ticker(btc_usdt());
            ASSERT_FALSE(f.http->requests.empty());
            // The slash added to the base matters: without it, a longer host name that merely
            // begins with the expected one would pass. The ticker's own result is dropped, since
            // only the URL counts.
            for (const HttpRequest& r : f.http->requests) EXPECT_EQ(r.url.rfind(std::string(row.rest) + "/", 0), 0u) << r.url;
            // A row without a stream base states no expectation for subscriptions, so only its
            // REST requests are checked.
            if (row.stream.empty()) continue;
            (void)f.client->subscribe_trades(btc_usdt());
            ASSERT_FALSE(f.ws->urls.empty());
            EXPECT_EQ(f.ws->urls.front().rfind(std::string(row.stream), 0), 0u) << f.ws->urls.front();
        }
    }
}

// ---- one meaning on every backend: the same units and asset names ----

// A time in milliseconds between 2000 and 2100: one in seconds (or in
// microseconds) lies far outside it.
bool plausible_ms(std::int64_t t) { return t >= 946684800000 && t < 4102444800000; }

std::string market_name(const VenueUnderTest& venue, const MarketSample& sample) {
    return std::string(venue.capabilities->name) + " " + std::string(variant_name(sample.market));
}

// Queues the bodies as successful replies in the order given. The tests that use it check
// afterwards that the queue is empty, so a sample must list exactly the replies that the call asks
// for.
void script(HttpScript& http, const std::vector<std::string>& replies) {
    for (const std::string& body : replies) http.ok(body);
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Keeps order and duplicates, so that an asset listed twice can still be noticed by the test that
// uses it.
std::vector<std::string> assets_of(const std::vector<Balance>& balances) {
    std::vector<std::string> out;
    for (const Balance& b : balances) out.push_back(b.asset);
    return out;
}

// Looks at ASCII letters only; digits and other characters in an asset name do not count as lower
// case.
bool has_lower_case(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

TEST(Conformance, EveryRoutedMarketHasASampleOfItsResults) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)));
            const auto count = std::count_if(venue.samples.begin(), venue.samples.end(),
                                             [kind](const MarketSample& s) { return s.market == kind; });
            // Exactly one: with none, the tests below would pass over the market in silence.
            EXPECT_EQ(count, 1);
        }
        for (const MarketSample& sample : venue.samples) {
            SCOPED_TRACE(market_name(venue, sample));
            // The same rule from the other side: a sample for a market that is not routed would
            // only meet a refusal.
            EXPECT_TRUE(venue.capabilities->routed.contains(sample.market));
            EXPECT_FALSE(sample.candles.empty());
            EXPECT_FALSE(sample.ticker.empty());
            // The frame and its reader come as a pair. One without the other would be either a
            // sample that nothing reads or a reader with nothing to read.
            EXPECT_EQ(sample.balance_frame.empty(), !sample.read_private);
        }
    }
}

// No ids, nothing sent and nothing answered, at every venue: a batch
// endpoint may read an empty list as every order of the market.
TEST(Conformance, ABatchCancelOfNoIdsSendsNothing) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
            if (!venue.capabilities->routed.contains(kind)) continue;
            SCOPED_TRACE(std::string(venue.capabilities->name) + " " + std::string(variant_name(kind)));
            Fixture f(venue, kind, false, true);
            const Status answer = f.client->cancel_batch(btc_usdt(), {});
            // A venue that offers batch cancels treats an empty list as done, and one that does
            // not still gives its usual refusal. In both cases nothing may be sent.
            if (venue.capabilities->serves_services) {
                EXPECT_TRUE(answer) << answer.error().to_string();
            } else {
                ASSERT_FALSE(answer);
                EXPECT_TRUE(answer.error().is_unsupported()) << answer.error().to_string();
            }
            EXPECT_TRUE(f.nothing_sent());
        }
    }
}

// An id a batch cancel left standing is named with the venue's code, whether
// the venue took the batch in one request or the ids one by one.
TEST(Conformance, AnIdABatchCancelLeftStandingCarriesTheVenuesCode) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        if (!venue.capabilities->serves_services) continue;
        for (const MarketSample& sample : venue.samples) {
            SCOPED_TRACE(market_name(venue, sample));
            ASSERT_FALSE(sample.cancel_refused.empty());
            Fixture f(venue, sample.market, false, true);
            // Each reply has its own status, as a venue may accept one id and refuse the other in
            // separate answers. The sample has to leave "2" standing, since the expected text
            // names it.
            for (const SampleReply& reply : sample.cancel_refused) f.http->reply(reply.status, reply.body);
            const Status answer = f.client->cancel_batch(btc_usdt(), {"1", "2"});
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().kind(), Kind::OrderRejected);
            EXPECT_EQ(answer.error().code(), "batch");
            // Only the start of the message is fixed: the count, the id left standing and the
            // venue's code, up to the quote that opens the venue's own words. What follows that
            // quote is not compared.
            const std::string named =
                R"(1 of 2 orders not cancelled ("2"): order "2" (code )" + quoted(sample.cancel_refused_code) + "): \"";
            EXPECT_EQ(answer.error().message().rfind(named, 0), 0u) << answer.error().message();
            // Every reply was asked for, and nothing more.
            EXPECT_TRUE(f.http->replies.empty());
            // The first check shows that no reply was left over, and this one that no request went
            // out beyond the replies that were scripted.
            EXPECT_EQ(f.http->requests.size(), sample.cancel_refused.size());
        }
    }
}

TEST(Conformance, CandleTimesAreMillisecondsOldestFirst) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketSample& sample : venue.samples) {
            SCOPED_TRACE(market_name(venue, sample));
            Fixture f(venue, sample.market, false, true);
            script(*f.http, sample.candles);
            const Result<std::vector<Candle>> candles = f.client->klines(btc_usdt(), "1h", 2);
            ASSERT_TRUE(candles) << candles.error().to_string();
            // Without two candles at least, the order between neighbours could not be seen.
            ASSERT_GE(candles->size(), 2u);
            EXPECT_EQ(candles->front().timestamp(), sample.oldest_candle_ms);
            for (std::size_t i = 0; i < candles->size(); ++i) {
                // A time left in seconds, such as 1700000000, falls below the lower bound, and one
                // in microseconds, such as 1700000000000000, lies above the upper.
                EXPECT_TRUE(plausible_ms(candles->at(i).timestamp())) << candles->at(i).timestamp();
                if (i > 0) {
                    // Strictly rising: two candles with the same time fail as well. A venue that
                    // answers newest first has to be turned round by its client.
                    EXPECT_LT(candles->at(i - 1).timestamp(), candles->at(i).timestamp());
                }
            }
            EXPECT_TRUE(f.http->replies.empty()) << "a scripted reply was not asked for";
        }
    }
}

TEST(Conformance, TickerTimesAreMillisecondsWhereTheVenueGivesOne) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketSample& sample : venue.samples) {
            SCOPED_TRACE(market_name(venue, sample));
            Fixture f(venue, sample.market, false, true);
            script(*f.http, sample.ticker);
            const Result<Ticker> ticker = f.client->ticker(btc_usdt());
            ASSERT_TRUE(ticker) << ticker.error().to_string();
            // A sample time of 0 stands for a venue that gives none. The client must then report 0
            // too instead of putting in a time of its own, and the range check below is left out.
            EXPECT_EQ(ticker->timestamp, sample.ticker_ms);
            if (sample.ticker_ms != 0) {
                EXPECT_TRUE(plausible_ms(ticker->timestamp));
            }
            EXPECT_TRUE(f.http->replies.empty()) << "a scripted reply was not asked for";
        }
    }
}

// balances()["BTC"] finds bitcoin on every backend: each asset once, named
// as the symbols name it, in balances() and in the stream's balance events
// alike.
TEST(Conformance, BalancesNameAssetsAsTheSymbolsDo) {
    for (const VenueUnderTest& venue : venues_under_test()) {
        for (const MarketSample& sample : venue.samples) {
            // A sample without balance replies has nothing to compare, and its stream frame is
            // passed over with it.
            if (sample.balances.empty()) continue;
            SCOPED_TRACE(market_name(venue, sample));
            Fixture f(venue, sample.market, false, true);
            script(*f.http, sample.balances);
            const Result<std::vector<Balance>> balances = f.client->balances();
            ASSERT_TRUE(balances) << balances.error().to_string();
            // Both sides are sorted because venues list assets in their own order. Sorting also
            // puts equal names next to each other, which the search for an asset listed twice
            // depends on.
            const std::vector<std::string> names = sorted(assets_of(*balances));
            EXPECT_EQ(names, sorted(sample.balance_assets));
            EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "an asset twice";
            for (const std::string& name : names) {
                EXPECT_FALSE(has_lower_case(name)) << name;
            }
            EXPECT_TRUE(f.http->replies.empty()) << "a scripted reply was not asked for";

            if (!sample.read_private) continue;
            const Result<std::vector<Event>> events = sample.read_private(sample.balance_frame);
            ASSERT_TRUE(events) << events.error().to_string();
            std::vector<std::string> announced;
            for (const Event& e : *events) {
                // A private frame may be read into several events; those of other kinds are
                // ignored.
                if (const auto* update = std::get_if<BalanceUpdate>(&e)) {
                    for (const std::string& name : assets_of(update->balances)) announced.push_back(name);
                }
            }
            // The event names each asset as balances() named it.
            EXPECT_FALSE(announced.empty());
            // The announced names need only be among those of `balances()`, not equal to the full
            // list, since an event may cover just the assets that changed.
            for (const std::string& name : announced) {
                EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
            }
        }
    }
}

// Each venue with a fast scanner is a case of its own, so that test shards
// share the sweeps.
class StreamScanners : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StreamScanners, AgreeWithTheirDocumentReaders) {
    // The parameter is an index into `venues_under_test()`, so the list must keep the same order
    // between naming the cases and running them.
    const VenueUnderTest& venue = venues_under_test().at(GetParam());
    for (const std::string& frame : venue.frames) {
        // Each sample is one the scanner is meant for.
        EXPECT_TRUE(venue.scan(frame).has_value()) << frame;
    }
    // Compares the fast scanner with the document reader on the sample frames and on frames near
    // them, and reports how many frames there were and how many the scanner took.
    const AgreementFigures figures = expect_readers_agree(venue.frames, venue.scan, venue.document);
    // The sweep means something only if many nearby frames are still taken.
    EXPECT_GT(figures.taken, figures.frames / 10) << figures.taken << " of " << figures.frames;
}

// Returns indexes instead of the entries themselves, which keeps the test parameter a plain
// number. GoogleTest evaluates this after `main` has started, by which time venues that register
// during static initialisation are in the list.
std::vector<std::size_t> venues_with_frames() {
    std::vector<std::size_t> out;
    const std::vector<VenueUnderTest>& all = venues_under_test();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!all[i].frames.empty()) out.push_back(i);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Conformance, StreamScanners, ::testing::ValuesIn(venues_with_frames()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a case
                             // name and wants each name once, so the venue names used here must
                             // keep to that.
                             return std::string(venues_under_test().at(info.param).capabilities->name);
                         });

}  // namespace
}  // namespace olvane::testing
