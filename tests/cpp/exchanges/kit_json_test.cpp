// The kit's JSON reading: the body reader against the JSON facility, the
// duplicate-key rules, the refusals the facility does not make, exact number
// texts, positions, and records read from field tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane::kit {
namespace {

using Kind = ExchangeError::Kind;

// The facility's verdict on a text: its value, or its error text.
std::optional<json> facility(const std::string& text, std::string* error) {
    // json::parse throws a parse_error for bad syntax and an out_of_range for a number too large
    // for a double, such as 1e309. Catching their shared base turns both into a refusal that can
    // be compared.
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        *error = reader_text(e.what());
        // The error text is written before this return and left untouched on success, so a caller
        // may read it only when no value came back.
        return std::nullopt;
    }
}

// The expected verdicts are not written down: the facility is asked about each text, and both kit
// readers must agree with it on acceptance, value and error text.
TEST(KitJson, BodyReaderAcceptsExactlyWhatTheFacilityAccepts) {
    // Many entries come in pairs around a limit. 18446744073709551615 is the largest unsigned
    // 64-bit integer and the next entry is one past it; -9223372036854775808 is the lowest signed
    // one, again followed by its neighbour. The strings cover a valid surrogate pair, lone
    // surrogates, a raw tab, a byte that is not UTF-8 and a surrogate encoded as UTF-8.
    const std::string texts[] = {
        "{}", "[]", " 1 ", "-0", "0.5", "1e5", "1E-2", "-12.5e+3", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "1e308", "1e309", "-1e999", "1e-400", "true", "false",
        "null", R"("a\u00e9\ud83d\ude00\n")", R"({"a":[1,{"b":null}],"c":"d"})", "01", "1.", ".5", "+1", "1e",
        "--1", "[1,]", "{,}", R"({"a" 1})", R"({"a":1,})", "[1 2]", "nul", "tru", R"("\x")", R"("\ud800")",
        R"("\udc00")", "\"a\tb\"", "\"\xff\"", "\"\xc3\xa9\"", "\"\xed\xa0\x80\"", "", "   ", "1 2", "[",
        R"({"a":)", "\"abc", "[[[[]]]]", R"({"":0})", "1.0e+5", "0e0", "-0.0",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::string facility_error;
        const std::optional<json> expected = facility(text, &facility_error);
        const Result<json> ours = parse_json(text);
        const Result<Document> doc = parse_document(text, DuplicateKeys::KeepLast);
        // These must be ASSERT and not EXPECT, because the branches below take value() or error()
        // according to the facility's verdict. A mismatch ends the whole test, and the trace names
        // the text that caused it.
        ASSERT_EQ(ours.ok(), expected.has_value());
        ASSERT_EQ(doc.ok(), expected.has_value());
        if (expected) {
            EXPECT_EQ(ours.value(), *expected);
            // Equality in the JSON library looks across number kinds, so 1 equals 1.0. Comparing
            // the type as well catches an integer that was read as a floating point number, or the
            // reverse.
            EXPECT_EQ(ours.value().type(), expected->type());
            EXPECT_EQ(doc.value().root(), *expected);
        } else {
            EXPECT_EQ(ours.error(), ExchangeError::deserialization(facility_error));
            EXPECT_EQ(doc.error(), ExchangeError::deserialization(facility_error));
        }
    }
}

TEST(KitJson, RepeatedKeysFollowTheStatedRule) {
    // Two keys repeat at different depths: `c` inside `b`, and `a` at the top. The second `c`
    // stands before the second `a`, so a reader that refuses on first sight must name `c`.
    const std::string text = R"({"a":1,"b":{"c":[1],"c":[2,3]},"a":{"x":4}})";
    const auto refused = parse_document(text, DuplicateKeys::Refuse);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ExchangeError::deserialization("duplicate field `c`"));
    const auto kept = parse_document(text, DuplicateKeys::KeepLast);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value().root(), json::parse(text));  // the facility keeps the last too
    // The replaced values leave no trace: the survivors' texts are their own.
    EXPECT_EQ(kept.value().text_of(kept.value().root()["a"]), R"({"x":4})");
    // The last value is kept inside nested objects too, and its text is the slice of the second
    // list, not of the first.
    EXPECT_EQ(kept.value().text_of(kept.value().root()["b"]["c"]), "[2,3]");
    EXPECT_EQ(parse_json(R"({"k":1,"k":2})", DuplicateKeys::Refuse).error(),
              ExchangeError::deserialization("duplicate field `k`"));
}

