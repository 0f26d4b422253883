// Decimals written as JSON numbers, read by the frame scanner from their own
// text: the same value, digits and scale as the document reader gives, and
// declined wherever the scanner cannot be sure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/values.hpp"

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

// The figures of the level sweep below: the short form at every length up to
// and past a 64-bit mantissa, zeros and signs, and every form the short reader
// leaves to the general one (exponents, leading zeros, bare points, blanks).
std::vector<std::string> level_figures() {
    std::vector<std::string> figures{"0", "-0", "0.0", "-0.00", "00", "01", "-01", "007", "1", "-1", "12", "52690.69",
                                     "0.36281", "-1.5", "1.", "5.", ".5", "-.5", "+1", "-", "--1", "1e5", "1E-3",
                                     "1.5e2", "-0e0", "0e0", "2.5E+2", "1.5.3", "0x1", "", "1 ", " 1", "1a",
                                     "0.0000000000000000000000000001", "0.00000000000000000000000000001",
                                     "79228162514264337593543950335", "79228162514264337593543950336",
                                     "18446744073709551615", "18446744073709551616", "9999999999999999999",
                                     "99999999999999999999", "0.1234567890123456789", "123456789.0123456789",
                                     "1234567890.123456789", "00000000000000000001", "0000000000000000001"};
    // Every split of up to nine digits by a point, so that a figure and the
    // byte after it end at every place of a word; zeros inside and in front.
    for (const std::string digits : {"918273645", "100020003"}) {
        for (std::size_t n = 1; n <= digits.size(); ++n) {
            const std::string run = digits.substr(0, n);
            figures.push_back(run);
            figures.push_back("0" + run);
            for (std::size_t point = 1; point < n; ++point)
                figures.push_back(run.substr(0, point) + "." + run.substr(point));
            figures.push_back("0." + run);
            figures.push_back("-0." + run);
        }
    }
    for (int digits = 17; digits <= 21; ++digits) {
        std::string whole(static_cast<std::size_t>(digits), '7');
        figures.push_back(whole);
        figures.push_back("-" + whole);
        for (int point = 1; point < digits; point += 6)
            figures.push_back(whole.substr(0, static_cast<std::size_t>(point)) + "." +
                              whole.substr(static_cast<std::size_t>(point)));
    }
    return figures;
}

// A figure as the general readers take it, without the short-figure path: a
// plain string's text or a JSON number's text, through parse_decimal.
bool general_decimal(Scanner& in, Decimal& out, bool quoted) {
    std::string_view text;
    if (!(quoted ? in.plain_string(text) : in.number_text(text))) return false;
    const Result<Decimal> parsed = parse_decimal(text);
    if (!parsed) return false;
    out = parsed.value();
    return true;
}

// The level readers as they were before their short-figure path: each figure
// through the general decimal readers.
bool general_levels(Scanner& in, std::vector<BookLevel>& out, bool numbers) {
    if (!in.at('[')) return false;
    return in.array([&] {
        BookLevel level;
        std::size_t n = 0;
        const bool ok = in.array([&] {
            ++n;
            const bool quoted = !numbers || in.at('"');
            if (n == 1) return general_decimal(in, level.price, quoted);
            if (n == 2) return general_decimal(in, level.quantity, quoted) && !level.quantity.is_negative();
            return in.skip_value(2);
        });
        if (!ok || n < 2) return false;
        out.push_back(level);
        return true;
    });
}

std::string shown(bool ok, const std::vector<BookLevel>& levels, const Scanner& in, const char* start) {
    if (!ok) return "declined";
    std::string text = "at " + std::to_string(in.mark() - start) + ":";
    // The text holds the value, its scale and its sign.
    for (const BookLevel& level : levels) text += " " + level.price.to_string() + "/" + level.quantity.to_string();
    return text;
}

