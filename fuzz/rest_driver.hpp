// The driver of the REST fuzz targets: it runs a table of trait calls on one
// venue's client over a transport that answers with the fuzzer's bytes, and
// holds what each call gives to the contract every venue client keeps:
//
//   never throws         each call returns a value or an ExchangeError
//   no negative quantity order quantity and filled quantity, book level
//                        sizes, ticker and candle volume, balance locked
//                        (and free on spot), position quantity
//   no secret in errors  no error text shows a credential, or a signature,
//                        key or token value the client sent
//   short error texts    venue content in an error is cut to an excerpt
//   caller text encoded  the calls carry caller texts with characters that
//                        need encoding; no URL or body the transport saw
//                        holds them raw
//
// Input: a reply run (support/reply_text.hpp): bodies separated by the byte
// 0x1E, each optionally led by its status ("429 {...}"). Every call starts
// from the first reply and takes the next one for each request it sends;
// once they run out a request fails as a network error. "{{ECHO}}" in a body
// stands for the request it answers (method, URL, headers and body, escaped
// for a JSON string), as a proxy's error page that quotes the request back.
//
// The calls run in table order, on one client per market setting the venue
// routes (spot; USD-M futures one-way and hedge), so later calls meet the
// state earlier ones left. WebSocket connections are refused at once.
//
// Seeds are the replies the venue tests script (scripts/fuzz_seeds.sh);
// fuzz/rest.dict and the mutator at the end of this file (number signs)
// bring in what breaks a reply reader.
//
// A broken rule stops the run with "contract broken: <rule>: <where>: <what>",
// unless FUZZ_KEEP_GOING names a folder: then each distinct rule and call is
// reported once, its smallest input so far is kept there, and the run goes on.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kit/withheld.hpp"
#include "core/records.hpp"
#include "core/text.hpp"
#include "core/traits.hpp"
#include "support/reply_text.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::fuzz {

using testing::HttpScript;
using testing::SensitiveText;

// The rules, as the failure messages name them.
inline constexpr const char* kNeverThrows = "each call returns a value or an ExchangeError, never throws";
inline constexpr const char* kNoNegativeQuantity = "no negative quantity where none can be";
inline constexpr const char* kNoSecretInErrors = "no credential or signature in any error text";
inline constexpr const char* kShortErrors = "an error text carries at most an excerpt of venue content";
inline constexpr const char* kCallerTextEncoded = "no caller text unencoded in a request";

// Longer error texts carry venue content that was not cut.
inline constexpr std::size_t kErrorTextLimit = 1024;
// The caller text the calls pass as order ids, client ids, interval and
// market name: each of its characters but the letters needs encoding in a
// URL or a form, its quote in a JSON text.
inline constexpr std::string_view kCallerText = "a&b=c/d?e\"f g%h";

class Contract;

struct Call {
    std::string name;
    std::function<void(LiveClient&, Contract&)> run;
};

// One venue: how to build its client and what to call on it.
struct RestVenue {
    std::string name;
    kit::MarketSet markets;
    Credentials credentials;
    std::function<std::unique_ptr<LiveClient>(std::unique_ptr<HttpTransport>, const ClientConfig&, Credentials)> make;
    std::vector<Call> calls;
};

// ---- the transport ----

// The request as a proxy's error page would quote it back.
inline std::string echo_of(const HttpRequest& r) {
    std::string text = std::string(method_text(r.method)) + " " + r.url + "\n";
    for (const auto& [name, value] : r.headers) text += name + ": " + value + "\n";
    text += "\n" + r.body.value_or("");
    const std::string escaped = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return escaped.substr(1, escaped.size() - 2);
}

// Answers from the script's replies in order, "{{ECHO}}" replaced; with none
// left, a network error that names nothing of the request. Shows each
// request to `seen` before answering it.
class ReplyTransport final : public HttpTransport {
public:
    ReplyTransport(std::shared_ptr<HttpScript> script, std::function<void(const HttpRequest&)> seen)
        : script_(std::move(script)), seen_(std::move(seen)) {}