TEST(KitJson, NulBytesAndDeepNestingAreRefused) {
    // A reader that stopped at the NUL would read the prefix as the whole reply.
    for (const std::string& text : {std::string("4\0", 2), std::string("{\"code\":-2010,\"msg\":\"x\"}\0junk", 30),
                                   std::string("{\"a\":\"b\0c\"}", 11)}) {
        // The strings are built with explicit lengths because a plain literal would end at its
        // first NUL. The NUL stands after a whole number, after a whole object and inside a
        // string, and all three get the same refusal.
        const auto doc = parse_document(text, DuplicateKeys::Refuse);
        ASSERT_FALSE(doc.ok());
        EXPECT_EQ(doc.error(), ExchangeError::deserialization("the reply body holds a NUL byte"));
        EXPECT_FALSE(parse_json(text).ok());
    }
    // Both texts are balanced and otherwise valid, so depth alone decides: 300 levels exceed the
    // limit of 256, and 200 stay below it.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    EXPECT_EQ(parse_json(deep).error(), ExchangeError::deserialization("nesting deeper than 256 levels"));
    const std::string fine = std::string(200, '[') + std::string(200, ']');
    EXPECT_TRUE(parse_json(fine).ok());
}

TEST(KitJson, NumbersKeepTheirExactText) {
    // `p` has more digits than a double can hold, and `q` has 23 digits where an unsigned 64-bit
    // integer ends at 20. Neither survives a trip through the parsed value, so the getters have to
    // go back to the body's text.
    const std::string body = R"({"p":0.1000000000000000000001,"q":12345678901234567890123,"r":"7.5","s":1.50,"t":1e2})";
    const auto doc = parse_document(body, DuplicateKeys::Refuse);
    ASSERT_TRUE(doc.ok());
    // The context holds a pointer to the document, which must therefore outlive it. Through it the
    // getters below reach the written text of a number.
    const ReadContext ctx{&doc.value()};
    const json& root = doc.value().root();
    EXPECT_EQ(doc.value().text_of(root["p"]), "0.1000000000000000000001");
    // identical() is used where the written form matters, as with the trailing zero of 1.50 below;
    // plain equality is enough where only the value counts, as with 1e2 against 100.
    EXPECT_TRUE(decimal_field(root, "p", ctx).value().identical(Decimal::parse("0.1000000000000000000001").value()));
    EXPECT_EQ(decimal_field(root, "q", ctx).value(), Decimal::parse("12345678901234567890123").value());
    EXPECT_EQ(decimal_field(root, "r", ctx).value(), Decimal::parse("7.5").value());
    EXPECT_TRUE(decimal_field(root, "s", ctx).value().identical(Decimal::parse("1.50").value()));
    EXPECT_EQ(decimal_field(root, "t", ctx).value(), Decimal::parse("100").value());
    // Outside a document only the value is known.
    EXPECT_EQ(as_decimal(json(0.5)).value(), Decimal::parse("0.5").value());
    // No context is passed here: a getter can be called without one, and an absent member is still
    // refused by name.
    EXPECT_EQ(decimal_field(root, "missing").error(), ExchangeError::deserialization("missing decimal field \"missing\""));
    EXPECT_EQ(as_decimal(json(true)).error().kind(), Kind::Deserialization);
}

