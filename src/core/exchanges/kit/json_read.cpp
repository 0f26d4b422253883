#include "core/exchanges/kit/json_read.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <iterator>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace olvane::kit {

namespace {

constexpr int kMaxDepth = 256;

ExchangeError reading_error(std::string text) { return ExchangeError::deserialization(std::move(text)); }

bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Empties `node` from its leaves up, a member at a time, so that no list is
// ever moved whole (see Document::Release). Documents nest at most kMaxDepth
// levels, which bounds the recursion.
void release_members(json& node) noexcept {
    if (node.is_array()) {
        auto& elements = node.get_ref<json::array_t&>();
        while (!elements.empty()) {
            release_members(elements.back());
            elements.pop_back();
        }
    } else if (node.is_object()) {
        auto& members = node.get_ref<json::object_t&>();
        for (auto it = members.begin(); it != members.end();) {
            release_members(it->second);
            it = members.erase(it);
        }
    }
}

}  // namespace

// A strict RFC 8259 reader that builds the JSON facility's value and notes
// where each number stood. It accepts exactly what the facility accepts (a
// failure's text is the facility's own, from parsing the same text again),
// so that a reply reads the same whichever reader a caller uses.
class Parser {
public:
    Parser(std::string_view text, DuplicateKeys duplicates, Document* doc)
        : text_(text), duplicates_(duplicates), doc_(doc) {}

    Result<json> run() {
        json root;
        Document::Span span;
        ws();
        if (!value(root, span, 0) || (ws(), pos_ != text_.size())) {
            // What was built is released before the text is read again.
            release_members(root);
            root = json();
            stack_ = {};
            counted_ = {};
            if (doc_ != nullptr) {
                doc_->numbers_ = {};
                doc_->replaced_ = {};
            }
            return failure();
        }
        if (doc_ != nullptr) {
            doc_->root_.reset(new json(std::move(root)));
            note(*doc_->root_, span.begin);
            // By node, then by place: a member replaced by a repeated key
            // leaves its number's place behind at the same address, and the
            // later place is the one that stands. (Replaced values are kept,
            // so no other node can come to lie where a noted one was.)
            std::sort(doc_->numbers_.begin(), doc_->numbers_.end(),
                      [](const Document::NumberPlace& a, const Document::NumberPlace& b) {
                          const auto x = address_order(a.address()), y = address_order(b.address());
                          if (x != y) return x < y;
                          return a.begin < b.begin;
                      });
            return json();
        }
        return root;
    }

    // Whether a number's text must be noted: its value gives back the text
    // of every integer the reader takes but "-0" (JSON allows no leading
    // zero and no '+'). A non-negative integer is read unsigned, so a signed
    // zero is "-0".
    static bool needs_place(const json& node) noexcept {
        if (node.is_number_float()) return true;
        return node.type() == json::value_t::number_integer && node.get<std::int64_t>() == 0;
    }

    static std::uintptr_t address_order(const json* node) noexcept { return reinterpret_cast<std::uintptr_t>(node); }

    // The end of the number text that starts at `begin` (already read once).
    static std::size_t number_end(std::string_view text, std::size_t begin) noexcept {
        std::size_t end = begin;
        while (end < text.size() && (is_ascii_digit(text[end]) || text[end] == '-' || text[end] == '+' ||
                                     text[end] == '.' || text[end] == 'e' || text[end] == 'E'))
            ++end;
        return end;
    }

    // One step from a value to one of its members: the key in an object, the
    // index in an array.
    struct Step {
        const std::string* key = nullptr;
        std::size_t index = 0;
    };

