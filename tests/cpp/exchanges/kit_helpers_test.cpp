/*
 * Pins the exchange kit's shared helpers down to exact values and error texts: market routing,
 * HTTP failures, decimals and quantities, balances, book levels, symbols, positions, orders and
 * the text to be signed. The helpers build on one another, and many expected messages are
 * parse_decimal's own error plus a field suffix, so a new wording there carries through to the
 * optional, quantity and balance tests. Its literal wording is held in the test of untrimmed
 * input. The tests keep no state between them; they share the constant kBlanks and the reader dec,
 * which goes through Decimal::parse so that expected values do not come from parse_decimal.
 */
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <variant>
#include <vector>

namespace olvane::kit {
namespace {

// The refusal texts carry a run of eighteen spaces in mid-sentence. They are compared whole, so a
// message with a single space there fails the tests.
const std::string kBlanks(18, ' ');

// Reads a literal for an expected value. A bad literal marks the test as failed and yields a
// default Decimal, so the test runs on instead of taking the value of a failed Result. The later
// namespace blocks of this file use it too.
Decimal dec(std::string_view text) {
    auto r = Decimal::parse(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value() : Decimal();
}

// The refusal has to be of the unsupported kind and name the venue and the market in words, since
// a request sent anyway would reach another market.
TEST(VenueHelpers, MarketRoutingRefusesWhatTheClientDoesNotRoute) {
    const MarketKind routed[] = {MarketKind::Spot, MarketKind::UsdMFutures};
    EXPECT_TRUE(ensure_market_routed("Binance", MarketKind::Spot, routed).ok());
    EXPECT_TRUE(ensure_market_routed("Binance", MarketKind::UsdMFutures, routed).ok());
    const std::pair<MarketKind, const char*> refused[] = {
        {MarketKind::CoinMFutures, "coin-margined (inverse) futures"},
        {MarketKind::Margin, "the margin market"},
    };
    for (const auto& [kind, phrase] : refused) {
        const Status s = ensure_market_routed("Binance", kind, routed);
        ASSERT_FALSE(s.ok());
        EXPECT_TRUE(s.error().is_unsupported());
        EXPECT_EQ(s.error().message(), std::string("Binance: ") + phrase +
                                           " is not routed by this client; the request would reach" + kBlanks +
                                           "a different market than the one asked for");
    }
    // The routed kinds may also come as a braced list. The phrase in the message describes the
    // market that was asked for, not the one that is routed.
    const Status spot_only = ensure_market_routed("Coinbase", MarketKind::UsdMFutures, {MarketKind::Spot});
    ASSERT_FALSE(spot_only.ok());
    EXPECT_EQ(spot_only.error().message(),
              "Coinbase: USD-margined (linear) futures is not routed by this client; the request would reach" +
                  kBlanks + "a different market than the one asked for");
    // An empty list routes nothing: even the spot market is refused, so there is no default kind.
    EXPECT_FALSE(ensure_market_routed("Kraken", MarketKind::Spot, std::span<const MarketKind>{}).ok());
    EXPECT_EQ(market_phrase(MarketKind::Spot), "the spot market");
}

// The message joins three things the caller gives: the venue, the feature and the reason in
// brackets. The closing words say why the order is refused and not sent without the feature.
TEST(VenueHelpers, UnsupportedFeatureText) {
    const ExchangeError e = unsupported_feature("Gate", "post-only", "the futures path has no post-only flag");
    EXPECT_TRUE(e.is_unsupported());
    EXPECT_EQ(e.message(),
              "Gate: post-only cannot be expressed on this order path (the futures path has no post-only flag);" +
                  kBlanks + "sending the order without it would place a different order than requested");
}

// 199 and 300 sit just outside the 2xx range on either side, so an off-by-one in the range check
// shows here. The decoding error is dropped in favour of the status as the code, and the
// 5000-character body is kept uncut, unlike the excerpt for a 2xx reply.
TEST(VenueHelpers, HttpFailureWithANon2xxStatusBecomesAVenueErrorWithTheWholeBody) {
    const std::string long_body(5000, 'x');
    for (const std::uint16_t status : {std::uint16_t{503}, std::uint16_t{199}, std::uint16_t{300}, std::uint16_t{404}}) {
        const ExchangeError e =
            map_http_failure(HttpResponse{status, {}, long_body}, ExchangeError::deserialization("expected value"));
        EXPECT_EQ(e, ExchangeError::venue(std::to_string(status), long_body));
    }
}

// The limit counts characters, not bytes, so that a cut never leaves half a UTF-8 sequence in the
// message.
TEST(VenueHelpers, HttpFailureWithA2xxStatusQuotesAtMost200Characters) {
    const std::string two_byte = "\xc3\xa9";            // é
    const std::string three_byte = "\xe2\x82\xac";      // €
    const std::string four_byte = "\xf0\x9f\x98\x80";   // 😀
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string snippet;
    };
    // The dots appear only when something was cut. 250 two-byte characters are 500 bytes and come
    // back as 200 characters, or 400 bytes, plus "..."; exactly 200 of them come back whole. With
    // 199 letters, the four-byte character is the 200th and stays, while the "b" after it is the
    // 201st and goes.
    const Case cases[] = {
        {200, "", ""},
        {200, std::string(200, 'a'), std::string(200, 'a')},
        {299, std::string(201, 'a'), std::string(200, 'a') + "..."},
        {204, repeat(two_byte, 250), repeat(two_byte, 200) + "..."},
        {200, repeat(two_byte, 200), repeat(two_byte, 200)},
        {200, std::string(199, 'a') + four_byte + "b", std::string(199, 'a') + four_byte + "..."},
        {200, std::string(199, 'a') + three_byte, std::string(199, 'a') + three_byte},
        // A stray byte counts as one character; a valid sequence is never split.
        {200, std::string(199, 'a') + "\xff" + two_byte, std::string(199, 'a') + "\xff..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.size());
        const ExchangeError e =
            map_http_failure(HttpResponse{c.status, {}, c.body}, ExchangeError::deserialization("missing field `x`"));
        // The original reason stays in front and the excerpt follows in brackets, even when the
        // body is empty: that gives "(body: )".
        EXPECT_EQ(e, ExchangeError::deserialization("missing field `x` (body: " + c.snippet + ")"));
    }
}

// Only a decoding failure is rewritten from the reply. A timeout, a venue error or a rate limit
// already says what happened, and replacing it would lose its kind, so it comes back equal under a
// 200 and a 500 alike.
TEST(VenueHelpers, HttpFailurePassesOtherErrorsAndDecodedValuesThrough) {
    const ExchangeError others[] = {ExchangeError::timeout(), ExchangeError::venue("-1121", "Invalid symbol."),
                                    ExchangeError::rate_limited(std::nullopt)};
    for (const ExchangeError& e : others) {
        for (const std::uint16_t status : {std::uint16_t{200}, std::uint16_t{500}}) {
            EXPECT_EQ(map_http_failure(HttpResponse{status, {}, "body"}, e), e);
        }
    }
    const HttpResponse bad{502, {}, "<html>bad gateway</html>"};
    // The overload for a Result looks at the response only when the Result has failed: a decoded 7
    // survives a 502, while the failed one turns into the venue error.
    const Result<int> decoded = map_http_failure(Result<int>(7), bad);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), 7);
    const Result<int> failed = map_http_failure(Result<int>(ExchangeError::deserialization("eof")), bad);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), ExchangeError::venue("502", "<html>bad gateway</html>"));
}

