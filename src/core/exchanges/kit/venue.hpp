// The facts every venue states about itself, as data: its names, the markets
// it routes, its test environment, the Python classes it serves and which of
// the optional order paths it offers. The binding's factories, the routing
// checks and the client base read them; no venue name is written anywhere
// else.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::kit {

// A set of market kinds.
class MarketSet {
public:
    constexpr MarketSet() = default;
    constexpr MarketSet(std::initializer_list<MarketKind> kinds) {
        for (const MarketKind k : kinds) bits_ |= bit(k);
    }
    constexpr bool contains(MarketKind k) const noexcept { return (bits_ & bit(k)) != 0; }
    constexpr bool empty() const noexcept { return bits_ == 0; }

private:
    static constexpr std::uint8_t bit(MarketKind k) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(k)); }
    std::uint8_t bits_ = 0;
};

inline constexpr MarketSet kSpotAndUsdM{MarketKind::Spot, MarketKind::UsdMFutures};
inline constexpr MarketSet kSpotOnly{MarketKind::Spot};

// An optional order path: native on the markets in `markets`; elsewhere the
// client answers "unsupported" with `refusal`, a sentence naming the venue
// and the way out.
struct Offering {
    MarketSet markets;
    std::string_view refusal;
    constexpr bool offered(MarketKind k) const noexcept { return markets.contains(k); }
};

// The client order id a client makes up for an order sent without one:
// `prefix`, then a '-' when `dash` is set, then a number from the client's
// counter (kit::IdCounter: one for the process, seeded with its first
// client's construction time in ms).
// `alphabet` and `max_length` are what the venue accepts in the whole id:
//   "olex-1700000000000"  {.prefix = kClientIdPrefix}
//   "olex1700000000000"   {.prefix = kClientIdPrefix, .dash = false,
//                          .alphabet = LettersAndDigits, .max_length = 32}
//   "t-olex-1700000000000" {.prefix = "t-olex"}
//   "1700000000000"       {.dash = false, .alphabet = Digits, .max_length = 18}
struct ClientIdForm {
    enum class Alphabet : std::uint8_t {
        Text,              // letters, digits, '-' and '_'
        LettersAndDigits,  // letters and digits only
        Digits,            // a positive integer
    };
    std::string_view prefix = {};
    bool dash = true;
    Alphabet alphabet = Alphabet::Text;
    std::size_t max_length = 36;
    // Whether stop orders get one too. False where the venue's stop-order
    // path takes no client order id, or names its stop orders itself.
    bool stops = true;

    // The id of `number`; none when it would break the form (a prefix or
    // dash outside the alphabet, a text longer than the limit, a zero where
    // the venue takes a positive integer).
    std::optional<std::string> id(std::uint64_t number) const;
};

// A venue's two words for the side of an order or a trade, both ways: the
// word it is sent as, and the side a reply's word names (any other word is
// an unreadable reply).
struct SideWords {
    std::string_view buy;
    std::string_view sell;

    constexpr std::string_view text(Side side) const noexcept { return side == Side::Buy ? buy : sell; }
    Result<Side> read(std::string_view word) const;
};

inline constexpr SideWords kLowerCaseSides{"buy", "sell"};

inline constexpr std::string_view kClientIdPrefix = "olex";

// A venue fact that differs by market (a path, a channel, a field name, a
// page size): its spot value and its USD-margined futures value. Any other
// kind reads the spot value; the routing check refuses its operations before
// anything is sent.
template <class T>
struct ByMarket {
    T spot = {};
    T futures = {};  // USD-margined futures

    constexpr const T& of(MarketKind k) const noexcept { return k == MarketKind::UsdMFutures ? futures : spot; }
};

// A path, channel or field name by market.
using MarketText = ByMarket<std::string_view>;

// The forms of one venue by market; none where the client leaves an order
// without an id of its own (the caller's id, when given, is always sent).
using ClientIds = ByMarket<std::optional<ClientIdForm>>;

struct Capabilities {
    std::string_view name;     // accepted by connect, lower case ("gateio")
    std::string_view reports;  // what the client's name() answers ("gate")
    std::string_view display;  // in routing and refusal texts ("Gate.io")
    MarketSet routed;          // what the venue's operations route
    MarketSet connect_routes;  // what the binding's connect check lets through
    bool has_testnet;          // a test environment exists and is used on request
    bool serves_services;      // UserData, Derivatives, WsExecution, AdvancedOrders
    Offering ws_place;         // place_order_ws
    Offering ws_cancel;        // cancel_order_ws
    Offering oco;
    Offering amend;
    ClientIds client_ids = {};  // filled in by the client base before sending
};

// The row of a spot venue without a test environment that serves the
// Exchange class alone: no private stream, derivatives, WebSocket orders,
// OCO or amend. `name` is also what its client reports.
constexpr Capabilities spot_exchange_only(std::string_view name, std::string_view display, ClientIds client_ids) {
    return Capabilities{.name = name,
                        .reports = name,
                        .display = display,
                        .routed = kSpotOnly,
                        .connect_routes = kSpotOnly,
                        .has_testnet = false,
                        .serves_services = false,
                        .ws_place = {},
                        .ws_cancel = {},
                        .oco = {},
                        .amend = {},
                        .client_ids = client_ids};
}

// The row one client of a venue with a client per API runs on: the venue's,
// routing that API's markets alone, so that a client built for another
// market refuses every call before anything is sent.
constexpr Capabilities routing_only(const Capabilities& venue, MarketSet markets) {
    Capabilities row = venue;
    row.routed = markets;
    return row;
}

// Where one market kind in one environment is reached: full base URLs, scheme
// and port included; empty where the venue has no such endpoint (or hands it
// out at run time).
struct HostRow {
    MarketKind market;
    bool testnet;
    std::string_view rest;            // "https://api.binance.com"
    std::string_view stream;          // public market stream
    std::string_view private_stream;  // user-data stream
    std::string_view orders;          // WebSocket order session
};

// The row of `market` in `testnet`; a kind without a row of its own takes the
// first row of the environment (its operations are refused by the routing
// check before anything is sent).
const HostRow& hosts_for(std::span<const HostRow> rows, MarketKind market, bool testnet);

// "the spot market", "USD-margined (linear) futures", ...
std::string_view market_phrase(MarketKind market) noexcept;

// Nothing when `market` is one of `routed`; otherwise Venue "unsupported"
// naming the venue and the market. Call before anything is sent or connected.
Status ensure_market_routed(std::string_view venue, MarketKind market, std::span<const MarketKind> routed);
Status ensure_market_routed(std::string_view venue, MarketKind market, std::initializer_list<MarketKind> routed);
Status ensure_market_routed(std::string_view venue, MarketKind market, MarketSet routed);

// Venue "unsupported": the order asked for `feature`, which this venue's order
// path cannot carry because `reason`.
ExchangeError unsupported_feature(std::string_view venue, std::string_view feature, std::string_view reason);

// Venue "unsupported" for a stop order on a path that cannot carry its trigger.
ExchangeError trigger_refusal(std::string_view venue);

// The checks every one-cancels-other path runs first: "quantity must be
// positive", "OCO prices must be positive", "stop limit price must be positive".
Status validate_oco(const Decimal& quantity, const Decimal& price, const Decimal& stop_price,
                    const std::optional<Decimal>& stop_limit_price);

}  // namespace olvane::kit
