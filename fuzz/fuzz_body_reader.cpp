// The reply body reader against the JSON facility: it accepts exactly what the
// facility accepts (but a NUL byte, nesting beyond its bound, and a repeated
// key under the refusing rule), reads the same value, and every number keeps
// its exact text. Records read from any document fail cleanly or succeed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_read.hpp"
#include "fuzz_check.hpp"

using olvane::kit::DuplicateKeys;
using olvane::kit::json;

namespace {

int depth_of(const json& v) {
    if (!v.is_structured()) return 0;
    int deepest = 0;
    for (const json& c : v) deepest = std::max(deepest, depth_of(c));
    return deepest + 1;
}

bool has_repeated_key(std::string_view text) {
    // Cheap and conservative: the facility's own parse with a callback.
    bool repeated = false;
    std::vector<std::vector<std::string>> seen;
    try {
        (void)json::parse(text.begin(), text.end(), [&](int, json::parse_event_t e, json& v) {
            if (e == json::parse_event_t::object_start) seen.emplace_back();
            if (e == json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
            if (e == json::parse_event_t::key && !seen.empty()) {
                const std::string k = v.get<std::string>();
                for (const auto& s : seen.back()) repeated = repeated || s == k;
                seen.back().push_back(k);
            }
            return true;
        });
    } catch (...) {
    }
    return repeated;
}

void check_numbers(const olvane::kit::Document& doc, const json& v) {
    if (v.is_number()) {
        const std::string_view text = doc.text_of(v);
        FUZZ_CHECK(!text.empty());
        FUZZ_CHECK(json::parse(text) == v);
    }
    if (v.is_structured())
        for (const json& c : v) check_numbers(doc, c);
}

struct Rec {
    std::string a;
    std::int64_t b = 0;
    std::uint64_t c = 0;
    olvane::Decimal d;
    std::vector<Rec> e;
};
constexpr auto kInner = olvane::kit::record<Rec>("Inner", olvane::kit::text("a", &Rec::a));

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool has_nul = text.find('\0') != std::string_view::npos;

    json facility;
    bool facility_ok = false;
    try {
        facility = json::parse(text.begin(), text.end());
        facility_ok = true;
    } catch (const json::exception&) {
    }

    const auto kept = olvane::kit::parse_document(text, DuplicateKeys::KeepLast);
    if (has_nul) {
        FUZZ_CHECK(!kept.ok());
        return 0;
    }
    if (facility_ok && depth_of(facility) < 256) {
        FUZZ_CHECK(kept.ok());
        FUZZ_CHECK(kept.value().root() == facility);
        check_numbers(kept.value(), kept.value().root());
        const auto refused = olvane::kit::parse_document(text, DuplicateKeys::Refuse);
        FUZZ_CHECK(refused.ok() != has_repeated_key(text));
    }
    if (!facility_ok) FUZZ_CHECK(!kept.ok());
    if (!kept.ok()) {
        FUZZ_CHECK(kept.error().kind() == olvane::ExchangeError::Kind::Deserialization);
        return 0;
    }
    // Records: any outcome but a crash; a failure is a deserialization error.
    const olvane::kit::ReadContext ctx{&kept.value(), true};
    constexpr auto spec = olvane::kit::record<Rec>(
        "Rec", olvane::kit::text("a", &Rec::a), olvane::kit::i64("b", &Rec::b, olvane::kit::Presence::Optional),
        olvane::kit::u64("c", &Rec::c, olvane::kit::Presence::Nullable),
        olvane::kit::decimal("d", &Rec::d, olvane::kit::Presence::Optional),
        olvane::kit::list("e", &Rec::e, kInner, olvane::kit::Presence::Optional));
    const auto r = spec.read(kept.value().root(), ctx);
    if (!r) FUZZ_CHECK(r.error().kind() == olvane::ExchangeError::Kind::Deserialization);
    return 0;
}