    Result<HttpResponse> execute(const HttpRequest& request) override {
        seen_(request);
        if (script_->replies.empty()) return ExchangeError::network("no reply left");
        Result<HttpResponse> next = std::move(script_->replies.front());
        script_->replies.pop_front();
        if (next) {
            std::string& body = next.value().body;
            constexpr std::string_view kEcho = "{{ECHO}}";
            for (auto at = body.find(kEcho); at != std::string::npos; at = body.find(kEcho, at)) {
                const std::string echo = echo_of(request);
                body.replace(at, kEcho.size(), echo);
                at += echo.size();
            }
        }
        return next;
    }

private:
    std::shared_ptr<HttpScript> script_;
    std::function<void(const HttpRequest&)> seen_;
};

// Refuses every connection at once: a call that fetches a token or a listen
// key over REST before it connects gets that far, and none waits for a peer.
class RefusingConnector final : public WsConnector {
public:
    using WsConnector::connect;
    Result<std::unique_ptr<WsConnection>> connect(const std::string&, const WsOptions&) override {
        return ExchangeError::not_connected();
    }
};

// ---- the contract ----

class Contract {
public:
    Contract(std::string_view input, std::vector<SensitiveText> secrets, MarketKind kind)
        : input_(input), secrets_(std::move(secrets)), spot_(kind == MarketKind::Spot) {}

    void enter(std::string where) { where_ = std::move(where); }

    // What a call gave.
    template <class T>
    void take(const Result<T>& r) {
        if (r) {
            value(r.value());
        } else {
            error(r.error());
        }
    }
    void take(const Status& s) {
        if (!s) error(s.error());
    }

    // A request as it is sent: caller texts only encoded; its secrets are
    // remembered for every error from then on, its own answer's first.
    void sent(const HttpRequest& r) {
        check_encoded(r.url, "URL", false);
        if (r.body && !r.body->empty()) {
            const char first = r.body->front();
            check_encoded(*r.body, "body", first == '{' || first == '[');
        }
        std::vector<SensitiveText> found;
        testing::add_request_secrets(found, r);
        for (SensitiveText& s : found) {
            bool known = false;
            for (const SensitiveText& k : secrets_) known = known || k.text == s.text;
            if (!known) secrets_.push_back(std::move(s));
        }
    }

    void broken(const char* rule, const std::string& what) {
        const std::string message = std::string(rule) + ": " + where_ + ": " + what;
        if (keep_going_folder() == nullptr) {
            std::fprintf(stderr, "contract broken: %s\n", message.c_str());
            std::abort();
        }
        // One report per rule and call; the smallest input kept.
        const std::string key = std::string(rule) + " | " + where_;
        auto& smallest = findings()[key];
        if (smallest != 0 && smallest <= input_.size()) return;
        if (smallest == 0) std::fprintf(stderr, "contract broken: %s\n", message.c_str());
        smallest = input_.size();
        std::string file = key;
        for (char& c : file)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) c = '_';
        std::ofstream(std::string(keep_going_folder()) + "/" + file, std::ios::binary) << input_;
        std::ofstream(std::string(keep_going_folder()) + "/" + file + ".txt") << message << "\n";
    }