// Number texts are found by node wherever the number stands: directly in
// lists that grew while read, in nested lists, under a key given twice (the
// last stands), and among many; other values by walking the body again.
TEST(KitJson, EveryNumberKeepsItsOwnTextAndPlace) {
    const std::string body =
        "{\"a\":[1.50,[2.0,-0],{\"b\":3.10}],\"c\":1.0,\"c\":2.50,\"d\":[[7.0e0]],\"c\\u0021\":\n[\"x\", 4.00]}";
    const auto parsed = parse_document(body, DuplicateKeys::KeepLast);
    ASSERT_TRUE(parsed.ok());
    const Document& doc = parsed.value();
    const json& root = doc.root();
    EXPECT_EQ(doc.text_of(root["a"][0]), "1.50");
    EXPECT_EQ(doc.text_of(root["a"][1][0]), "2.0");
    // The integer value of -0 is plain zero and would print without its sign, so this text can
    // only come from the body.
    EXPECT_EQ(doc.text_of(root["a"][1][1]), "-0");
    EXPECT_EQ(doc.text_of(root["a"][2]["b"]), "3.10");
    EXPECT_EQ(doc.text_of(root["c"]), "2.50");
    EXPECT_EQ(doc.text_of(root["d"][0][0]), "7.0e0");
    // The text of a list is the exact slice of the body, including the space after the comma.
    EXPECT_EQ(doc.text_of(root["c!"]), "[\"x\", 4.00]");
    EXPECT_EQ(doc.text_of(root["c!"][0]), "\"x\"");
    EXPECT_EQ(doc.text_of(root["c!"][1]), "4.00");
    EXPECT_EQ(doc.position_of(root["c!"][1]), " at line 2 column 10");
    EXPECT_EQ(doc.position_of(root["c!"]), " at line 2 column 11");
    EXPECT_EQ(doc.text_of(root), body);
    // This value equals the first number in `a`, yet it has no text or position: nodes are matched
    // by identity, not by value.
    const json outside = 1.5;
    EXPECT_EQ(doc.text_of(outside), "");
    EXPECT_EQ(doc.position_of(outside), "");

    // Builds 5000 pairs such as [7.0,7], which makes 10000 numbers. The two members of a pair have
    // equal values but different texts, so a lookup that slipped to a neighbour would show.
    std::string many = "[";
    for (int i = 0; i < 5000; ++i) many += (i ? ",[" : "[") + std::to_string(i) + ".0," + std::to_string(i) + "]";
    many += "]";
    const auto big = parse_document(many, DuplicateKeys::Refuse);
    ASSERT_TRUE(big.ok());
    // A step of 7 samples the whole range without checking every pair. ASSERT stops at the first
    // mismatch instead of reporting hundreds.
    for (int i = 0; i < 5000; i += 7) {
        ASSERT_EQ(big.value().text_of(big.value().root()[i][0]), std::to_string(i) + ".0") << i;
        ASSERT_EQ(big.value().text_of(big.value().root()[i][1]), std::to_string(i)) << i;
    }
}

