// Decimals written as JSON numbers, read by the frame scanner from their own
// text: the same value, digits and scale as the document reader gives, and
// declined wherever the scanner cannot be sure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_scan.hpp"

namespace olvane::kit {
namespace {

// The document reader's decimal of `value` ({"v": value}).
std::string document_reading(const std::string& value) {
    auto doc = parse_document("{\"v\":" + value + "}", DuplicateKeys::Refuse);
    if (!doc) return "error: " + doc.error().to_string();
    auto d = as_decimal(doc.value().root()["v"], ReadContext{&doc.value()});
    return d ? d.value().to_string() : "error: " + d.error().to_string();
}

TEST(ScannerDecimal, ReadsNumbersAndStringsAsTheDocumentReaderDoes) {
    for (const std::string& value : std::vector<std::string>{"43000.10", "0", "-0", "-0.5", "5", "0.00000001", "18446744073709551615",
                                    "79228162514264337593543950335", "123456789.123456789", "\"1.50\"",
                                    "\" 2.5 \"", "\"-3\""}) {
        Scanner in(value);
        Decimal out;
        ASSERT_TRUE(in.decimal_value(out)) << value;
        EXPECT_TRUE(in.finished()) << value;
        EXPECT_EQ(out.to_string(), document_reading(value)) << value;
    }
}

TEST(ScannerDecimal, KeepsTheNumberText) {
    Scanner in("12.500,");
    std::string_view text;
    ASSERT_TRUE(in.number_text(text));
    EXPECT_EQ(text, "12.500");
    EXPECT_TRUE(in.eat(','));
}

TEST(ScannerDecimal, DeclinesWhatItIsNotSureOf) {
    const std::string long_integer(309, '9');
    for (const std::string& value : std::vector<std::string>{"1e5", "1E-3", "01", "1.", ".5", "-", "+1", "true", "null", "\"abc\"",
                                    "\"\\u0031\"", "[1]", "{}", "", long_integer, "\"\"",
                                    "792281625142643375935439503360"}) {
        Scanner in(value);
        Decimal out;
        EXPECT_FALSE(in.decimal_value(out) && in.finished()) << value;
    }
}

TEST(ScannerDecimal, QuantitiesAndTinyValuesAreLeftToTheDocumentReader) {
    // A negative quantity and a value that rounds to zero are declined, so
    // that the document reader refuses them.
    for (const std::string& value : std::vector<std::string>{"-1", "\"-0.5\"", "\"0.1e-400\"", "-0.00000001"}) {
        Scanner in(value);
        Decimal out;
        EXPECT_FALSE(in.quantity_value(out) && in.finished()) << value;
    }
    for (const std::string& value : std::vector<std::string>{"\"1e-400\"", "\"0.00000000000000000000000000001\""}) {
        Scanner in(value);
        Decimal out;
        EXPECT_FALSE(in.decimal_value(out)) << value;
    }
    for (const std::string& value : std::vector<std::string>{"0", "-0", "\"0\"", "2.5", "\"0.00000001\""}) {
        Scanner in(value);
        Decimal out;
        ASSERT_TRUE(in.quantity_value(out)) << value;
        EXPECT_EQ(out.to_string(), document_reading(value)) << value;
    }
    Scanner string_in("\"-2\"");
    Decimal out;
    EXPECT_FALSE(string_in.quantity_string(out));

    std::vector<BookLevel> levels;
    Scanner ok(R"([["1","0"],["2","3"]])");
    ASSERT_TRUE(ok.levels(levels));
    EXPECT_EQ(levels.size(), 2u);
    levels.clear();
    Scanner negative(R"([["1","2"],["0","-1"]])");
    EXPECT_FALSE(negative.levels(levels));
}

}  // namespace
}  // namespace olvane::kit