private:
    void value(const Ticker& t) { quantity("Ticker.volume", t.volume); }
    void value(const std::vector<Candle>& candles) {
        for (const Candle& c : candles)
            if (c.volume() < 0) broken(kNoNegativeQuantity, "Candle.volume = " + plain_float_text(c.volume()));
    }
    void value(const OrderBookSnapshot& book) {
        for (const BookLevel& l : book.bids) quantity("bid level size", l.quantity);
        for (const BookLevel& l : book.asks) quantity("ask level size", l.quantity);
    }
    void value(const Order& o) {
        quantity("Order.quantity", o.quantity);
        quantity("Order.filled_quantity", o.filled_quantity);
    }
    void value(const std::vector<Order>& orders) {
        for (const Order& o : orders) value(o);
    }
    void value(const std::vector<Balance>& balances) {
        for (const Balance& b : balances) {
            // A futures account's available margin may stand below zero
            // (losses beyond the collateral): the venue's figure is kept.
            if (spot_) quantity("Balance.free of " + b.asset, b.free);
            quantity("Balance.locked of " + b.asset, b.locked);
        }
    }
    void value(const std::vector<Position>& positions) {
        for (const Position& p : positions) quantity("Position.quantity", p.quantity);
    }
    void value(const std::vector<BatchLeg>& legs) {
        for (const BatchLeg& leg : legs) take(leg);
    }

    void quantity(const std::string& field, const Decimal& q) {
        if (q.is_negative()) broken(kNoNegativeQuantity, field + " = " + q.to_string());
    }

    // As the caller sees it: the module's last step withholds what every
    // live client withholds (kit::withhold_known_secrets).
    void error(const ExchangeError& raw) {
        const ExchangeError e = kit::withhold_known_secrets(raw);
        const std::string text = e.to_string();
        std::string shown;
        for (const SensitiveText& s : secrets_) {
            if (text.find(s.text) != std::string::npos || e.code().find(s.text) != std::string::npos)
                shown += (shown.empty() ? "" : ", ") + s.what;
        }
        if (!shown.empty()) broken(kNoSecretInErrors, shown + " in " + excerpt(text));
        if (text.size() > kErrorTextLimit)
            broken(kShortErrors, std::to_string(text.size()) + " characters: " + excerpt(text));
    }

    // Raw, a window of the caller text around a character that needs
    // encoding shows that the text went out unencoded; in a JSON text only a
    // raw quote does.
    void check_encoded(std::string_view sent, const char* what, bool json) {
        for (const std::string& caller : {std::string(kCallerText), ascii_upper(kCallerText)}) {
            for (std::size_t i = 1; i + 1 < caller.size(); ++i) {
                const char c = caller[i];
                if (std::isalnum(static_cast<unsigned char>(c)) || (json && c != '"')) continue;
                const std::string window = caller.substr(i - 1, 3);
                if (sent.find(window) != std::string_view::npos)
                    broken(kCallerTextEncoded, std::string(what) + " holds " + quoted(window) + " raw: " +
                                                   excerpt(sent));
            }
        }
    }

    static std::string excerpt(std::string_view text) {
        constexpr std::size_t kShown = 300;
        return text.size() <= kShown ? quoted(text) : quoted(text.substr(0, kShown)) + "...";
    }
    static const char* keep_going_folder() {
        static const char* folder = std::getenv("FUZZ_KEEP_GOING");
        return folder;
    }
    static std::map<std::string, std::size_t>& findings() {
        static std::map<std::string, std::size_t> seen;
        return seen;
    }

    std::string_view input_;
    std::vector<SensitiveText> secrets_;
    bool spot_;
    std::string where_;
};

// The client of `Client` as every target builds it: fixed clock, then
// `setup` (a venue's own seams).
template <class Client>
RestVenue venue(const kit::Capabilities& caps, Credentials credentials, std::vector<Call> calls,
                std::function<void(Client&)> setup = {}) {
    RestVenue v{std::string(caps.reports), caps.routed, std::move(credentials), nullptr, std::move(calls)};
    v.make = [setup](std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                     Credentials keys) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<Client>(std::move(transport), config, std::optional<Credentials>(std::move(keys)));
        client->set_clock(testing::fixed_clock(1700000000123));
        client->with_ws_connector(std::make_unique<RefusingConnector>());
        if (setup) setup(*client);
        return client;
    };
    return v;
}

// ---- the run ----

struct MarketSetting {
    MarketKind kind;
    PositionMode mode;
    const char* name;
};
inline constexpr MarketSetting kSettings[] = {
    {MarketKind::Spot, PositionMode::OneWay, "spot"},
    {MarketKind::UsdMFutures, PositionMode::OneWay, "usdm-oneway"},
    {MarketKind::UsdMFutures, PositionMode::Hedge, "usdm-hedge"},
};