// Only numbers whose value does not give their text back keep a place; every
// other integer reads from its value. Each must still read exactly: beside
// its neighbours in long lists (read into lists sized ahead), where a
// repeated key replaced a noted number by one that would not be noted, and
// at the limits of the integer kinds.
TEST(KitJson, NumbersReadExactlyInLongListsAndUnderRepeatedKeys) {
    // Half of these can be printed back from their value: 7, -12, 0 and the two 64-bit limits. The
    // other half cannot: 1.10, -0, 1e2, 2.50E-3 and the integer one past the unsigned limit.
    // Cycling through them puts both sorts side by side.
    const std::vector<std::string> texts = {"1.10", "7", "-0", "1e2", "-12", "18446744073709551615",
                                            "18446744073709551616", "-9223372036854775808", "0", "2.50E-3"};
    // Under `k` and `z` the first value needs its text noted and the second does not. A note left
    // over from the first would make `k` read 1.50 and `z` read -0.
    std::string body = "{\"k\":1.50,\"k\":2,\"z\":-0,\"z\":0,\"m\":[";
    // 3000 outer elements, ten of them lists of 1100 (long lists within a
    // long list, counted once).
    for (int i = 0; i < 3000; ++i) {
        if (i != 0) body += ',';
        // True for 2, 302 and so on up to 2702, which gives the ten inner lists. The reading loop
        // below uses the same test and the same index formula, so the two must change together.
        if (i % 300 == 2) {
            body += '[';
            for (int j = 0; j < 1100; ++j) body += (j != 0 ? "," : "") + texts[(i + j) % texts.size()];
            body += ']';
        } else {
            body += texts[i % texts.size()];
        }
    }
    body += "]}";
    const auto parsed = parse_document(body, DuplicateKeys::KeepLast);
    ASSERT_TRUE(parsed.ok());
    const Document& doc = parsed.value();
    const ReadContext ctx{&doc};
    const json& root = doc.root();
    // The expected "2" comes from the surviving integer's value, although a number with a noted
    // text stood under the same key before it.
    EXPECT_EQ(field_kinds::NumberText::read(root["k"], ctx).value(), "2");
    EXPECT_TRUE(decimal_field(root, "k", ctx).value().identical(Decimal::parse("2").value()));
    EXPECT_EQ(field_kinds::NumberText::read(root["z"], ctx).value(), "0");
    const json& list = root["m"];
    ASSERT_EQ(list.size(), 3000u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i % 300 == 2) {
            // The size is asserted first because the inner loop indexes up to a fixed 1100, and
            // indexing a constant list past its end is undefined.
            ASSERT_EQ(list[i].size(), 1100u);
            for (std::size_t j = 0; j < 1100; ++j) {
                ASSERT_EQ(field_kinds::NumberText::read(list[i][j], ctx).value(), texts[(i + j) % texts.size()])
                    << i << ' ' << j;
            }
        } else {
            const std::string& text = texts[i % texts.size()];
            ASSERT_EQ(field_kinds::NumberText::read(list[i], ctx).value(), text) << i;
            ASSERT_TRUE(as_decimal(list[i], ctx).value().identical(parse_decimal(text).value())) << i;
        }
    }
    // Index (2 + 1099) % 10 is 1, so the expected text is "7". That is an integer with no noted
    // place, found here by walking the body to the last element of a long inner list.
    EXPECT_EQ(doc.text_of(list[2][1099]), texts[(2 + 1099) % texts.size()]);
    // The first value of `k` ends at column 9 and the second stands at column 15, so the position
    // belongs to the value that was kept.
    EXPECT_EQ(doc.position_of(root["k"]), " at line 1 column 15");
}

struct Leg {
    std::string id;
    std::int64_t n = 0;
};
// The initializers are what a caller sees when a member is not filled in. `note` starts with a
// visible text so that a test can tell "left alone" from "set to empty".
struct Reply {
    std::string code;
    std::uint64_t seq = 0;
    std::string note = "default";
    std::vector<Leg> legs;
    Decimal px;
    bool flag = false;
};

// The order of the fields is part of the table's meaning: when a record arrives as an array,
// elements are matched to fields by position, so ["b"] fills `id` and leaves the optional `n` at
// 0.
constexpr auto kLeg = record<Leg>("Leg", text("id", &Leg::id), i64("n", &Leg::n, Presence::Optional));
// Optional lets a member be absent, while Nullable lets it be null and keeps the default. The two
// optional fields stand last, so an array may end before them.
constexpr auto kReply =
    record<Reply>("Reply", text("code", &Reply::code), u64("seq", &Reply::seq),
                  text("note", &Reply::note, Presence::Nullable), list("legs", &Reply::legs, kLeg),
                  decimal("px", &Reply::px, Presence::Optional), boolean("flag", &Reply::flag, Presence::Optional));