TEST(VenueHelpers, ParseDecimalTrimsAndAcceptsScientificNotation) {
    // The literals that hold a "7" after an escape are split in two because a hex escape takes
    // every hex digit that follows: "\x857" would be one escape, not a byte and a digit. The same
    // split appears before the "1" in the failure cases below.
    const std::pair<const char*, const char*> cases[] = {
        {" 1.50 ", "1.50"},
        {"1e-3", "0.001"},
        {"2.5E2", "250"},
        {"-0.5", "-0.5"},
        {"\t42\r\n", "42"},
        {"\xc2\x85" "7\xc2\xa0", "7"},                 // U+0085, U+00A0
        {"\xe1\x9a\x80" "7\xe2\x80\x80", "7"},         // U+1680, U+2000
        {"\xe2\x80\x8a" "7\xe2\x80\xa8", "7"},         // U+200A, U+2028
        {"\xe2\x80\xa9" "7\xe2\x80\xaf", "7"},         // U+2029, U+202F
        {"\xe2\x81\x9f" "7\xe3\x80\x80", "7"},         // U+205F, U+3000
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = parse_decimal(text);
        ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
        // Comparison with == goes by numeric value, so the scale is not checked here; identical()
        // below is the stricter test.
        EXPECT_TRUE(parsed.value() == dec(expected));
    }
    EXPECT_TRUE(parse_decimal(" 1.50 ").value().identical(dec("1.50")));  // the scale is kept
}

TEST(VenueHelpers, ParseDecimalFailureQuotesTheUntrimmedInput) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "invalid decimal \"\": Invalid decimal: empty"},
        {"   ", "invalid decimal \"   \": Invalid decimal: empty"},
        {" x ", "invalid decimal \" x \": Invalid decimal: unknown character"},
        {"1.2.3", "invalid decimal \"1.2.3\": Invalid decimal: two decimal points"},
        {"a\"b\\\t\n", "invalid decimal \"a\\\"b\\\\\\t\\n\": Invalid decimal: unknown character"},
        {"\xe2\x80\x8b" "1", "invalid decimal \"\\u{200b}1\": Invalid decimal: unknown character"},  // not White_Space
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = parse_decimal(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), ExchangeError::deserialization(message));
    }
    // With an "e" the scientific reader's reason is given.
    const auto sci = parse_decimal("1.5e");
    ASSERT_FALSE(sci.ok());
    // The reason is taken from parse_scientific itself, so its wording may change freely. The last
    // check keeps this meaningful: if both readers gave the same reason, the test could not tell
    // which one had been used.
    const std::string expected_reason = Decimal::parse_scientific("1.5e").error().text;
    EXPECT_EQ(sci.error().text(), "invalid decimal \"1.5e\": " + expected_reason);
    EXPECT_NE(expected_reason, Decimal::parse("1.5e").error().text);
}

