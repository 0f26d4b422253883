// The frame scanner's strings and member names: a string is taken or declined
// on exactly the bytes the byte-by-byte rule names, wherever in a word of
// eight the telling byte falls, and a name is found only by its own text.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/exchanges/kit/json_scan.hpp"

namespace olvane::kit {
namespace {

// The rule, a byte at a time: plain printable ASCII up to the closing quote.
std::optional<std::string> plain_by_bytes(const std::string& text) {
    if (text.empty() || text[0] != '"') return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') return text.substr(1, i - 1);
        if (c < 0x20 || c > 0x7f || c == '\\') return std::nullopt;
    }
    return std::nullopt;
}

TEST(ScannerText, StringsStopAtTheFirstByteTheRuleNames) {
    // Bytes that end or spoil a string, and bytes next to them that do not.
    const std::vector<char> bytes{'"', '\\', '\0', '\x1f', ' ', '\x7f', '\x80', '\xff', '!', '#', '[', ']', 'a'};
    for (std::size_t length = 0; length <= 19; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const char b : bytes) {
                std::string text = "\"" + std::string(length, 'x') + "\"";
                text[1 + at] = b;
                // The same text cut short: no closing quote in reach.
                for (const std::string& t : {text, text.substr(0, 1 + at + 1), text + "tail"}) {
                    Scanner in(t);
                    std::string_view got;
                    const bool ok = in.plain_string(got);
                    const std::optional<std::string> want = plain_by_bytes(t);
                    ASSERT_EQ(ok, want.has_value()) << length << " " << at << " " << static_cast<int>(b);
                    if (ok) {
                        EXPECT_EQ(std::string(got), *want);
                    }
                }
            }
        }
    }
}

TEST(ScannerText, SkippedStringsTakeEscapesAndRefuseRawControlBytes) {
    const std::vector<std::pair<std::string, bool>> cases{
        {R"("abcdefghijklmnop")", true},           {R"("abcdefgh\"ijklmnop")", true},
        {R"("abcdefghijklmno\\")", true},          {R"("abcdefg\u00e9hijk")", true},
        {R"("\ud83d\ude00 and more text")", true}, {R"("abcdefghij\ude00")", false},
        {R"("abcdefghij\q")", false},              {"\"abcdefghij\x01klm\"", false},
        {"\"abcdefghijk\xc3\xa9\"", false},        {R"("abcdefghijklmnop)", false},
        {R"("abcdefghijklmno\")", false},          {R"("")", true}};
    for (const auto& [text, taken] : cases) {
        Scanner in(text);
        EXPECT_EQ(in.skip_string() && in.finished(), taken) << text;
    }
}

TEST(ScannerText, NamesAreFoundByTheirWholeText) {
    constexpr KeyTable<6> keys{{"e", "E", "price", "p", "sequenceStart", "sequenceEnd"}};
    EXPECT_EQ(keys.index("e"), 0);
    EXPECT_EQ(keys.index("E"), 1);
    EXPECT_EQ(keys.index("price"), 2);
    EXPECT_EQ(keys.index("p"), 3);
    EXPECT_EQ(keys.index("sequenceStart"), 4);
    EXPECT_EQ(keys.index("sequenceEnd"), 5);
    // A name that shares a prefix, a longer or shorter one, or one that differs
    // only by a zero byte is not a name of the table.
    for (const std::string_view other : {"", "pr", "prices", "ee", "sequenceStar", "sequenceStartX", "P"})
        EXPECT_EQ(keys.index(other), KeyTable<6>::kNone) << other;
    EXPECT_EQ(keys.index(std::string_view("p\0", 2)), KeyTable<6>::kNone);
    static_assert(KeyTable<2>{{"ts", "data"}}.index("data") == 1);
    // Long names alike in their first eight bytes and in size.
    constexpr KeyTable<4> long_keys{{"trade_price", "trade_pricf", "trade_volume", "orderbook_units"}};
    EXPECT_EQ(long_keys.index("trade_price"), 0);
    EXPECT_EQ(long_keys.index("trade_pricf"), 1);
    EXPECT_EQ(long_keys.index("trade_volume"), 2);
    EXPECT_EQ(long_keys.index("orderbook_units"), 3);
    for (const std::string_view other : {"trade_pric", "trade_priceX", "trade_prica", "orderbook_unitz", "trade_pr"})
        EXPECT_EQ(long_keys.index(other), KeyTable<4>::kNone) << other;
    static_assert(KeyTable<2>{{"orderbook_units", "timestamp"}}.index("timestamp") == 1);
    // Names of every length to twenty bytes, each against the same name with
    // one byte changed wherever it stands, found in a constant table too.
    const std::string base = "abcdefghijklmnopqrst";
    for (std::size_t n = 1; n <= base.size(); ++n) {
        const std::string name = base.substr(0, n);
        const KeyTable<2> table{{"zz", name}};
        EXPECT_EQ(table.index(name), 1) << name;
        for (std::size_t at = 0; at < n; ++at) {
            std::string other = name;
            other[at] = '_';
            EXPECT_EQ(table.index(other), KeyTable<2>::kNone) << other;
        }
    }
    // Names alike in their first and last eight bytes and in size, which no
    // slot can tell apart, are still told apart by their whole text.
    constexpr KeyTable<3> alike{{"abcdefgh_X_stuvwxyz", "abcdefgh_Y_stuvwxyz", "e"}};
    EXPECT_EQ(alike.index("abcdefgh_X_stuvwxyz"), 0);
    EXPECT_EQ(alike.index("abcdefgh_Y_stuvwxyz"), 1);
    EXPECT_EQ(alike.index("e"), 2);
    for (const std::string_view other : {"abcdefgh_Z_stuvwxyz", "abcdefgh__stuvwxyz", "E"})
        EXPECT_EQ(alike.index(other), KeyTable<3>::kNone) << other;
    // A full table: every name found in its own place, and none beside them.
    std::vector<std::string> many;
    for (int i = 0; i < 64; ++i) many.push_back((i % 2 ? "member_" : "m") + std::to_string(i));
    std::array<std::string_view, 64> many_views{};
    for (std::size_t i = 0; i < many.size(); ++i) many_views[i] = many[i];
    const KeyTable<64> full(many_views);
    for (std::size_t i = 0; i < many.size(); ++i) EXPECT_EQ(full.index(many[i]), static_cast<int>(i)) << many[i];
    for (const std::string_view other : {"m64", "member_64", "m1", "member_0", ""})
        EXPECT_EQ(full.index(other), KeyTable<64>::kNone) << other;
    static_assert(KeyTable<2>{{"sequenceStart", "sequenceStarx"}}.index("sequenceStarx") == 1);
    static_assert(KeyTable<2>{{"create_time_ms", "create_tame_ms"}}.index("create_tame_ms") == 1);
}

}  // namespace
}  // namespace olvane::kit