TEST(KitJson, RecordsReadFromObjectsAndArrays) {
    // The unknown key `x` is passed over, even though repeated keys are refused. The null `note`
    // keeps its default, and `px` arrives here as a string.
    const auto object = read_body(kReply, R"({"x":[{}],"code":"0","seq":7,"note":null,"legs":[{"id":"a","n":-3}],"px":"1.5"})",
                                  DuplicateKeys::Refuse);
    ASSERT_TRUE(object.ok());
    EXPECT_EQ(object->code, "0");
    EXPECT_EQ(object->seq, 7u);
    EXPECT_EQ(object->note, "default");
    ASSERT_EQ(object->legs.size(), 1u);
    EXPECT_EQ(object->legs[0].n, -3);
    EXPECT_EQ(object->px, Decimal::parse("1.5").value());

    // Five elements fill `code`, `seq`, `note`, `legs` and `px` in table order, and the missing
    // sixth leaves `flag` false. The leg is itself an array, and `px` is a bare number this time.
    const auto array = read_body(kReply, R"(["1",2,"n",[["b"]],2.25])", DuplicateKeys::Refuse);
    ASSERT_TRUE(array.ok());
    EXPECT_EQ(array->note, "n");
    EXPECT_EQ(array->legs[0].id, "b");
    EXPECT_EQ(array->px, Decimal::parse("2.25").value());
    EXPECT_FALSE(array->flag);
}

TEST(KitJson, RecordRefusalsNameWhatWentWrong) {
    struct Case {
        std::string body;
        std::string text;
    };
    // Each body breaks one rule. A null `flag` is refused because Optional covers absence and not
    // null, 9223372036854775808 is one past the largest signed 64-bit integer, and an array may be
    // neither too short for the required fields nor longer than the table. An error inside a leg
    // comes out with no path to the leg.
    const Case cases[] = {
        {R"({"seq":1,"legs":[]})", "missing field `code`"},
        {R"({"code":0,"seq":1,"legs":[]})", "invalid type: integer `0`, expected a string"},
        {R"({"code":"0","seq":-1,"legs":[]})", "invalid value: integer `-1`, expected u64"},
        {R"({"code":"0","seq":1.5,"legs":[]})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"code":"0","seq":1,"legs":{}})", "invalid type: map, expected a sequence"},
        {R"({"code":"0","seq":1,"legs":[{"n":1}]})", "missing field `id`"},
        {R"({"code":"0","seq":1,"legs":[{"id":"a","n":9223372036854775808}]})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"code":"0","seq":1,"legs":[],"flag":null})", "invalid type: null, expected a boolean"},
        {R"({"code":"0","seq":1,"legs":[],"px":"x"})", "invalid decimal \"x\": Invalid decimal: unknown character"},
        {R"(["0",1])", "invalid length 2, expected struct Reply with 6 elements"},
        {R"(["0",1,"",[],"1",true,7])", "invalid length 7, expected struct Reply with 6 elements"},
        {R"("text")", "invalid type: string \"text\", expected struct Reply"},
        {R"({"code":"0","code":"1","seq":1,"legs":[]})", "duplicate field `code`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto r = read_body(kReply, c.body, DuplicateKeys::Refuse);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), ExchangeError::deserialization(c.text));
    }
}

// Both members stay strings, so the digits of a price or quantity are kept as sent.
struct Level {
    std::string price, quantity;
};
struct Book {
    std::vector<Level> bids;
};
// The custom field hands the whole value of `bids` to TextPairs, which fills one Level from each
// two-element array: price first, quantity second.
constexpr auto kBook = record<Book>("Book", custom("bids", &Book::bids, TextPairs<Level>{}));

TEST(KitJson, TextPairsReadBookLevelsAndRefuseAnyOtherShape) {
    const auto book = read_body(kBook, R"({"bids":[["100.5","2"],["100","0.25"]]})", DuplicateKeys::Refuse);
    ASSERT_TRUE(book.ok());
    ASSERT_EQ(book->bids.size(), 2u);
    EXPECT_EQ(book->bids[1].price, "100");
    EXPECT_EQ(book->bids[1].quantity, "0.25");
    // An empty side of the book is a valid reply and not a missing one.
    EXPECT_TRUE(read_body(kBook, R"({"bids":[]})", DuplicateKeys::Refuse)->bids.empty());
    // The cases go from the outside in: the list itself, an entry that is not a pair, a pair of
    // the wrong length on either side, and then each of the two elements with a wrong type.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"bids":{}})", "invalid type: map, expected a sequence"},
        {R"({"bids":["100"]})", "invalid type: string \"100\", expected a tuple of size 2"},
        {R"({"bids":[["100"]]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"bids":[["100","1","x"]]})", "invalid length 3, expected a tuple of size 2"},
        {R"({"bids":[["100",1]]})", "invalid type: integer `1`, expected a string"},
        {R"({"bids":[[null,"1"]]})", "invalid type: null, expected a string"},
    };
    for (const auto& [body, text] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(read_body(kBook, body, DuplicateKeys::Refuse).error(), ExchangeError::deserialization(text));
    }
    EXPECT_EQ(read_body(kBook, "{\"bids\":\n[[\"1\",2]]}", DuplicateKeys::Refuse, true).error().text(),
              "invalid type: integer `2`, expected a string at line 2 column 7");
}