TEST(VenueHelpers, NonZeroTextsThatRoundToZeroAreRefused) {
    // Beyond 28 fractional digits a non-zero value would read as zero.
    for (const char* text : {"0.1e-400", "1e-29", "1E-400", "-5e-29", "0.00000000000000000000000000001",
                             "0.000000000000000000000000000049", " 3e-1000000000000 ",
                             ".00000000000000000000000000005"}) {
        SCOPED_TRACE(text);
        const auto parsed = parse_decimal(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().text(),
                  "invalid decimal " + quoted(text) + ": Invalid decimal: non-zero value rounds to zero");
    }
    // Zero written any way is zero, and what rounds to the smallest step stays.
    for (const char* text : {"0", "0.000", "-0", "0e-400", "0.0E+5", "00.00"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(parse_decimal(text).ok());
        EXPECT_TRUE(parse_decimal(text).value().is_zero());
    }
    // 1e-28 is the smallest step and reads exactly. 6e-29 is more than half a step, so it rounds
    // up to 1e-28 and stands.
    EXPECT_EQ(parse_decimal("1e-28").value(), dec("0.0000000000000000000000000001"));
    EXPECT_EQ(parse_decimal("0.00000000000000000000000000006").value(), dec("0.0000000000000000000000000001"));
}

// Missing means blank after trimming, U+00A0 included, or the lower-case word null. These give a
// default Decimal, scale included, as identical() checks.
TEST(VenueHelpers, OptionalDecimalReadsOnlyMissingAsZero) {
    for (const char* text : {"", "   ", "null", " null ", "\xc2\xa0"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(parse_optional_decimal(text, "availBal").ok());
        EXPECT_TRUE(parse_optional_decimal(text, "availBal").value().identical(Decimal()));
    }
    EXPECT_TRUE(parse_optional_decimal(" 0.25 ", "availBal").value().identical(dec("0.25")));
    EXPECT_TRUE(parse_optional_decimal("1e2", "availBal").value() == dec("100"));
    EXPECT_TRUE(parse_optional_decimal("-3", "availBal").value() == dec("-3"));
    // A value that is there and does not read is an error naming the field.
    for (const char* text : {"abc", "NULL", "1.2.3", "zzz", "0.1e-400"}) {
        SCOPED_TRACE(text);
        const auto parsed = parse_optional_decimal(text, "availBal");
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().kind(), ExchangeError::Kind::Deserialization);
        // The field name is added behind parse_decimal's reason, so the message says both what is
        // wrong and where.
        EXPECT_EQ(parsed.error().text(), parse_decimal(text).error().text() + " in field `availBal`");
    }
}

// Three ways in share one rule. checked_quantity takes a number already read, parse_quantity a
// text that must be there, and parse_optional_quantity one that may be missing. Empty text is
// therefore an error for the second and zero for the third, while a negative amount fails in all
// three.
TEST(VenueHelpers, QuantitiesAreNeverNegative) {
    EXPECT_EQ(checked_quantity(dec("2.5"), "sz").value(), dec("2.5"));
    // Minus zero is not negative: it passes and equals zero.
    EXPECT_EQ(checked_quantity(dec("-0"), "sz").value(), Decimal());
    EXPECT_EQ(checked_quantity(dec("-2"), "sz").error(), ExchangeError::deserialization("negative quantity -2 in field `sz`"));
    EXPECT_EQ(parse_quantity(" 1.50 ", "executedQty").value().to_string(), "1.50");
    EXPECT_EQ(parse_quantity("-1", "executedQty").error().text(), "negative quantity -1 in field `executedQty`");
    // The message shows the number that was read, not the text: "-0.10" keeps its last zero,
    // whereas "-1e0" further down comes out as -1.
    EXPECT_EQ(parse_quantity("-0.10", "executedQty").error().text(), "negative quantity -0.10 in field `executedQty`");
    EXPECT_EQ(parse_quantity("x", "executedQty").error().text(), parse_decimal("x").error().text() + " in field `executedQty`");
    EXPECT_EQ(parse_quantity("", "executedQty").error().text(), parse_decimal("").error().text() + " in field `executedQty`");
    EXPECT_TRUE(parse_optional_quantity("", "cumExecQty").value().is_zero());
    EXPECT_EQ(parse_optional_quantity("zzz", "cumExecQty").error().text(),
              parse_decimal("zzz").error().text() + " in field `cumExecQty`");
    EXPECT_EQ(parse_optional_quantity("-1e0", "cumExecQty").error().text(), "negative quantity -1 in field `cumExecQty`");
}

// A difference below zero is raised to zero instead of failing: 3 - 5 would be -2 and gives 0.
// This is the opposite of a negative quantity read from a venue, which is an error.
TEST(VenueHelpers, ComputedQuantitiesNeverGoBelowZero) {
    EXPECT_EQ(quantity_difference(dec("10"), dec("4"), "locked").value(), dec("6"));
    EXPECT_EQ(quantity_difference(dec("3"), dec("5"), "locked").value(), Decimal());
    EXPECT_EQ(quantity_difference(dec("-1"), dec("0"), "locked").value(), Decimal());
    // Subtracting the negative adds the two, and twice this figure does not fit a Decimal.
    // Overflow is an error under the caller's label; it is neither clamped nor thrown.
    const Decimal max = dec("79228162514264337593543950335");
    EXPECT_EQ(quantity_difference(max, -max, "locked amount of BTC").error(),
              ExchangeError::deserialization("locked amount of BTC is out of range"));
}

// Trailing zeros go, no exponent is ever written, and minus zero loses its sign. Two decimals of
// equal value but different scale therefore give the same text, such as "1.500" and "1.5".
TEST(VenueHelpers, DecimalTextIsNormalisedPlainNotation) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.500", "1.5"}, {"100", "100"}, {"0.000", "0"}, {"-2.50", "-2.5"}, {"0.00100", "0.001"}, {"-0.0", "0"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(decimal_text(dec(in)), out) << in;
    EXPECT_EQ(decimal_text(parse_decimal("1e-8").value()), "0.00000001");
}

