/*
 * Replaces secret texts in error messages with a mark, however the message happens to spell them.
 * A Withheld gathers raw texts from credentials and signed requests, derives their encoded
 * spellings on first search, and uses these to test or scrub a text; finish applies this to an
 * error. Each RecentlySigned holds its credentials and a bounded queue of recent requests under
 * its own mutex, and registers itself in a process-wide list. withhold_known_secrets walks that
 * list, merges what the clients hold into one local Withheld and scrubs the error with it.
 */
#include "core/exchanges/kit/withheld.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/exchanges/kit/rest.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace olvane::kit {

namespace {

// Lower case only: the escapes json_form writes match a page that uses lower-case digits.
// Upper-case or mixed escapes are caught by json_unescaped, since hex_value reads both cases.
constexpr char kLowerHex[] = "0123456789abcdef";

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%41" -> "A"; anything that is not a complete escape stays as it is.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound asks for two characters after the '%', so a cut-off escape at the end of the
        // text, such as "%4", is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void append_u_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kLowerHex[(unit >> shift) & 15];
}

// The text as the inside of a JSON string: `"` and `\` escaped, controls in
// their short forms or \u00xx; "/" as "\/" when `slash`; every non-ASCII
// character as \u escapes (a surrogate pair beyond the first plane) when
// `ascii`.
std::string json_form(std::string_view text, bool slash, bool ascii) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Unsigned, so that bytes from 0x80 up compare as such; as a negative char they would pass
        // for control characters below.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 && ascii) {
            char32_t cp = 0;
            const std::size_t len = decode_utf8_at(text, i, cp);
            // Bytes that do not decode as UTF-8 are copied one at a time, so the loop always
            // advances and the rest of the text is still escaped.
            if (len == 0) {
                out += text[i++];
                continue;
            }
            const auto v = static_cast<std::uint32_t>(cp);
            if (v > 0xFFFF) {
                append_u_escape(out, 0xD800 + ((v - 0x10000) >> 10));
                append_u_escape(out, 0xDC00 + ((v - 0x10000) & 0x3FF));
            } else {
                append_u_escape(out, v);
            }
            i += len;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += slash ? "\\/" : "/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    append_u_escape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out;
}

// The text as HTML writes it between tags or in an attribute.
std::string html_form(std::string_view text, std::string_view apostrophe) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += apostrophe; break;
            default: out += c;
        }
    }
    return out;
}

// The four hex digits of a \u escape at `at` (its backslash); none when
// there is no complete one.
std::optional<std::uint32_t> u_escape_at(std::string_view text, std::size_t at) {
    // The length is checked first, which keeps the reads of text[at] and of the five characters
    // after it in range, even when `at` is the end of the text.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    std::uint32_t unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        const int digit = hex_value(text[k]);
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit;
}

// A text with its JSON escapes undone, and for each of its bytes the span
// [from, to) of `text` it came from. A JSON writer may spell any character
// as a \u escape ("=" as \u003d, every character of a body), and mix those
// with the short forms, which no list of whole forms could foresee.
struct Unescaped {
    std::string text;
    std::vector<std::size_t> from, to;
    bool changed = false;
};

Unescaped json_unescaped(std::string_view text) {
    Unescaped out;
    // An escape never decodes to more bytes than it takes up (six characters give at most three
    // bytes, a pair of twelve gives four), so these sizes suffice. No regrowth means no stray copy
    // of the text in freed memory that wipe_string could not reach.
    out.text.reserve(text.size());
    out.from.reserve(text.size());
    out.to.reserve(text.size());
    // The only place that appends, so text, from and to keep one entry per byte. All bytes of a
    // decoded character get the span of its whole escape.
    const auto put = [&out](std::string_view bytes, std::size_t from, std::size_t to) {
        for (const char c : bytes) {
            out.text += c;
            out.from.push_back(from);
            out.to.push_back(to);
        }
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            put(text.substr(i, 1), i, i + 1);
            ++i;
            continue;
        }
        if (const std::optional<std::uint32_t> unit = u_escape_at(text, i)) {
            std::uint32_t cp = *unit;
            std::size_t end = i + 6;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                const std::optional<std::uint32_t> low = u_escape_at(text, end);
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    end += 6;
                }
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                // A lone surrogate is no character: the escape stays as written.
                put(text.substr(i, end - i), i, end);
            } else {
                std::string bytes;
                append_utf8(bytes, static_cast<char32_t>(cp));
                put(bytes, i, end);
                out.changed = true;
            }
            i = end;
            continue;
        }
        char plain = 0;
        switch (text[i + 1]) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            default: break;
        }
        if (plain != 0) {
            put(std::string_view(&plain, 1), i, i + 2);
            out.changed = true;
        } else {
            put(text.substr(i, 2), i, i + 2);
        }
        i += 2;
    }
    return out;
}

}  // namespace

Withheld::Withheld(const std::optional<Credentials>& credentials) {
    if (credentials) add_credentials(*credentials);
}