TEST(KitJson, RecordErrorsCarryThePositionWhenAskedFor) {
    const std::string body = "{\n  \"code\": \"0\",\n  \"seq\": 1,\n  \"legs\": [{\"id\": 5}]\n}";
    const auto r = read_body(kReply, body, DuplicateKeys::Refuse, /*positions=*/true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "invalid type: integer `5`, expected a string at line 4 column 19");
    // A missing field has no place of its own, so the position is that of the object's closing
    // brace: column 10 of the second line.
    const auto missing = read_body(kReply, "{\"code\":\"0\",\n\"legs\":[]}", DuplicateKeys::Refuse, true);
    EXPECT_EQ(missing.error().text(), "missing field `seq` at line 2 column 10");
    // Without positions, the same text alone.
    EXPECT_EQ(read_body(kReply, body, DuplicateKeys::Refuse).error().text(),
              "invalid type: integer `5`, expected a string");
}

TEST(KitJson, MemberGetters) {
    const json v = json::parse(R"({"s":"x","n":5,"u":18446744073709551615,"neg":-4,"f":1.5})");
    EXPECT_EQ(str_field(v, "s").value(), "x");
    // A number is not turned into a string, and the error calls the field missing although the key
    // is present. The lenient getter below gives an empty string for the same member, and also
    // when the value is not an object at all.
    EXPECT_EQ(str_field(v, "n").error(), ExchangeError::deserialization("missing string field \"n\""));
    EXPECT_EQ(str_or_empty(v, "n"), "");
    EXPECT_EQ(str_or_empty(json::array(), "s"), "");
    EXPECT_EQ(as_i64(v["n"]), 5);
    // The integer getters return nothing rather than wrap or round: the largest unsigned value
    // does not fit a signed integer, -4 does not fit an unsigned one, and 1.5 is not an integer.
    EXPECT_EQ(as_i64(v["u"]), std::nullopt);
    EXPECT_EQ(as_i64(v["neg"]), -4);
    EXPECT_EQ(as_i64(v["f"]), std::nullopt);
    EXPECT_EQ(as_u64(v["u"]), UINT64_MAX);
    EXPECT_EQ(as_u64(v["neg"]), std::nullopt);
    // Zero counts as "none" along with negative values; only amounts above zero pass through.
    EXPECT_EQ(positive_or_none(Decimal()), std::nullopt);
    EXPECT_EQ(positive_or_none(Decimal::from_i64(-1)), std::nullopt);
    EXPECT_EQ(positive_or_none(Decimal::from_i64(2)), Decimal::from_i64(2));
}

struct Fill {
    Decimal size;
};
constexpr auto kFill = record<Fill>("Fill", quantity("size", &Fill::size));