TEST(VenueHelpers, PercentEncodingKeepsOnlyUnreservedBytes) {
    // Encoding goes byte by byte with upper-case hex, so the two bytes of é become %C3%A9, and a
    // space becomes %20, not a plus. If "&" and "=" went through as they are, "1&side=SELL" would
    // add a parameter of its own to the query. The text with a zero byte is built with its length,
    // since a plain literal would end at that byte.
    const std::pair<std::string, std::string> cases[] = {
        {"BTCUSDT", "BTCUSDT"},
        {"abc-._~XYZ019", "abc-._~XYZ019"},
        {"1&side=SELL", "1%26side%3DSELL"},
        {"a b+c/d?e#f%", "a%20b%2Bc%2Fd%3Fe%23f%25"},
        {"\xc3\xa9", "%C3%A9"},
        {std::string("\0\xff", 2), "%00%FF"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(in), out) << in;
}

// Nothing is dropped, merged or renamed at this step: "btc" stays in lower case and the all-zero
// USDT entry remains. A missing amount reads as zero, as for ETH. Adding up entries of one asset
// is merge_by_asset's part.
TEST(VenueHelpers, BalancesKeepEveryEntryInOrder) {
    const BalanceKeys keys{"availBal", "frozenBal"};
    const std::vector<RawBalance> raw = {
        {"btc", "1.5", "0.25"}, {"USDT", "0", "0"}, {"ETH", "", "null"}, {"XRP", " 3 ", " 2 "}};
    const std::vector<Balance> expected = {
        {"btc", dec("1.5"), dec("0.25")}, {"USDT", dec("0"), dec("0")}, {"ETH", Decimal(), Decimal()},
        {"XRP", dec("3"), dec("2")}};
    EXPECT_EQ(balance_from_raw(raw, keys).value(), expected);
    EXPECT_TRUE(balance_from_raw({}, keys).value().empty());
    // An amount that does not read, or is negative, fails the whole list.
    const std::pair<RawBalance, std::string> failures[] = {
        {{"BTC", "abc", "0"}, parse_decimal("abc").error().text() + " in field `availBal`"},
        {{"BTC", "1", "garbage"}, parse_decimal("garbage").error().text() + " in field `frozenBal`"},
        {{"BTC", "1", "-1"}, "negative quantity -1 in field `frozenBal`"},
        {{"BTC", "-0.5", "0"}, "negative quantity -0.5 in field `availBal`"},
    };
    for (const auto& [entry, text] : failures) {
        SCOPED_TRACE(text);
        // A good entry stands in front of the bad one, so the test also shows that no partial list
        // comes back. The field named in the error comes from keys, which lets a caller show the
        // venue's own names.
        const auto read = balance_from_raw({{"ETH", "1", "1"}, entry}, keys);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), ExchangeError::deserialization(text));
    }
}

// The name is upper-cased first and then compared whole with the aliases. "ETH.F" therefore passes
// unchanged, and the suffix is not cut off.
TEST(VenueHelpers, AssetNamesAreTheSymbols) {
    constexpr AssetAlias kAliases[] = {{"XBT", "BTC"}, {"ZUSD", "USD"}};
    EXPECT_EQ(asset_name("XBT", kAliases), "BTC");
    EXPECT_EQ(asset_name("zusd", kAliases), "USD");  // looked up after upper-casing
    EXPECT_EQ(asset_name("usdt", kAliases), "USDT");
    EXPECT_EQ(asset_name("btc"), "BTC");
    EXPECT_EQ(asset_name("ETH.F"), "ETH.F");
}