// Takes a text of any length but an empty one. An empty form would be found at every position, and
// scrub's "last byte of the match" would have no meaning. Length limits are up to the callers.
void Withheld::add_text(std::string_view text) {
    if (text.empty()) return;
    const bool known =
        std::any_of(texts_.begin(), texts_.end(), [&](const SecretString& held) { return held.view() == text; });
    if (known) return;
    texts_.emplace_back(text);
    // The derived spellings are out of date now; the next forms() call builds them again from all
    // the texts.
    formed_ = false;
}

// Builds the list on the first call after a new text and then returns the kept one. It writes that
// cache although it is const, and takes no lock, so one object must not be searched from two
// threads at once.
const std::vector<SecretString>& Withheld::forms() const {
    if (formed_) return forms_;
    forms_.clear();
    for (const SecretString& held : texts_) {
        const std::string_view text = held.view();
        std::vector<std::string> forms;
        forms.emplace_back(text);
        forms.push_back(percent_encode(text));
        forms.push_back(percent_encode_lower(text));
        forms.push_back(json_form(text, false, false));
        forms.push_back(json_form(text, true, false));
        forms.push_back(json_form(text, false, true));
        forms.push_back(json_form(text, true, true));
        forms.push_back(html_form(text, "&#39;"));
        forms.push_back(html_form(text, "&#x27;"));
        // Only a text that fits whole into an excerpt's character limit gets its quoted()
        // spelling, which is added without the first and last character, the quotes.
        if (utf8_prefix_bytes(text, kExcerptChars) == text.size()) {
            std::string q = quoted(text);
            forms.emplace_back(std::string_view(q).substr(1, q.size() - 2));
            wipe_string(q);
        }
        for (std::string& form : forms) {
            const bool known = std::any_of(forms_.begin(), forms_.end(),
                                           [&](const SecretString& f) { return f.view() == form; });
            // Many texts have the same spelling in several encodings; plain letters and digits
            // come out alike in all the JSON and HTML ones. Each is kept once, and the working
            // copy is wiped either way.
            if (!known) forms_.emplace_back(form);
            wipe_string(form);
        }
    }
    formed_ = true;
    return forms_;
}

// The credentials themselves are added whatever their length; only the single lines of the private
// key must reach kShortestValue, so that a short last line does not blank out unrelated text.
void Withheld::add_credentials(const Credentials& credentials) {
    add_text(credentials.api_key.view());
    add_text(credentials.api_secret.view());
    if (credentials.passphrase) add_text(credentials.passphrase->view());
    if (credentials.private_key) {
        const std::string_view pem = credentials.private_key->view();
        add_text(pem);
        // A page may show the key's lines apart.
        std::size_t start = 0;
        while (start < pem.size()) {
            std::size_t end = pem.find('\n', start);
            if (end == std::string_view::npos) end = pem.size();
            std::string_view line = pem.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.size() >= kShortestValue) add_text(line);
            start = end + 1;
        }
    }
}

// A value with spaces is added whole and piece by piece, so for a header such as "Bearer abc..."
// the token is also found without the word before it. Pieces below kShortestValue are left out.
void Withheld::add_value(std::string_view value) {
    if (value.size() < kShortestValue) return;
    add_text(value);
    if (value.find(' ') == std::string_view::npos) return;
    std::size_t start = 0;
    while (start < value.size()) {
        std::size_t end = value.find(' ', start);
        if (end == std::string_view::npos) end = value.size();
        if (end - start >= kShortestValue) add_text(value.substr(start, end - start));
        start = end + 1;
    }
}

// Treats as secret what signing added to the query, compared pair by pair. With "symbol=X" before
// and "symbol=X&signature=ab%2Bcd" after, only the signature's value counts, offered as "ab%2Bcd"
// and as "ab+cd". Header values count whether or not they were there before signing, except the
// content type.
void Withheld::add_signed(std::string_view query_before, const RequestParts& signed_parts) {
    for (const auto& [name, value] : signed_parts.headers) {
        if (ascii_lower(name) == "content-type") continue;
        add_value(value);
    }
    const auto pairs = [](std::string_view query) {
        std::vector<std::string_view> out;
        while (!query.empty()) {
            const std::size_t amp = query.find('&');
            out.push_back(query.substr(0, amp));
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        }
        return out;
    };
    const std::vector<std::string_view> before = pairs(query_before);
    for (const std::string_view pair : pairs(signed_parts.query)) {
        if (std::find(before.begin(), before.end(), pair) != before.end()) continue;
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view value = pair.substr(eq + 1);
        add_value(value);
        std::string decoded = percent_decoded(value);
        add_value(decoded);
        wipe_string(decoded);
    }
}

// Copies the raw texts, not the derived spellings, and so leaves the cache of `other` alone.
// `shortest` is in bytes; 0 takes everything.
void Withheld::add_all(const Withheld& other, std::size_t shortest) {
    for (const SecretString& text : other.texts_)
        if (text.view().size() >= shortest) add_text(text.view());
}

bool Withheld::found_in(std::string_view text) const {
    if (texts_.empty()) return false;
    const std::vector<SecretString>& all = forms();
    const auto in = [&all](std::string_view where) {
        return std::any_of(all.begin(), all.end(),
                           [&](const SecretString& form) { return where.find(form.view()) != std::string_view::npos; });
    };
    if (in(text)) return true;
    if (text.find('\\') == std::string_view::npos) return false;
    Unescaped plain = json_unescaped(text);
    const bool found = plain.changed && in(plain.text);
    wipe_string(plain.text);
    return found;
}