TEST(ScannerDecimal, ShortFiguresReadAsTheGeneralReadersReadThem) {
    for (const std::string& figure : level_figures()) {
        // With a tail, the figure is read a word at a time wherever it ends.
        for (const std::string& text : {figure, "\"" + figure + "\"", figure + ",", "\"" + figure + "\"]",
                                        figure + ",\"0123456789\"", "\"" + figure + "\"]0123456789"}) {
            for (bool quoted : {false, true}) {
                Scanner fast(text), general(text);
                Decimal a, b;
                const bool fast_ok = fast.short_decimal(a, quoted);
                if (!fast_ok) {
                    EXPECT_EQ(fast.mark(), text.data()) << text;  // left where it was, for the general reader
                    continue;
                }
                ASSERT_TRUE(general_decimal(general, b, quoted)) << text;
                EXPECT_TRUE(a.identical(b)) << text << ": " << a.to_string() << " against " << b.to_string();
                EXPECT_EQ(fast.mark(), general.mark()) << text;
            }
        }
    }
}

// A figure text is the plain string plain_string reads, and its decimal the
// one parse_decimal reads from that text, whether or not it was read at once.
TEST(ScannerDecimal, FigureTextsReadAsPlainStringsAndTheirTextsDecimals) {
    std::vector<std::string> figures = level_figures();
    for (const char* other : {"", "abc", "1e5", " 2.5 ", "+1", ".5", "1.", "1.2.3", "\\u0031", "\\\"", "99999999999999999999999999999999"})
        figures.push_back(other);
    for (const std::string& figure : figures) {
        for (const std::string& text : {"\"" + figure + "\"", "\"" + figure + "\",\"0123456789\"", "\"" + figure, figure}) {
            Scanner fast(text), plain(text);
            FigureText read;
            std::string_view expected;
            const bool ok = fast.figure_text(read);
            ASSERT_EQ(ok, plain.plain_string(expected)) << text;
            if (!ok) continue;
            EXPECT_EQ(read.text, expected) << text;
            EXPECT_EQ(fast.mark(), plain.mark()) << text;
            const Result<Decimal> value = figure_decimal(read), parsed = parse_decimal(expected);
            ASSERT_EQ(value.ok(), parsed.ok()) << text;
            if (value.ok()) {
                EXPECT_TRUE(value.value().identical(parsed.value())) << text;
            }
        }
    }
}

TEST(ScannerDecimal, BookLevelsReadAsTheGeneralReadersReadThem) {
    const std::vector<std::string> figures = level_figures();
    std::vector<std::string> texts{"[]", "[[]]", "[[\"1\"]]", "[[1]]", "[[\"1\",\"2\"],]", "[[1,2]", "{}", "",
                                   "[[\"1\",\"2\"],[\"3\",\"4\"]]", "[ [ 1 , 2 ] , [ \"3\" , 4 , [5] ] ]"};
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const std::string& a = figures[i];
        const std::string& b = figures[(i * 5 + 1) % figures.size()];
        for (const std::string& price : {a, "\"" + a + "\"", b}) {
            for (const std::string& quantity : {a, "\"" + a + "\"", "\"" + b + "\"", std::string("2")}) {
                texts.push_back("[[" + price + "," + quantity + "]]");
                texts.push_back("[[" + price + "," + quantity + ",\"x\",{\"k\":[1]}],[\"1\",\"2\"]]");
                texts.push_back("[ [ " + price + " , " + quantity + " ] ]");
            }
        }
    }
    for (const std::string& text : texts) {
        for (bool numbers : {false, true}) {
            Scanner fast(text), general(text);
            std::vector<BookLevel> fast_levels, general_levels_read;
            const bool fast_ok = numbers ? fast.value_levels(fast_levels) : fast.levels(fast_levels);
            const bool general_ok = general_levels(general, general_levels_read, numbers);
            EXPECT_EQ(shown(fast_ok, fast_levels, fast, text.data()),
                      shown(general_ok, general_levels_read, general, text.data()))
                << text << (numbers ? " (numbers)" : " (strings)");
        }
    }
}

}  // namespace
}  // namespace olvane::kit