TEST(VenueHelpers, BalancesOfOneAssetAreSummedAndSortedByAsset) {
    const std::vector<Balance> merged =
        merge_by_asset({{"USDT", dec("1"), dec("0")}, {"BTC", dec("0.5"), dec("0")}, {"USDT", dec("0"), dec("2")},
                        {"BTC", dec("0.25"), dec("0.1")}})
            .value();
    EXPECT_EQ(merged, (std::vector<Balance>{{"BTC", dec("0.75"), dec("0.1")}, {"USDT", dec("1"), dec("2")}}));
    EXPECT_TRUE(merge_by_asset({}).value().empty());
    const Decimal most = dec("79228162514264337593543950335");
    // A sum too large for a Decimal fails and names the asset, so no wrapped or cut total can come
    // back.
    EXPECT_EQ(merge_by_asset({{"X", most, dec("0")}, {"X", most, dec("0")}}).error(),
              ExchangeError::deserialization("balance of \"X\" is out of range"));
}

TEST(VenueHelpers, TextBookLevelsFailOnTheFirstBadText) {
    const auto ok = collect_book_levels({{"100.5", "2"}, {"100", "0.5"}});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value(), (std::vector<BookLevel>{{dec("100.5"), dec("2")}, {dec("100"), dec("0.5")}}));
    EXPECT_TRUE(collect_book_levels({}).value().empty());

    // A bad price is reported, the quantity is not read.
    const auto bad_price = parse_book_level({"p", "q"});
    // Both texts are bad, so finding "p" in the message shows that the price is read first.
    ASSERT_FALSE(bad_price.ok());
    EXPECT_NE(bad_price.error().text().find("\"p\""), std::string::npos);
    const auto bad_qty = parse_book_level({"1", "q"});
    ASSERT_FALSE(bad_qty.ok());
    EXPECT_NE(bad_qty.error().text().find("\"q\""), std::string::npos);

    // The second and third levels are both bad. The error has to be the one for "x", which fixes
    // the reading order and shows that reading stops there.
    const auto second_bad = collect_book_levels({{"1", "1"}, {"2", "x"}, {"y", "3"}});
    ASSERT_FALSE(second_bad.ok());
    EXPECT_EQ(second_bad.error(), parse_decimal("x").error());

    // A size is a quantity: zero (a level removed) stands, a negative one fails.
    EXPECT_EQ(parse_book_level({"1", "0"}).value(), (BookLevel{dec("1"), Decimal()}));
    EXPECT_EQ(parse_book_level({"0", "-1"}).error(), ExchangeError::deserialization("negative quantity -1 in a book level"));
    EXPECT_EQ(collect_book_levels({{"1", "1"}, {"2", "-0.5"}}).error(),
              ExchangeError::deserialization("negative quantity -0.5 in a book level"));
    // Only the size has a sign rule here; a negative price passes through unchanged.
    EXPECT_EQ(checked_book_level(BookLevel{dec("-1"), dec("2")}).value(), (BookLevel{dec("-1"), dec("2")}));
    EXPECT_FALSE(checked_book_level(BookLevel{dec("1"), dec("-2")}).ok());
}

TEST(VenueHelpers, CheckedJsonBookLevels) {
    using nlohmann::json;
    // Price and quantity must be JSON strings. A bare number such as 1.5 counts as missing, not as
    // a price, and the price is looked at before the quantity. Once both are strings, the errors
    // are those of parse_decimal and of the negative-size check.
    const std::pair<json, std::string> failures[] = {
        {json::parse(R"(["1.5"])"), "deserialization error: depth quantity missing"},
        {json::parse(R"([1.5, 2])"), "deserialization error: depth price missing"},
        {json::parse(R"(["1.5", 2])"), "deserialization error: depth quantity missing"},
        {json::parse(R"([])"), "deserialization error: depth price missing"},
        {json::parse(R"({"price":"1"})"), "deserialization error: depth level not an array"},
        {json::parse(R"("1.5")"), "deserialization error: depth level not an array"},
        {json::parse(R"(["x", "2"])"), parse_decimal("x").error().to_string()},
        {json::parse(R"(["1", "y"])"), parse_decimal("y").error().to_string()},
        {json::parse(R"(["0", "-1"])"), "deserialization error: negative quantity -1 in a book level"},
        {json::parse(R"(["1", "1e-400"])"), parse_decimal("1e-400").error().to_string()},
    };
    for (const auto& [level, text] : failures) {
        SCOPED_TRACE(level.dump());
        const auto parsed = parse_checked_book_level(level);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().kind(), ExchangeError::Kind::Deserialization);
        EXPECT_EQ(parsed.error().to_string(), text);
    }
    EXPECT_EQ(parse_checked_book_level(json::parse(R"(["1.5", "2"])")).value(), (BookLevel{dec("1.5"), dec("2")}));
    // Elements after the second are ignored, so a longer level still reads.
    EXPECT_EQ(parse_checked_book_level(json::parse(R"(["1", "2", "3"])")).value(), (BookLevel{dec("1"), dec("2")}));

    const json levels = json::parse(R"([["1", "2"], ["3", "4"]])");
    const std::vector<BookLevel> expected = {{dec("1"), dec("2")}, {dec("3"), dec("4")}};
    EXPECT_EQ(collect_checked_book_levels(levels).value(), expected);
    // A JSON array and a vector of its elements are both taken and have to give the same levels.
    EXPECT_EQ(collect_checked_book_levels(std::vector<json>(levels.begin(), levels.end())).value(), expected);
    EXPECT_TRUE(collect_checked_book_levels(json::array()).value().empty());
    // The second level lacks its quantity and the third is wrong as well; the first failure in
    // order is the one reported.
    EXPECT_EQ(collect_checked_book_levels(json::parse(R"([["1", "2"], ["3"], [4]])")).error(),
              ExchangeError::deserialization("depth quantity missing"));
    // An object in place of the list is an error, not an empty book. Only its kind is fixed here,
    // so the wording is free.
    EXPECT_EQ(collect_checked_book_levels(json::parse(R"({"bids":[]})")).error().kind(),
              ExchangeError::Kind::Deserialization);
}