TEST(KitJson, NumberMembersRefuseMalformedTinyAndNegativeValues) {
    // `tiny` is quoted and `tinyn` is a bare number, so the refusal of too small a value is
    // checked on both routes. The bare numbers need the document's context, which is how `n` keeps
    // its trailing zero as 2.50.
    const auto body = parse_document(
        R"({"a":"1.50","n":2.50,"e":"","z":"null","j":null,"neg":"-1","nn":-2,"bad":"abc","tiny":"0.1e-400",)"
        R"("tinyn":1e-30,"b":true})",
        DuplicateKeys::Refuse);
    ASSERT_TRUE(body.ok());
    const json& v = body.value().root();
    const ReadContext ctx{&body.value()};
    // Turning a result into one string lets a single comparison cover value, written scale and
    // error text, so a table row can hold either outcome.
    const auto text = [](const Result<Decimal>& r) { return r ? r.value().to_string() : "error: " + r.error().text(); };
    struct Case {
        const char* key;
        std::string optional, optional_quantity, required_quantity;
    };
    // The parser's own messages are taken from the parser, so the table pins down what the getters
    // add, the field name, and not the wording of the parser.
    const std::string bad = "error: " + parse_decimal("abc").error().text();
    const std::string tiny = "error: " + parse_decimal("0.1e-400").error().text();
    const std::string tinyn = "error: " + parse_decimal("1e-30").error().text();
    // The optional getters read null, an absent key and the text "null" as zero, but still refuse
    // malformed or tiny values, so a bad number never passes as zero. A negative value passes the
    // plain decimal getter and fails both quantity getters. For the boolean, the required getter
    // reports a missing field where the optional ones name the type.
    const Case cases[] = {
        {"a", "1.50", "1.50", "1.50"},
        {"n", "2.50", "2.50", "2.50"},
        {"e", "0", "0", "error: " + parse_decimal("").error().text() + " in field `e`"},
        {"z", "0", "0", "error: " + parse_decimal("null").error().text() + " in field `z`"},
        {"j", "0", "0", "error: missing decimal field \"j\""},
        {"absent", "0", "0", "error: missing decimal field \"absent\""},
        {"neg", "-1", "error: negative quantity -1 in field `neg`", "error: negative quantity -1 in field `neg`"},
        {"nn", "-2", "error: negative quantity -2 in field `nn`", "error: negative quantity -2 in field `nn`"},
        {"bad", bad + " in field `bad`", bad + " in field `bad`", bad + " in field `bad`"},
        {"tiny", tiny + " in field `tiny`", tiny + " in field `tiny`", tiny + " in field `tiny`"},
        {"tinyn", tinyn + " in field `tinyn`", tinyn + " in field `tinyn`", tinyn + " in field `tinyn`"},
        {"b", "error: invalid type: boolean `true`, expected a decimal string or number in field `b`",
         "error: invalid type: boolean `true`, expected a decimal string or number in field `b`",
         "error: missing decimal field \"b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(text(optional_decimal_field(v, c.key, ctx)), c.optional);
        EXPECT_EQ(text(optional_quantity_field(v, c.key, ctx)), c.optional_quantity);
        EXPECT_EQ(text(quantity_field(v, c.key, ctx)), c.required_quantity);
    }
    // The decimal getters and the decimal field kind refuse a tiny value too.
    EXPECT_EQ(text(as_decimal(v["tiny"], ctx)), tiny);
    // Here the parser's message comes back without a field name, unlike in the quantity getters
    // above; the decimal field of a record behaves the same way in the next check.
    EXPECT_EQ(text(decimal_field(v, "tinyn", ctx)), tinyn);
    const auto reply = read_body(kReply, R"({"code":"0","seq":1,"legs":[],"px":1e-29})", DuplicateKeys::Refuse);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().text(), parse_decimal("1e-29").error().text());

    // The quantity field kind names its key and keeps the position.
    EXPECT_EQ(read_body(kFill, R"({"size":3})", DuplicateKeys::Refuse)->size, Decimal::from_i64(3));
    EXPECT_EQ(read_body(kFill, "{\n\"size\": \"-3\"}", DuplicateKeys::Refuse, true).error().text(),
              "negative quantity -3 in field `size` at line 2 column 12");
    EXPECT_EQ(read_body(kFill, R"({"size":"x"})", DuplicateKeys::Refuse).error().text(),
              parse_decimal("x").error().text() + " in field `size`");
    // A value of the wrong type is refused before any number is parsed, and this message does not
    // carry the field name.
    EXPECT_EQ(read_body(kFill, R"({"size":[]})", DuplicateKeys::Refuse).error().text(),
              "invalid type: sequence, expected a decimal string or number");
}

}  // namespace
}  // namespace olvane::kit