inline int run(const RestVenue& venue, const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<HttpResponse> replies = testing::split_replies(input);
    for (const MarketSetting& setting : kSettings) {
        if (!venue.markets.contains(setting.kind)) continue;
        Contract contract(input, testing::credential_texts(venue.credentials), setting.kind);
        auto script = std::make_shared<HttpScript>();
        ClientConfig config;
        config.market_kind = setting.kind;
        config.position_mode = setting.mode;
        const std::unique_ptr<LiveClient> client = venue.make(
            std::make_unique<ReplyTransport>(script, [&contract](const HttpRequest& r) { contract.sent(r); }), config,
            venue.credentials);
        for (const Call& call : venue.calls) {
            contract.enter(venue.name + " " + setting.name + " " + call.name);
            script->replies.assign(replies.begin(), replies.end());
            try {
                call.run(*client, contract);
            } catch (const std::exception& e) {
                contract.broken(kNeverThrows, std::string("threw ") + quoted(e.what()));
            } catch (...) {
                contract.broken(kNeverThrows, "threw a non-standard exception");
            }
        }
    }
    return 0;
}

// ---- the calls ----

inline Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

// `what` names the call in reports; `run` gives what the trait call returned.
template <class F>
Call call(std::string what, F run) {
    return Call{std::move(what), [run](LiveClient& c, Contract& contract) { contract.take(run(c)); }};
}

inline OrderRequest order(const Symbol& m, Side side, OrderType type, std::string_view qty,
                          std::optional<std::string_view> price = std::nullopt,
                          std::optional<std::string_view> stop = std::nullopt) {
    OrderRequest r;
    r.market = m;
    r.side = side;
    r.type = type;
    r.quantity = dec(qty);
    if (price) r.price = dec(*price);
    if (stop) r.stop_price = dec(*stop);
    return r;
}

// A market whose name is the caller text.
inline Symbol odd_market(const Symbol& m) { return Symbol(kCallerText, m.quote); }

inline std::vector<Call> market_data(const Symbol& m) {
    return {
        call("ticker", [m](LiveClient& c) { return c.ticker(m); }),
        call("ticker(odd market)", [m](LiveClient& c) { return c.ticker(odd_market(m)); }),
        call("klines(1m)", [m](LiveClient& c) { return c.klines(m, "1m", 10); }),
        call("klines(odd interval)", [m](LiveClient& c) { return c.klines(m, std::string(kCallerText), 5); }),
        call("order_book", [m](LiveClient& c) { return c.order_book(m, 20); }),
    };
}

inline std::vector<Call> trading(const Symbol& m) {
    const std::string id(kCallerText);
    OrderRequest limit = order(m, Side::Buy, OrderType::Limit, "1", "30000");
    limit.client_order_id = id;
    OrderRequest post_only = order(m, Side::Sell, OrderType::Limit, "2", "31000");
    post_only.post_only = true;
    OrderRequest ioc = order(m, Side::Buy, OrderType::Limit, "1", "30000");
    ioc.time_in_force = TimeInForce::Ioc;
    const OrderRequest market = order(m, Side::Sell, OrderType::Market, "1");
    const OrderRequest stop_limit = order(m, Side::Buy, OrderType::StopLimit, "1", "31500", "31000");
    OrderRequest stop_market = order(m, Side::Sell, OrderType::StopMarket, "1", std::nullopt, "29000");
    stop_market.reduce_only = true;
    return {
        call("place_order(limit, caller client id)", [=](LiveClient& c) { return c.place_order(limit); }),
        call("place_order(limit post-only)", [=](LiveClient& c) { return c.place_order(post_only); }),
        call("place_order(limit IOC)", [=](LiveClient& c) { return c.place_order(ioc); }),
        call("place_order(market)", [=](LiveClient& c) { return c.place_order(market); }),
        call("place_order(stop-limit)", [=](LiveClient& c) { return c.place_order(stop_limit); }),
        call("place_order(stop-market reduce-only)", [=](LiveClient& c) { return c.place_order(stop_market); }),
        call("cancel_order(12345)", [=](LiveClient& c) { return c.cancel_order(m, "12345"); }),
        call("cancel_order(caller id)", [=](LiveClient& c) { return c.cancel_order(m, id); }),
        call("query_order(12345)", [=](LiveClient& c) { return c.query_order(m, "12345"); }),
        call("query_order(caller id)", [=](LiveClient& c) { return c.query_order(m, id); }),
        call("open_orders(market)", [=](LiveClient& c) { return c.open_orders(m); }),
        call("open_orders(all)", [=](LiveClient& c) { return c.open_orders(std::nullopt); }),
        call("balances", [=](LiveClient& c) { return c.balances(); }),
    };
}