// The first "-" or "/" splits, whichever it is, and the rest stays together as the quote:
// "BTC-USDT-SWAP" gives BTC and "USDT-SWAP". Both halves are upper-cased.
TEST(VenueHelpers, SplitVenueSymbolAtTheFirstSeparator) {
    const std::pair<const char*, Symbol> splits[] = {
        {"btc-usdt", Symbol("BTC", "USDT")},
        {"ETH/BTC", Symbol("ETH", "BTC")},
        {"BTC-USDT-SWAP", Symbol("BTC", "USDT-SWAP")},
        {"a/b-c", Symbol("A", "B-C")},
    };
    for (const auto& [id, symbol] : splits) EXPECT_EQ(split_venue_symbol(id).value(), symbol) << id;
    // Neither half may be empty. For "-BTC-USDT" the leading dash is the first separator and
    // leaves no base, and the search does not go on to the second one. The error carries the id as
    // it was given.
    for (const char* id : {"BTCUSDT", "-BTC", "BTC-", "-BTC-USDT", "/", "", "BTC/"}) {
        SCOPED_TRACE(id);
        const auto r = split_venue_symbol(id);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), ExchangeError::invalid_symbol(id));
    }
}

// This look-up never fails: an id that is not in the map becomes the base in upper case with an
// empty quote. Callers can recognise a miss by that empty quote, which also leaves a trailing
// slash in the text.
TEST(VenueHelpers, LookupVenueSymbol) {
    EXPECT_EQ(lookup_venue_symbol({}, "ethbtc"), Symbol("ETHBTC", ""));
    const VenueSymbolMap map = {{"BTCUSDT", Symbol("BTC", "USDT")}};
    EXPECT_EQ(lookup_venue_symbol(map, "BTCUSDT"), Symbol("BTC", "USDT"));
    const Symbol miss = lookup_venue_symbol(map, "btcusdt");  // case-sensitive
    EXPECT_EQ(miss, Symbol("BTCUSDT", ""));
    EXPECT_EQ(miss.to_string(), "BTCUSDT/");
}

TEST(VenueHelpers, LastMarketArgIsTheCallersMemoOrAFreshOneOfTheCallsOwn) {
    // A reader's call reads "BTCUSDT" through its memo; `reads` counts the
    // look-ups the memo could not spare.
    int reads = 0;
    // The default argument brings a memo of its own for the one call, while passing a LastMarket
    // makes the call work on the caller's. The lambda returns the symbol by value, so the result
    // does not depend on a memo that ends with the call.
    const auto read_id = [&reads](LastMarketArg arg = {}) {
        LastMarket& memo = arg;
        return *memo.of("BTCUSDT", [&] {
            ++reads;
            return Result<Symbol>(Symbol("BTC", "USDT"));
        });
    };
    EXPECT_EQ(read_id(), Symbol("BTC", "USDT"));
    EXPECT_EQ(read_id(), Symbol("BTC", "USDT"));
    EXPECT_EQ(reads, 2);  // nothing kept from call to call
    LastMarket kept;
    reads = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_id(kept), Symbol("BTC", "USDT"));
    EXPECT_EQ(reads, 1);  // the caller's memo, kept through its calls
    // The map given here is empty, so a fresh look-up could not find BTC/USDT and would give the
    // bare id as the base. The right answer can only come from what the memo kept.
    EXPECT_EQ(kept.looked_up({}, "BTCUSDT"), Symbol("BTC", "USDT"));  // read by the first call
}

// The member is read first and then looked up. An unknown id such as "ethbtc" is no failure and
// gives the look-up's fallback, whereas a number or an absent member gives exactly the error of
// str_field.
TEST(VenueHelpers, VenueSymbolFieldLooksUpTheNamedTextOrGivesTheMembersError) {
    const VenueSymbolMap map = {{"BTCUSDT", Symbol("BTC", "USDT")}};
    const nlohmann::json frame = {{"s", "BTCUSDT"}, {"t", "ethbtc"}, {"n", 7}};
    EXPECT_EQ(venue_symbol_field(frame, "s", map).value(), Symbol("BTC", "USDT"));
    EXPECT_EQ(venue_symbol_field(frame, "t", map).value(), Symbol("ETHBTC", ""));
    for (const char* key : {"n", "missing"}) {
        const Result<Symbol> read = venue_symbol_field(frame, key, map);
        ASSERT_FALSE(read.ok()) << key;
        EXPECT_EQ(read.error(), str_field(frame, key).error()) << key;
    }
}