    // Walks a body that parsed to the value at the end of `path` (from the
    // root), and gives that value's place. Where a key was given twice, the
    // last occurrence is the one the document kept.
    std::optional<Document::Span> locate(const std::vector<Step>& path) {
        pos_ = 0;
        ws();
        for (const Step& step : path) {
            if (pos_ >= text_.size()) return std::nullopt;
            const char open = text_[pos_++];
            ws();
            if (open == '[') {
                for (std::size_t i = 0; i < step.index; ++i) {
                    if (!skip_value()) return std::nullopt;
                    ws();
                    if (pos_ >= text_.size() || text_[pos_] != ',') return std::nullopt;
                    ++pos_;
                    ws();
                }
            } else if (open == '{' && step.key != nullptr) {
                std::optional<std::size_t> found;
                while (pos_ < text_.size() && text_[pos_] == '"') {
                    std::string key;
                    if (!string(key)) return std::nullopt;
                    ws();
                    if (pos_ >= text_.size() || text_[pos_] != ':') return std::nullopt;
                    ++pos_;
                    ws();
                    if (key == *step.key) found = pos_;
                    if (!skip_value()) return std::nullopt;
                    ws();
                    if (pos_ < text_.size() && text_[pos_] == ',') {
                        ++pos_;
                        ws();
                    }
                }
                if (!found) return std::nullopt;
                pos_ = *found;
            } else {
                return std::nullopt;
            }
        }
        Document::Span span;
        span.begin = pos_;
        if (!skip_value()) return std::nullopt;
        span.end = pos_;
        return span;
    }

private:
    // The facility's text for a syntax error; ours for what it would accept.
    // The facility reads the text again through a handler that keeps
    // nothing, so a large body that fails is not built a second time.
    ExchangeError failure() {
        if (own_error_) return reading_error(std::move(*own_error_));
        FirstError first;
        json::sax_parse(text_.begin(), text_.end(), &first);
        if (first.text) return reading_error(reader_text(first.text->c_str()));
        return reading_error("invalid JSON at byte " + std::to_string(pos_));
    }

