// What the errors of one request must not show, and the step that finishes
// them: secrets out first, in every form a page may write them, then the cut.
#include "core/exchanges/kit/withheld.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/kit/rest.hpp"
#include "core/text.hpp"

namespace olvane::kit {
namespace {

// A passphrase with characters every escaping touches.
constexpr std::string_view kKey = "AKEY0123456789abcdef";
constexpr std::string_view kSecret = "s3cr3t/with+plus=";
constexpr std::string_view kPassphrase = "p\"a&s<s>'w/\u00e9";

Credentials credentials() {
    return Credentials{SecretString(kKey), SecretString(kSecret), SecretString(kPassphrase), std::nullopt};
}

TEST(Withheld, CredentialsGoInEveryFormAPageWritesThem) {
    const Withheld w(credentials());
    const std::vector<std::string> texts = {
        std::string(kKey),
        "key=" + std::string(kKey) + "&x=1",
        "s3cr3t%2Fwith%2Bplus%3D",             // percent-encoded, upper-case hex
        "s3cr3t%2fwith%2bplus%3d",             // lower-case hex
        R"(p\"a&s<s>'w/)" "\u00e9",           // JSON
        R"(p\"a&s<s>'w\/)" "\u00e9",          // JSON with "\/"
        R"(p\"a&s<s>'w/\u00e9)",              // JSON with non-ASCII escaped
        R"(s3cr3t\/with+plus=)",
        "p&quot;a&amp;s&lt;s&gt;&#39;w/\u00e9",  // HTML
        "p&quot;a&amp;s&lt;s&gt;&#x27;w/\u00e9",
        R"(p\"a&s<s>'w/)" "\u00e9",           // as quoted() writes it
    };
    for (const std::string& text : texts) {
        const std::string page = "<html><pre>" + text + "</pre></html>";
        EXPECT_TRUE(w.found_in(page)) << page;
        EXPECT_EQ(w.scrub(page), "<html><pre>" + std::string(text.starts_with("key=") ? "key=" : "") +
                                     std::string(kWithheldMark) + std::string(text.starts_with("key=") ? "&x=1" : "") +
                                     "</pre></html>")
            << page;
    }
    EXPECT_FALSE(w.found_in("nothing of the kind"));
    EXPECT_EQ(w.scrub("nothing of the kind"), "nothing of the kind");
}

TEST(Withheld, TheSigningStepsValuesGoButOrdinaryTextStays) {
    RequestParts parts{HttpMethod::Get, "/api/order", "symbol=BTCUSDT&quantity=1", {}, {}, Auth::Signed};
    parts.query += "&recvWindow=5000&timestamp=1700000000000&signature=abc%2Bdef%3D0123456789";
    parts.headers = {{"Content-Type", "application/json"},
                     {"X-KEY-VERSION", "2"},
                     {"Authorization", "Bearer eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl"}};
    Withheld w;
    w.add_signed("symbol=BTCUSDT&quantity=1", parts);
    const std::string echoed =
        "GET /api/order?symbol=BTCUSDT&quantity=1&recvWindow=5000&timestamp=1700000000000"
        "&signature=abc%2Bdef%3D0123456789 sig abc+def=0123456789 token eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl "
        "Content-Type: application/json X-KEY-VERSION: 2";
    const std::string m(kWithheldMark);
    EXPECT_EQ(w.scrub(echoed), "GET /api/order?symbol=BTCUSDT&quantity=1&recvWindow=5000&timestamp=" + m +
                                   "&signature=" + m + " sig " + m + " token " + m +
                                   " Content-Type: application/json X-KEY-VERSION: 2");
    // The header value whole, "Bearer" included.
    EXPECT_EQ(w.scrub("Bearer eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl"), m);
    // Short values are ordinary text; credentials are withheld however short.
    Withheld short_ones;
    short_ones.add_value("5000");
    EXPECT_EQ(short_ones.scrub("price 5000"), "price 5000");
    short_ones.add_credentials(Credentials{SecretString("k1"), SecretString("s1"), std::nullopt, std::nullopt});
    EXPECT_EQ(short_ones.scrub("k1 and s1"), m + " and " + m);
}

// Every character of `text` as a JSON \u escape, as some writers send a body.
std::string every_char_escaped(std::string_view text, bool upper) {
    std::string out;
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += "\\u00";
        out += hex[u >> 4];
        out += hex[u & 15];
    }
    return out;
}

TEST(Withheld, SecretsAreFoundHoweverJsonEscapesSpellThem) {
    Withheld w(credentials());
    w.add_value("c2lnbmF0dXJlIGhlcmU=");  // a base64 signature, its padding last
    w.add_value("sig\U0001F600nature");
    const std::string mark(kWithheldMark);
    const std::pair<std::string, std::string> cases[] = {
        // "=" as a writer that escapes = & < > ' spells it: the whole run
        // before the padding must not stay.
        {R"({"msg":"c2lnbmF0dXJlIGhlcmU\u003d"})", R"({"msg":")" + mark + R"("})"},
        {R"({"msg":"s3cr3t\/with\u002bplus\u003D"})", R"({"msg":")" + mark + R"("})"},
        // The passphrase: quote escaped one way, "&<>'" another, "/" a third.
        {R"(p\u0022a\u0026s\u003cs\u003e\u0027w\/\u00e9)", mark},
        {R"(p\"a&s<s>'w/\u00E9 and more)", mark + " and more"},
        // A body that escapes every character, in either case of hex.
        {R"({"echo":")" + every_char_escaped(kKey, true) + R"("})", R"({"echo":")" + mark + R"("})"},
        {"key " + every_char_escaped(kKey, false) + " end", "key " + mark + " end"},
        // Beyond the first plane: a surrogate pair is one character.
        {R"(x sig\ud83d\ude00nature y)", "x " + mark + " y"},
    };
    for (const auto& [text, scrubbed] : cases) {
        EXPECT_TRUE(w.found_in(text)) << text;
        EXPECT_EQ(w.scrub(text), scrubbed) << text;
    }
    // Escapes of other texts, broken escapes and an escaped backslash before
    // a "u" stay as they came.
    for (const std::string text : {R"(\u0041\u0042C and \u12 and \ud83d alone)", R"(AKEY0123456789abcde\\u0066)"}) {
        EXPECT_FALSE(w.found_in(text)) << text;
        EXPECT_EQ(w.scrub(text), text);
    }
}

TEST(Withheld, OverlappingSecretsBecomeOneMark) {
    Withheld w;
    w.add_value("ABCDEFGHIJ");
    w.add_value("GHIJKLMNOP");
    EXPECT_EQ(w.scrub("xABCDEFGHIJKLMNOPy"), "x" + std::string(kWithheldMark) + "y");
    EXPECT_EQ(w.scrub("ABCDEFGHIJABCDEFGHIJ"), std::string(kWithheldMark));
}

TEST(Withheld, FinishScrubsBeforeItCuts) {
    const std::string signature(64, 'f');
    Withheld w;
    w.add_value(signature);
    // The signature stands across the place where the text is cut: cutting
    // first would keep its first characters.
    const std::string before(kExcerptChars - kCutMarker.size() - 20, 'a');
    const std::string text = before + signature + std::string(1000, 'b');
    const ExchangeError e = w.finish(ExchangeError::venue("503", text));
    EXPECT_EQ(e.kind(), ExchangeError::Kind::Venue);
    EXPECT_EQ(e.code(), "503");
    EXPECT_EQ(e.message().find("ffffff"), std::string::npos) << e.message();
    EXPECT_EQ(e.message().substr(0, before.size() + kWithheldMark.size()), before + std::string(kWithheldMark));
    EXPECT_EQ(e.message().size(), kExcerptChars);
    EXPECT_TRUE(e.message().ends_with(kCutMarker));
    // The code is finished too; the kind and the delay stay.
    EXPECT_EQ(w.finish(ExchangeError::order_rejected(signature, "m")), ExchangeError::order_rejected("[withheld]", "m"));
    const ExchangeError limited = ExchangeError::rate_limited(std::chrono::seconds(2));
    EXPECT_EQ(w.finish(limited), limited);
    // Over a result: values pass, errors are finished.
    EXPECT_TRUE(w.finish(Result<int>(5)));
    EXPECT_EQ(w.finish(Status(ExchangeError::network(signature))).error(), ExchangeError::network("[withheld]"));
}

}  // namespace
}  // namespace olvane::kit