// A fill equal to the quantity is a complete order and passes, so the limit is inclusive: 2 of 2
// stands and 2.5 of 2 does not. The refusal is the one checked_fill gives.
TEST(VenueHelpers, OrderEventRefusesAFillBeyondTheQuantity) {
    Order order;
    order.id = "1";
    order.quantity = dec("2");
    order.filled_quantity = dec("2");
    const Result<Event> whole = order_event(order);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(std::get<Order>(whole.value()).id, "1");

    order.filled_quantity = dec("2.5");
    const Result<Event> beyond = order_event(order);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error(), checked_fill(order).error());

    // A Result that has already failed passes its own error on, so a reader can hand its outcome
    // straight to order_event.
    const Result<Event> failed = order_event(Result<Order>(ExchangeError::deserialization("bad order")));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), ExchangeError::deserialization("bad order"));
}

// An entry matches only when both topic and kind do, and the topic is compared by case.
TEST(VenueHelpers, SubscriptionListedMatchesTopicAndKind) {
    const std::vector<SubscriptionEntry> entries = {{"BTCUSDT", 0}, {"ETHUSDT", 2}};
    EXPECT_TRUE(subscription_listed(entries, "BTCUSDT", 0));
    EXPECT_FALSE(subscription_listed(entries, "BTCUSDT", 1));
    EXPECT_FALSE(subscription_listed(entries, "btcusdt", 0));
    EXPECT_TRUE(subscription_listed(entries, "ETHUSDT", 2));
    EXPECT_FALSE(subscription_listed({}, "BTCUSDT", 0));
}

// A side written apart leaves the size no sign to carry: a negative one is a
// broken figure naming its field, never a short; a zero one is no position,
// whatever its other figures hold.
TEST(VenueHelpers, SidedPositionReadsItsSizeAsAQuantity) {
    // The four texts fill the position's fields after the quantity in this order. The last one may
    // be negative, unlike the size.
    const PositionTexts figures{"30000", "30100", "10", "-1.5"};
    const Result<std::optional<Position>> held =
        sided_position("0.50", "total", PositionSide::Short, Symbol("BTC", "USDT"), figures);
    // Two layers are checked: the Result says whether the texts read, and the optional inside says
    // whether there is a position at all.
    ASSERT_TRUE(held && *held);
    EXPECT_EQ(**held, (Position{Symbol("BTC", "USDT"), PositionSide::Short, dec("0.5"), dec("30000"), dec("30100"),
                                dec("10"), dec("-1.5"), MarginMode::Cross}));
    for (const char* flat : {"0", "0.000"}) {
        // The first figure is "x" and the others are empty. With a zero size the answer is still
        // "no position" and no error, so the size has to be decided before the figures are read.
        const auto none = sided_position(flat, "total", PositionSide::Long, Symbol("BTC", "USDT"), {"x", "", "", ""});
        ASSERT_TRUE(none) << flat;
        EXPECT_FALSE(*none) << flat;
    }
    // An empty size is an error here and not a flat position, because the size is read as a value
    // that must be present.
    for (const char* broken : {"-1", "x", ""}) {
        const auto read = sided_position(broken, "total", PositionSide::Long, Symbol("BTC", "USDT"), figures);
        ASSERT_FALSE(read) << broken;
        EXPECT_EQ(read.error().kind(), ExchangeError::Kind::Deserialization) << broken;
        EXPECT_NE(read.error().text().find("total"), std::string::npos) << read.error().text();
    }
    // With a size above zero the figures do matter: one that does not read fails the whole
    // position.
    const auto bad_mark =
        sided_position("1", "total", PositionSide::Long, Symbol("BTC", "USDT"), {"30000", "bad", "10", "0"});
    EXPECT_FALSE(bad_mark);
}

// a and b differ in quantity alone, so the result shows which of the two was taken. Both parts of
// the symbol have to match: BTC/USD does not find BTC/USDT.
TEST(VenueHelpers, TakePositionForReturnsTheFirstMatch) {
    Position a;
    a.symbol = Symbol("BTC", "USDT");
    a.quantity = dec("1");
    Position b = a;
    b.quantity = dec("2");
    Position other;
    other.symbol = Symbol("ETH", "USDT");
    EXPECT_EQ(take_position_for({other, a, b}, Symbol("BTC", "USDT")), a);
    EXPECT_EQ(take_position_for({other}, Symbol("BTC", "USDT")), std::nullopt);
    EXPECT_EQ(take_position_for({}, Symbol("BTC", "USDT")), std::nullopt);
    EXPECT_EQ(take_position_for({a}, Symbol("BTC", "USD")), std::nullopt);
}