    // A SAX handler that accepts every value and remembers the first error.
    struct FirstError {
        std::optional<std::string> text;
        bool null() { return true; }
        bool boolean(bool) { return true; }
        bool number_integer(json::number_integer_t) { return true; }
        bool number_unsigned(json::number_unsigned_t) { return true; }
        bool number_float(json::number_float_t, const json::string_t&) { return true; }
        bool string(json::string_t&) { return true; }
        bool binary(json::binary_t&) { return true; }
        bool start_object(std::size_t) { return true; }
        bool key(json::string_t&) { return true; }
        bool end_object() { return true; }
        bool start_array(std::size_t) { return true; }
        bool end_array() { return true; }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
            text = e.what();
            return false;
        }
    };

    void ws() {
        while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
    }

    // Notes the place of a number of the document whose text its value does
    // not give back (other values are found again when asked for). A number
    // that replaces a repeated key's value is noted whatever it is: the place
    // of the value it replaced stays behind at its address, and the later
    // place must stand over it.
    void note(const json& node, std::size_t begin, bool replacing = false) {
        if (doc_ == nullptr || !(replacing ? node.is_number() : needs_place(node))) return;
        Document::NumberPlace place{};
        place.set(&node);
        place.begin = static_cast<std::uint32_t>(begin);
        doc_->numbers_.push_back(place);
    }

    // Moves past one value of a text already known to be valid JSON.
    bool skip_value() {
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        if (c == '"') return skip_string();
        if (c != '{' && c != '[') {
            const std::size_t start = pos_;
            while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != ']' && text_[pos_] != '}' &&
                   !is_ws(text_[pos_]))
                ++pos_;
            return pos_ != start;
        }
        std::size_t depth = 0;
        while (pos_ < text_.size()) {
            const char d = text_[pos_];
            if (d == '"') {
                if (!skip_string()) return false;
                continue;
            }
            ++pos_;
            if (d == '{' || d == '[') {
                ++depth;
            } else if (d == '}' || d == ']') {
                if (--depth == 0) return true;
            }
        }
        return false;
    }

    bool skip_string() {
        ++pos_;  // '"'
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return true;
            if (c == '\\') ++pos_;
        }
        return false;
    }

    bool value(json& out, Document::Span& span, int depth) {
        if (pos_ >= text_.size()) return false;
        span.begin = pos_;
        bool ok = false;
        switch (text_[pos_]) {
            case '{': ok = object(out, depth); break;
            case '[': ok = array(out, depth); break;
            case '"': {
                std::string s;
                ok = string(s);
                if (ok) out = std::move(s);
                break;
            }
            case 't': ok = literal("true"); if (ok) out = true; break;
            case 'f': ok = literal("false"); if (ok) out = false; break;
            case 'n': ok = literal("null"); if (ok) out = nullptr; break;
            default: ok = number(out); break;
        }
        span.end = pos_;
        return ok;
    }

    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    bool object(json& out, int depth) {
        if (depth >= kMaxDepth) {
            own_error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        ++pos_;  // '{'
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        ws();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            std::string key;
            if (pos_ >= text_.size() || text_[pos_] != '"' || !string(key)) return false;
            ws();
            if (pos_ >= text_.size() || text_[pos_] != ':') return false;
            ++pos_;
            ws();
            auto [it, inserted] = members.try_emplace(std::move(key));
            if (!inserted) {
                if (duplicates_ == DuplicateKeys::Refuse) {
                    own_error_ = "duplicate field `" + it->first + "`";
                    return false;
                }
                if (doc_ != nullptr) doc_->replaced_.push_back(std::move(it->second));
                it->second = json();
            }
            Document::Span span;
            if (!value(it->second, span, depth + 1)) return false;
            note(it->second, span.begin, !inserted);
            ws();
            if (pos_ >= text_.size()) return false;
            if (text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            if (text_[pos_] != ',') return false;
            ++pos_;
            ws();
        }
    }

    bool array(json& out, int depth) {
        if (depth >= kMaxDepth) {
            own_error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        const std::size_t open = pos_;
        ++pos_;  // '['
        ws();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            out = json::array();
            return true;
        }
        // The elements wait on the parser's one stack and are moved into a
        // list of their exact size when the array closes, so that no list
        // keeps room it does not use. A long array moves to a list of its own
        // early, sized by counting its elements ahead in the text: a list
        // grown by doubling would hold up to twice its elements, and three
        // times while it moves.
        const std::size_t base = stack_.size();
        json::array_t own;
        bool long_array = false;
        std::size_t count = 0;
        // An element's own address moves while its list is made; what it
        // holds does not. So a number among the elements that needs a place
        // is noted without its node, each such place naming the one noted
        // before it (in its node bytes, unused until then), and the nodes are
        // filled in once the list stands.
        std::uint32_t last_pending = kNoPlace;
        for (;;) {
            if (count == kLongArray) {
                long_array = true;
                own.reserve(std::max(elements_of(open, count), 2 * kLongArray));
                own.insert(own.end(), std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                           std::make_move_iterator(stack_.end()));
                stack_.resize(base);
            }
            json element;
            Document::Span span;
            if (!value(element, span, depth + 1)) return false;
            if (doc_ != nullptr && needs_place(element)) {
                Document::NumberPlace place{};
                place.set_link(last_pending);
                place.begin = static_cast<std::uint32_t>(span.begin);
                doc_->numbers_.push_back(place);
                last_pending = static_cast<std::uint32_t>(doc_->numbers_.size() - 1);
            }
            if (long_array) {
                own.push_back(std::move(element));
            } else {
                stack_.push_back(std::move(element));
            }
            ++count;
            ws();
            if (pos_ >= text_.size()) return false;
            if (text_[pos_] == ']') {
                ++pos_;
                break;
            }
            if (text_[pos_] != ',') return false;
            ++pos_;
            ws();
        }
        out = json::array();
        auto& stored = out.get_ref<json::array_t&>();
        if (long_array) {
            stored = std::move(own);
        } else {
            stored.reserve(count);
            stored.insert(stored.end(), std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                          std::make_move_iterator(stack_.end()));
            stack_.resize(base);
        }
        for (std::size_t i = stored.size(); i-- > 0 && last_pending != kNoPlace;) {
            if (!needs_place(stored[i])) continue;
            Document::NumberPlace& place = doc_->numbers_[last_pending];
            last_pending = place.link();
            place.set(&stored[i]);
        }
        return true;
    }

    static constexpr std::uint32_t kNoPlace = std::numeric_limits<std::uint32_t>::max();
    // An array with more elements than this has them counted ahead.
    static constexpr std::size_t kLongArray = 1024;

    // The number of elements of the array opened at `open`, of which
    // `so_far` are read and the next starts at pos_: noted by an earlier
    // count, else counted now. 0 where the text does not close it (its
    // parse then fails).
    std::size_t elements_of(std::size_t open, std::size_t so_far) {
        const auto noted = std::lower_bound(counted_.begin(), counted_.end(), open,
                                            [](const Counted& c, std::size_t at) { return c.open < at; });
        if (noted != counted_.end() && noted->open == open) return noted->count;
        const std::size_t rest = count_rest();
        return rest == 0 ? 0 : so_far + rest;
    }

    // The elements of the array being read from pos_ (the start of one) to
    // its end: the commas at its level, plus one. Every long array within
    // it is counted on the way and noted (counted_), so that a part of the
    // text is counted at most once: a later count starts past the end of
    // this one, and an array inside it finds its count noted. The text is
    // not read yet, so this only sizes lists: a count that the text then
    // belies costs room, never a value.
    std::size_t count_rest() {
        if (text_.size() > std::numeric_limits<std::uint32_t>::max()) return 0;
        struct Level {
            std::uint32_t open, count;
            bool array;
        };
        std::vector<Level> levels;
        const std::size_t first_new = counted_.size();
        std::size_t count = 1;
        std::size_t result = 0;
        const char* const begin = text_.data();
        const char* const end = begin + text_.size();
        for (const char* p = begin + pos_; p < end; ++p) {
            const char c = *p;
            if (c == '"') {
                for (++p; p < end && *p != '"'; ++p) {
                    if (*p == '\\' && p + 1 < end) ++p;
                }
                if (p >= end) break;
            } else if (c == ',') {
                if (levels.empty()) {
                    ++count;
                } else if (levels.back().array) {
                    ++levels.back().count;
                }
            } else if (c == '[' || c == '{') {
                if (levels.size() >= static_cast<std::size_t>(kMaxDepth)) break;
                std::uint32_t first = 0;
                if (c == '[') {
                    const char* q = p + 1;
                    while (q < end && is_ws(*q)) ++q;
                    first = q < end && *q == ']' ? 0 : 1;
                }
                levels.push_back(Level{static_cast<std::uint32_t>(p - begin), first, c == '['});
            } else if (c == ']' || c == '}') {
                if (levels.empty()) {
                    if (c == ']') result = count;
                    break;
                }
                if (levels.back().array && levels.back().count > kLongArray)
                    counted_.push_back(Counted{levels.back().open, levels.back().count});
                levels.pop_back();
            }
        }
        // Noted as each closed; kept in the order they opened.
        std::sort(counted_.begin() + static_cast<std::ptrdiff_t>(first_new), counted_.end(),
                  [](const Counted& a, const Counted& b) { return a.open < b.open; });
        return result;
    }

    static int hex_digit(char c) noexcept {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool hex4(unsigned& unit) {
        if (text_.size() - pos_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hex_digit(text_[pos_++]);
            if (d < 0) return false;
            unit = unit * 16 + static_cast<unsigned>(d);
        }
        return true;
    }

    bool string(std::string& out) {
        ++pos_;  // '"'
        for (;;) {
            // Plain bytes in one run.
            const std::size_t start = pos_;
            while (pos_ < text_.size()) {
                const auto c = static_cast<unsigned char>(text_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            if (pos_ >= text_.size()) return false;
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' && out.empty()) {
                // The common text without escapes, made at its exact size
                // (growing by appends would round the allocation up).
                out = std::string(text_.substr(start, pos_ - start));
                ++pos_;
                return true;
            }
            out.append(text_.substr(start, pos_ - start));
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                char32_t cp = 0;
                const std::size_t n = decode_utf8_at(text_, pos_, cp);
                if (n == 0) return false;
                out.append(text_.substr(pos_, n));
                pos_ += n;
                continue;
            }
            // A backslash.
            ++pos_;
            if (pos_ >= text_.size()) return false;
            const char esc = text_[pos_++];
            switch (esc) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned unit = 0;
                    if (!hex4(unit)) return false;
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                    char32_t cp = unit;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        unsigned low = 0;
                        if (text_.substr(pos_, 2) != "\\u") return false;
                        pos_ += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
    }

    bool number(json& out) {
        const std::size_t start = pos_;
        const bool negative = pos_ < text_.size() && text_[pos_] == '-';
        if (negative) ++pos_;
        if (pos_ >= text_.size() || !is_ascii_digit(text_[pos_])) return false;
        if (text_[pos_] == '0') {
            ++pos_;
        } else {
            while (pos_ < text_.size() && is_ascii_digit(text_[pos_])) ++pos_;
        }
        bool integral = true;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            integral = false;
            ++pos_;
            if (pos_ >= text_.size() || !is_ascii_digit(text_[pos_])) return false;
            while (pos_ < text_.size() && is_ascii_digit(text_[pos_])) ++pos_;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            integral = false;
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (pos_ >= text_.size() || !is_ascii_digit(text_[pos_])) return false;
            while (pos_ < text_.size() && is_ascii_digit(text_[pos_])) ++pos_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        if (integral) {
            // As the facility reads them: a non-negative integer is unsigned,
            // a negative one signed, and one beyond 64 bits a float.
            if (negative) {
                std::int64_t v = 0;
                const auto [end, ec] = std::from_chars(first, last, v);
                if (ec == std::errc() && end == last) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                const auto [end, ec] = std::from_chars(first, last, v);
                if (ec == std::errc() && end == last) {
                    out = v;
                    return true;
                }
            }
        }
        double d = 0;
        const auto [end, ec] = std::from_chars(first, last, d);
        if (end != last) return false;
        if (ec == std::errc::result_out_of_range) {
            // Below the smallest double reads as zero, as strtod gives it; above
            // the largest is the facility's "number overflow".
            bool tiny = false;
            for (const char* p = first; p != last; ++p) {
                if ((*p == 'e' || *p == 'E') && p + 1 != last && p[1] == '-') tiny = true;
            }
            if (!tiny) return false;
            d = negative ? -0.0 : 0.0;
        } else if (ec != std::errc() || !std::isfinite(d)) {
            return false;
        }
        out = d;
        return true;
    }

    // The count of a long array's elements, by where it opens.
    struct Counted {
        std::uint32_t open, count;
    };

    std::string_view text_;
    DuplicateKeys duplicates_;
    Document* doc_;
    std::size_t pos_ = 0;
    std::optional<std::string> own_error_;
    std::vector<json> stack_;        // the elements of the arrays being read
    std::vector<Counted> counted_;  // by `open`
};

std::string reader_text(const char* what) {
    std::string text(what);
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

Result<Document> parse_document(std::string_view body, DuplicateKeys duplicates) {
    if (body.find('\0') != std::string_view::npos) return reading_error("the reply body holds a NUL byte");
    // Places are kept in 32 bits; no venue reply comes near.
    if (body.size() > std::numeric_limits<std::uint32_t>::max()) return reading_error("the reply body is too large");
    Document doc;
    doc.body_ = std::string(body);
    Parser parser(doc.body_, duplicates, &doc);
    OLV_TRY(json ignored, parser.run());
    (void)ignored;
    return doc;
}

Result<json> parse_json(std::string_view text, DuplicateKeys duplicates) {
    if (text.find('\0') != std::string_view::npos) return reading_error("the text holds a NUL byte");
    return Parser(text, duplicates, nullptr).run();
}

namespace {

// The path from `at` down to `target`, when `target` is `at` or lies within it.
bool path_to(const json& at, const json* target, std::vector<Parser::Step>& path) {
    if (&at == target) return true;
    if (at.is_object()) {
        for (const auto& [key, value] : at.get_ref<const json::object_t&>()) {
            path.push_back(Parser::Step{&key, 0});
            if (path_to(value, target, path)) return true;
            path.pop_back();
        }
    } else if (at.is_array()) {
        const auto& elements = at.get_ref<const json::array_t&>();
        for (std::size_t i = 0; i < elements.size(); ++i) {
            path.push_back(Parser::Step{nullptr, i});
            if (path_to(elements[i], target, path)) return true;
            path.pop_back();
        }
    }
    return false;
}

}  // namespace

const json* Document::NumberPlace::address() const noexcept {
    const json* n = nullptr;
    std::memcpy(&n, node, sizeof n);
    return n;
}

void Document::NumberPlace::set(const json* n) noexcept { std::memcpy(node, &n, sizeof n); }

std::uint32_t Document::NumberPlace::link() const noexcept {
    std::uint32_t previous = 0;
    std::memcpy(&previous, node, sizeof previous);
    return previous;
}

void Document::NumberPlace::set_link(std::uint32_t previous) noexcept {
    std::memcpy(node, &previous, sizeof previous);
}

std::optional<Document::Span> Document::noted_span(const json& node) const noexcept {
    if (!node.is_number()) return std::nullopt;
    const std::uintptr_t key = Parser::address_order(&node);
    const auto after = std::upper_bound(numbers_.begin(), numbers_.end(), key,
                                        [](std::uintptr_t n, const NumberPlace& p) {
                                            return n < Parser::address_order(p.address());
                                        });
    if (after == numbers_.begin() || std::prev(after)->address() != &node) return std::nullopt;
    const std::string_view body = text();
    const std::size_t begin = std::prev(after)->begin;
    return Span{begin, Parser::number_end(body, begin)};
}

void Document::Release::operator()(json* node) const noexcept {
    release_members(*node);
    delete node;
}

std::optional<Document::Span> Document::span_of(const json& node) const {
    if (!root_) return std::nullopt;
    if (node.is_number()) {
        if (std::optional<Span> noted = noted_span(node)) return noted;
        // A noted kind that is not noted is not of this document.
        if (Parser::needs_place(node)) return std::nullopt;
    }
    std::vector<Parser::Step> path;
    if (!path_to(*root_, &node, path)) return std::nullopt;
    return Parser(text(), DuplicateKeys::KeepLast, nullptr).locate(path);
}

std::string_view Document::noted_text(const json& node) const noexcept {
    const std::optional<Span> span = noted_span(node);
    if (!span) return {};
    return text().substr(span->begin, span->end - span->begin);
}

std::string_view Document::text_of(const json& node) const noexcept {
    try {
        const std::optional<Span> span = span_of(node);
        if (!span) return {};
        return text().substr(span->begin, span->end - span->begin);
    } catch (...) {
        return {};  // out of memory while walking the body: the place is unknown
    }
}

std::string Document::position_of(const json& node) const {
    const std::optional<Span> span = span_of(node);
    const std::string_view body = text();
    if (!span || span->end == 0 || span->end > body.size()) return {};
    const std::size_t last = span->end - 1;
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < last; ++i) {
        if (body[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(last - line_start + 1);
}

ExchangeError ReadContext::at(ExchangeError error, const json& node) const {
    if (!positions || document == nullptr || error.kind() != ExchangeError::Kind::Deserialization) return error;
    const std::string where = document->position_of(node);
    if (where.empty()) return error;
    return ExchangeError::deserialization(error.text() + where);
}

std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::string: return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::object: return "map";
        case json::value_t::array: return "sequence";
        default: return "value";
    }
}

ExchangeError invalid_type(const json& v, std::string_view expected) {
    return reading_error("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

Result<std::pair<std::string, std::string>> read_text_pair(const json& v, const ReadContext& ctx) {
    static constexpr const char* kTuple = "a tuple of size 2";
    if (!v.is_array()) return ctx.at(invalid_type(v, kTuple), v);
    if (v.size() != 2) {
        return ctx.at(
            ExchangeError::deserialization("invalid length " + std::to_string(v.size()) + ", expected " + kTuple), v);
    }
    for (const json& e : v) {
        if (!e.is_string()) return ctx.at(invalid_type(e, "a string"), e);
    }
    return std::pair<std::string, std::string>(v[0].get<std::string>(), v[1].get<std::string>());
}

const json* member(const json& object, std::string_view key) noexcept {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Result<std::string_view> str_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr || !v->is_string()) return reading_error("missing string field " + quoted(key));
    return std::string_view(v->get_ref<const std::string&>());
}

std::string_view str_or_empty(const json& object, std::string_view key) noexcept {
    const json* v = member(object, key);
    if (v == nullptr || !v->is_string()) return {};
    return v->get_ref<const std::string&>();
}

std::optional<std::int64_t> as_i64(const json& v) noexcept {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const json& v) noexcept {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    return std::nullopt;
}

namespace {

// A number's text as the venue wrote it: noted in the document where its
// value does not give it back, else the value's own text (for an integer of
// a document that is its exact text; for a float from elsewhere, its
// shortest round-trip text). Never walks the body: readers call it once per
// field of long lists.
std::string number_text_of(const json& v, const ReadContext& ctx) {
    const std::string_view noted = ctx.document != nullptr ? ctx.document->noted_text(v) : std::string_view();
    return noted.empty() ? v.dump() : std::string(noted);
}

}  // namespace

Result<Decimal> as_decimal(const json& v, const ReadContext& ctx) {
    if (v.is_string()) return parse_decimal(v.get_ref<const std::string&>());
    if (v.is_number()) return parse_decimal(number_text_of(v, ctx));
    return invalid_type(v, field_kinds::Dec::expected);
}

Result<Decimal> decimal_field(const json& object, std::string_view key, const ReadContext& ctx) {
    const json* v = member(object, key);
    if (v == nullptr || !(v->is_string() || v->is_number()))
        return reading_error("missing decimal field " + quoted(key));
    return as_decimal(*v, ctx);
}

Result<Decimal> number_value(const json& v, const ReadContext& ctx) {
    if (v.is_string() || v.is_number()) return as_decimal(v, ctx);
    constexpr std::size_t kShown = 200;
    const std::string shown = v.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string message = "not a number: ";
    message.append(shown, 0, kShown);
    if (shown.size() > kShown) message += "...";
    return ExchangeError::deserialization(std::move(message));
}

Result<Decimal> number_member(const json& object, std::string_view key, const ReadContext& ctx) {
    const json* v = member(object, key);
    if (v == nullptr) return ExchangeError::deserialization("missing field " + std::string(key));
    return number_value(*v, ctx);
}

Result<Decimal> number_quantity_member(const json& object, std::string_view key, const ReadContext& ctx) {
    const json* v = member(object, key);
    if (v == nullptr || !(v->is_string() || v->is_number())) return number_member(object, key, ctx);
    return quantity_field(object, key, ctx);
}

Result<Decimal> string_decimal_field(const json& object, std::string_view key) {
    OLV_TRY(std::string_view text, str_field(object, key));
    return parse_decimal(text);
}

Result<Decimal> string_quantity_field(const json& object, std::string_view key) {
    OLV_TRY(std::string_view text, str_field(object, key));
    return parse_quantity(text, key);
}

std::optional<Decimal> positive_or_none(const Decimal& value) noexcept {
    if (value.is_positive()) return value;
    return std::nullopt;
}

namespace {

ExchangeError type_in_field(const json& v, std::string_view key) {
    return reading_error(invalid_type(v, field_kinds::Dec::expected).text() + " in field `" + std::string(key) + "`");
}

}  // namespace

Result<Decimal> quantity_field(const json& object, std::string_view key, const ReadContext& ctx) {
    const json* v = member(object, key);
    if (v == nullptr || !(v->is_string() || v->is_number()))
        return reading_error("missing decimal field " + quoted(key));
    if (v->is_string()) return parse_quantity(v->get_ref<const std::string&>(), key);
    return parse_quantity(number_text_of(*v, ctx), key);
}

Result<std::vector<std::string>> text_row(const json& row) {
    if (!row.is_array()) return invalid_type(row, "a sequence");
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (const json& e : row) {
        if (!e.is_string()) return invalid_type(e, "a string");
        texts.push_back(e.get<std::string>());
    }
    return texts;
}

Result<Decimal> optional_decimal_field(const json& object, std::string_view key, const ReadContext& ctx) {
    const json* v = member(object, key);
    if (v == nullptr || v->is_null()) return Decimal();
    if (v->is_string()) return parse_optional_decimal(v->get_ref<const std::string&>(), key);
    if (!v->is_number()) return type_in_field(*v, key);
    return parse_optional_decimal(number_text_of(*v, ctx), key);
}

Result<Decimal> optional_quantity_field(const json& object, std::string_view key, const ReadContext& ctx) {
    OLV_TRY(Decimal value, optional_decimal_field(object, key, ctx));
    return checked_quantity(value, key);
}

Result<std::vector<BookLevel>> book_levels_field(const json& object, std::string_view key) {
    const json* levels = member(object, key);
    if (levels == nullptr || !levels->is_array()) return ExchangeError::deserialization("missing depth levels");
    return collect_checked_book_levels(*levels);
}

namespace field_kinds {

Result<std::string> Text::read(const json& v, const ReadContext& ctx) {
    if (!v.is_string()) return ctx.at(invalid_type(v, expected), v);
    return v.get<std::string>();
}

Result<std::int64_t> I64::read(const json& v, const ReadContext& ctx) {
    if (const auto i = as_i64(v)) return *i;
    if (v.is_number_unsigned())
        return ctx.at(reading_error("invalid value: integer `" + v.dump() + "`, expected i64"), v);
    return ctx.at(invalid_type(v, expected), v);
}

Result<std::uint64_t> U64::read(const json& v, const ReadContext& ctx) {
    if (const auto u = as_u64(v)) return *u;
    if (v.is_number_integer())  // a negative integer
        return ctx.at(reading_error("invalid value: integer `" + v.dump() + "`, expected u64"), v);
    return ctx.at(invalid_type(v, expected), v);
}

Result<double> F64::read(const json& v, const ReadContext& ctx) {
    if (v.is_number()) return v.get<double>();
    return ctx.at(invalid_type(v, expected), v);
}

Result<bool> Bool::read(const json& v, const ReadContext& ctx) {
    if (v.is_boolean()) return v.get<bool>();
    return ctx.at(invalid_type(v, expected), v);
}

Result<Decimal> Dec::read(const json& v, const ReadContext& ctx) {
    if (!v.is_string() && !v.is_number()) return ctx.at(invalid_type(v, expected), v);
    return as_decimal(v, ctx);
}

Result<Decimal> Quantity::read(const json& v, const ReadContext& ctx, std::string_view key) {
    if (!v.is_string() && !v.is_number()) return ctx.at(invalid_type(v, expected), v);
    Result<Decimal> read = parse_quantity(v.is_string() ? v.get_ref<const std::string&>() : number_text_of(v, ctx), key);
    if (!read) return ctx.at(std::move(read).error(), v);
    return read;
}

Result<std::string> NumberText::read(const json& v, const ReadContext& ctx) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return number_text_of(v, ctx);
    return ctx.at(invalid_type(v, expected), v);
}

Result<json> Any::read(const json& v, const ReadContext&) { return v; }

}  // namespace field_kinds

namespace detail {

ExchangeError short_array(const json& v, const char* record, std::size_t fields) {
    return reading_error("invalid length " + std::to_string(v.size()) + ", expected struct " + record + " with " +
                         std::to_string(fields) + (fields == 1 ? " element" : " elements"));
}

ExchangeError missing_field(const char* key) { return reading_error(std::string("missing field `") + key + "`"); }

}  // namespace detail

}  // namespace olvane::kit