// Marks the bytes to hide first and writes the result afterwards, so all searches run on the
// unaltered text and a hit for one form cannot break up another's.
std::string Withheld::scrub(std::string_view text) const {
    std::vector<bool> covered;
    if (texts_.empty()) return std::string(text);
    const auto cover = [&](std::size_t from, std::size_t to) {
        // Allocated at the first hit; still being empty at the end means that nothing was found.
        if (covered.empty()) covered.assign(text.size(), false);
        const auto at = [&](std::size_t i) { return covered.begin() + static_cast<std::ptrdiff_t>(i); };
        std::fill(at(from), at(to), true);
    };
    const std::vector<SecretString>& all = forms();
    for (const SecretString& form : all) {
        const std::string_view f = form.view();
        // Moves on by one byte rather than by the form's length, to catch overlapping hits: "aba"
        // in "ababa" is found at 0 and at 2, and all five bytes are covered.
        for (std::size_t at = text.find(f); at != std::string_view::npos; at = text.find(f, at + 1))
            cover(at, at + f.size());
    }
    // The same texts however JSON escapes spell them: each byte found in the
    // unescaped text covers the whole escape it came from.
    if (text.find('\\') != std::string_view::npos) {
        Unescaped plain = json_unescaped(text);
        if (plain.changed) {
            const std::string_view p = plain.text;
            for (const SecretString& form : all) {
                const std::string_view f = form.view();
                for (std::size_t at = p.find(f); at != std::string_view::npos; at = p.find(f, at + 1))
                    cover(plain.from[at], plain.to[at + f.size() - 1]);
            }
        }
        wipe_string(plain.text);
    }
    if (covered.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (!covered[i]) {
            out += text[i++];
            continue;
        }
        // One mark stands for a whole covered run, so adjacent or overlapping secrets show neither
        // their number nor their length.
        out += kWithheldMark;
        while (i < text.size() && covered[i]) ++i;
    }
    return out;
}

ExchangeError Withheld::finish(ExchangeError error) const {
    // Scrubs before shortening: an excerpt cut through the middle of a secret would leave a piece
    // that no form matches.
    std::string text = excerpt(scrub(error.text()));
    std::string code = excerpt(scrub(error.code()));
    if (text == error.text() && code == error.code()) return error;
    return error.with_texts(std::move(text), std::move(code));
}

namespace {

// Every RecentlySigned alive, as plain pointers that own nothing. The mutex guards the list and
// also keeps each listed client from finishing its destructor while the list is walked.
struct LiveClients {
    std::mutex mutex;
    std::vector<const RecentlySigned*> all;
};

LiveClients& live_clients() {
    static LiveClients* clients = new LiveClients();  // never destroyed: clients may outlive static teardown
    return *clients;
}

}  // namespace

RecentlySigned::RecentlySigned() {
    LiveClients& live = live_clients();
    const std::lock_guard<std::mutex> lock(live.mutex);
    live.all.push_back(this);
}

// Runs before the members are destroyed and waits for a walk in progress, so
// withhold_known_secrets never reaches a client that is already gone.
RecentlySigned::~RecentlySigned() {
    LiveClients& live = live_clients();
    const std::lock_guard<std::mutex> lock(live.mutex);
    live.all.erase(std::remove(live.all.begin(), live.all.end(), this), live.all.end());
}

// Adds to what is held and replaces nothing: credentials set earlier go on being withheld.
void RecentlySigned::set_credentials(const Credentials& credentials) {
    const std::lock_guard<std::mutex> lock(mutex_);
    credentials_.add_credentials(credentials);
}

ExchangeError withhold_known_secrets(ExchangeError error) {
    Withheld everything;
    {
        // Lock order: the list's mutex first, then each client's own inside add_to. Code that
        // holds a client's mutex must not take the list's, or the two can deadlock. The search
        // itself runs after the list is released.
        LiveClients& live = live_clients();
        const std::lock_guard<std::mutex> lock(live.mutex);
        // The length limit applies to whole credentials here too, so a very short one of some
        // client does not punch holes in the errors of all the others.
        for (const RecentlySigned* client : live.all) client->add_to(everything, Withheld::kShortestValue);
    }
    // Only an error that shows something is touched: the others keep their
    // whole text, however long.
    if (!everything.found_in(error.text()) && !everything.found_in(error.code())) return error;
    return everything.finish(std::move(error));
}

void RecentlySigned::remember(const Withheld& request) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Drops the oldest request first, so at most kKept are held; the texts of an older request are
    // no longer withheld unless the credentials or a newer request hold them too.
    if (kept_.size() == kKept) kept_.pop_front();
    kept_.push_back(request);
}

void RecentlySigned::add_to(Withheld& error, std::size_t shortest) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    error.add_all(credentials_, shortest);
    for (const Withheld& request : kept_) error.add_all(request, shortest);
}

}  // namespace olvane::kit