// The order takes the side opposite to the position, so the short is closed by a buy and the long
// by a sell. The second BTC position is a long of 5; picking it or netting the two would change
// both side and quantity. The order is reduce-only, so it cannot open a position the other way if
// the old one has gone in the meantime.
TEST(VenueHelpers, ClosingOrderFlattensTheFirstMatch) {
    Position first;
    first.symbol = Symbol("BTC", "USDT");
    first.side = PositionSide::Short;
    first.quantity = dec("0.010");
    Position second = first;
    second.side = PositionSide::Long;
    second.quantity = dec("5");
    Position other;
    other.symbol = Symbol("ETH", "USDT");
    other.side = PositionSide::Long;
    other.quantity = dec("7");
    const Result<OrderRequest> close = closing_order({other, first, second}, Symbol("BTC", "USDT"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->market, Symbol("BTC", "USDT"));
    EXPECT_EQ(close->side, Side::Buy);
    EXPECT_EQ(close->type, OrderType::Market);
    EXPECT_EQ(close->quantity, dec("0.01"));
    EXPECT_TRUE(close->reduce_only);
    EXPECT_FALSE(close->price);
    EXPECT_EQ(closing_order({other}, Symbol("ETH", "USDT"))->side, Side::Sell);
    // With nothing to close the answer is "not found", not an order with a zero quantity.
    EXPECT_EQ(closing_order({other}, Symbol("BTC", "USDT")).error(),
              ExchangeError::not_found("no open position for BTC/USDT"));
}

TEST(VenueHelpers, OrderOptionToList) {
    EXPECT_TRUE(order_option_to_list(std::nullopt).empty());
    Order o;
    o.id = "42";
    EXPECT_EQ(order_option_to_list(o), std::vector<Order>{o});
}

}  // namespace
}  // namespace olvane::kit

namespace olvane::kit {
namespace {

// The order is built from the request, with status New, under the id passed in. The client order
// id comes from the third argument alone: the request says "mine", yet the order has none until
// the caller passes it.
TEST(VenueHelpers, AcceptedOrderCarriesTheRequestUnderTheVenuesId) {
    OrderRequest r;
    r.market = Symbol("BTC", "USDT");
    r.side = Side::Sell;
    r.type = OrderType::Limit;
    r.quantity = dec("0.5");
    r.price = dec("43000.1");
    r.client_order_id = "mine";
    const Order o = accepted_order(r, "123", std::nullopt);
    EXPECT_EQ(o.id, "123");
    EXPECT_EQ(o.client_order_id, std::nullopt);
    EXPECT_EQ(o.symbol, r.market);
    EXPECT_EQ(o.side, Side::Sell);
    EXPECT_EQ(o.order_type, OrderType::Limit);
    EXPECT_EQ(o.status, OrderStatus::New);
    EXPECT_EQ(o.quantity, dec("0.5"));
    EXPECT_EQ(o.price, dec("43000.1"));
    EXPECT_EQ(accepted_order(r, "124", r.client_order_id).client_order_id, std::optional<std::string>("mine"));

    // A stop kind shows the trigger it was placed with; a plain order none,
    // whatever stop price the request also carried.
    r.stop_price = dec("42000");
    EXPECT_EQ(o.stop_price, std::nullopt);
    EXPECT_EQ(accepted_order(r, "125", std::nullopt).stop_price, std::nullopt);
    // The request is the same as for "125" except for its type, so it is the type that decides
    // whether the stop price of 42000 shows.
    r.type = OrderType::StopLimit;
    EXPECT_EQ(accepted_order(r, "126", std::nullopt).stop_price, dec("42000"));
    r.type = OrderType::StopMarket;
    r.price.reset();
    EXPECT_EQ(accepted_order(r, "127", std::nullopt).stop_price, dec("42000"));

    OcoRequest oco;
    oco.symbol = r.market;
    oco.quantity = dec("1");
    oco.price = dec("45000");
    oco.stop_price = dec("41000");
    // Both legs of the pair are shown as one StopLimit order: the limit leg's 45000 as the price
    // and the stop leg's 41000 as the trigger.
    const Order bracket = accepted_oco(oco, "128", std::nullopt);
    EXPECT_EQ(bracket.order_type, OrderType::StopLimit);
    EXPECT_EQ(bracket.price, dec("45000"));
    EXPECT_EQ(bracket.stop_price, dec("41000"));
}

}  // namespace
}  // namespace olvane::kit

namespace olvane::kit {
namespace {

// The text is the timestamp, method in capitals, path, query and body, joined without separators.
// The "?" appears only when there is a query. The venue computes its signature over what it
// receives, so a different order or an extra "?" would make it refuse the request. The timestamp
// goes in as given, whether in milliseconds or as an ISO date.
TEST(VenueHelpers, TimestampMethodPathBodyJoinsWhatGoesOut) {
    RequestParts get{HttpMethod::Get, "/api/v1/orders", "symbol=BTC-USDT&status=active", "", {}, Auth::Signed};
    EXPECT_EQ(timestamp_method_path_body("1700000000000", get),
              "1700000000000GET/api/v1/orders?symbol=BTC-USDT&status=active");
    RequestParts post{HttpMethod::Post, "/api/v5/trade/order", "", R"({"sz":"1"})", {}, Auth::Signed};
    EXPECT_EQ(timestamp_method_path_body("2020-12-08T09:08:57.715Z", post),
              R"(2020-12-08T09:08:57.715ZPOST/api/v5/trade/order{"sz":"1"})");
}

}  // namespace
}  // namespace olvane::kit