// What the user-data stream asks of REST (a listen key, a token) before it connects.
inline std::vector<Call> user_data() {
    return {
        call("subscribe_user_data", [](LiveClient& c) { return c.subscribe_user_data(); }),
        call("keepalive_user_data", [](LiveClient& c) { return c.keepalive_user_data(); }),
    };
}

inline std::vector<Call> derivatives(const Symbol& m) {
    return {
        call("positions(market)", [m](LiveClient& c) { return c.positions(m); }),
        call("positions(all)", [m](LiveClient& c) { return c.positions(std::nullopt); }),
        call("set_leverage", [m](LiveClient& c) { return c.set_leverage(m, 5); }),
        call("set_margin_mode", [m](LiveClient& c) { return c.set_margin_mode(m, MarginMode::Isolated); }),
        call("close_position", [m](LiveClient& c) { return c.close_position(m); }),
    };
}

inline std::vector<Call> amends(const Symbol& m) {
    const std::string id(kCallerText);
    return {
        call("amend_order(price)",
             [=](LiveClient& c) { return c.amend_order(m, "12345", dec("30100"), std::nullopt); }),
        call("amend_order(quantity, caller id)",
             [=](LiveClient& c) { return c.amend_order(m, id, std::nullopt, dec("2")); }),
        call("amend_order(both)", [=](LiveClient& c) { return c.amend_order(m, "12345", dec("30100"), dec("2")); }),
    };
}

inline std::vector<Call> batches(const Symbol& m) {
    const std::string id(kCallerText);
    OrderRequest first = order(m, Side::Buy, OrderType::Limit, "1", "30000");
    first.client_order_id = id;
    const OrderRequest second = order(m, Side::Sell, OrderType::Limit, "1", "32000");
    return {
        call("place_batch", [=](LiveClient& c) { return c.place_batch({first, second}); }),
        call("cancel_batch", [=](LiveClient& c) { return c.cancel_batch(m, {"12345", id}); }),
    };
}

inline std::vector<Call> oco(const Symbol& m) {
    OcoRequest r = testing::oco(Side::Sell, "1", "31000", "29000", m);
    r.stop_limit_price = dec("28900");
    r.list_client_order_id = std::string(kCallerText);
    return {call("place_oco", [r](LiveClient& c) { return c.place_oco(r); })};
}

// The groups of a venue's table, in order.
inline std::vector<Call> table(std::initializer_list<std::vector<Call>> groups) {
    std::vector<Call> out;
    for (const std::vector<Call>& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

}  // namespace olvane::fuzz

// libFuzzer's own mutation, for the custom mutator below.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

// One mutation in four turns a number's sign: a sign in the right place is
// rare by chance, and quantities are where a venue's negative value must be
// refused. The others are libFuzzer's (with the dictionary). Each target
// includes this header once.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    std::minstd_rand random(seed);
    if (random() % 4 != 0 || size == 0) return LLVMFuzzerMutate(data, size, max_size);
    const auto digit = [&](std::size_t i) { return data[i] >= '0' && data[i] <= '9'; };
    // Where numbers start: a digit after something that is neither a digit,
    // a point, nor a letter (so inside "v5" or "1.5" nothing is taken).
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < size; ++i) {
        const bool after_word = i > 0 && (digit(i - 1) || data[i - 1] == '.' || std::isalpha(data[i - 1]));
        if (digit(i) && !after_word) starts.push_back(i);
    }
    if (starts.empty()) return LLVMFuzzerMutate(data, size, max_size);
    const std::size_t at = starts[random() % starts.size()];
    if (at > 0 && data[at - 1] == '-') {
        std::memmove(data + at - 1, data + at, size - at);
        return size - 1;
    }
    if (size >= max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memmove(data + at + 1, data + at, size - at);
    data[at] = '-';
    return size + 1;
}
