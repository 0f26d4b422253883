// A venue's book frames through its stream decoder into events and through
// the rendering a book event reaches Python as (debug_string), without the
// transport or the interpreter: the part of a drain that grows with a book's
// levels. The frames are the ones bench/venue_stream_bench.py sends
// (bench/venues/<venue>.py, made by a python3 child; PYTHON names another
// interpreter); only those that decode to a book event are kept.
//
//     build/<dir>/bench/bench_book_frames_bench <venue>|all [frames] [repeats]
//
// The venues are the registry's: a venue is named as connect takes it or as
// its client reports it, and "all" runs every venue of the table in its order.
// A venue of the table whose frames this bench cannot read is an error, so the
// bench never leaves one out unsaid.
//
// Prints ns a book frame and a level for decoding alone and for decoding and
// rendering, and a digest of every rendering (equal digests: equal texts, so
// two builds can be compared). Instruction counts, steadier than time on a
// loaded machine, come from callgrind over the measured function alone:
//
//     valgrind --tool=callgrind --toggle-collect='*measure_books*' bench_book_frames_bench htx 200 1
//
// OLVANE_BENCH_HTX_LEVELS sets HTX's levels a side as for the stream bench.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/exchanges/registry.hpp"

#include "core/exchanges/binance/stream_decode.hpp"
#include "core/exchanges/bitget/stream_decode.hpp"
#include "core/exchanges/bybit/stream_decode.hpp"
#include "core/exchanges/coinbase/stream_decode.hpp"
#include "core/exchanges/gate/stream_decode.hpp"
#include "core/exchanges/htx/stream_decode.hpp"
#include "core/exchanges/kraken/stream_decode.hpp"
#include "core/exchanges/kucoin/stream_decode.hpp"
#include "core/exchanges/okx/stream_decode.hpp"
#include "core/exchanges/upbit/stream_decode.hpp"

#include "child_pipe.hpp"

namespace {

using olvane::Event;
using Decode = std::function<void(std::string_view, std::vector<Event>&)>;

template <class R>
void append(R&& decoded, std::vector<Event>& out) {
    if (!decoded) return;
    using V = std::decay_t<decltype(decoded.value())>;
    if constexpr (std::is_same_v<V, std::vector<Event>>) {
        for (Event& e : decoded.value()) out.push_back(std::move(e));
    } else {
        if (decoded.value()) out.push_back(std::move(*decoded.value()));
    }
}

olvane::kit::VenueSymbolMap market(std::string_view id) {
    olvane::kit::VenueSymbolMap m;
    m.emplace(std::string(id), olvane::Symbol("BTC", "USDT"));
    return m;
}

// The reader a venue's poll uses for its market frames, by the name its client reports.
std::optional<Decode> decoder(std::string_view venue) {
    using namespace olvane;
    if (venue == "binance")
        return [m = market("BTCUSDT"), last = kit::LastMarket{}](std::string_view t, std::vector<Event>& out) mutable {
            (void)binance::decode_stream_message_into(t, m, nullptr, out, last);
        };
    if (venue == "okx")
        return [m = market("BTC-USDT")](std::string_view t, std::vector<Event>& out) { okx::decode_frame(t, m, out); };
    if (venue == "bybit")
        return [m = market("BTCUSDT"), tickers = bybit::TickerCache{}](std::string_view t,
                                                                        std::vector<Event>& out) mutable {
            if (!bybit::decode_hot_frame(t, m, out)) append(bybit::decode_frame_document(t, m, tickers), out);
        };
    if (venue == "gate")
        return [m = market("BTC_USDT")](std::string_view t, std::vector<Event>& out) {
            (void)gate::decode_frame_into(t, m, out);
        };
    if (venue == "bitget")
        return [m = market("BTCUSDT")](std::string_view t, std::vector<Event>& out) {
            (void)bitget::decode_ws_message_into(t, m, out);
        };
    if (venue == "kucoin")
        return [m = market("BTC-USDT")](std::string_view t, std::vector<Event>& out) {
            (void)kucoin::decode_frame_into(t, m, out);
        };
    if (venue == "kraken")
        return [m = kit::VenueSymbolMap{}, last = kit::LastMarket{}](std::string_view t,
                                                                     std::vector<Event>& out) mutable {
            if (!kraken::decode_hot_frame(t, out, last)) append(kraken::decode_ws(t, m, nullptr), out);
        };
    if (venue == "coinbase")
        return [](std::string_view t, std::vector<Event>& out) { (void)coinbase::decode_message_into(t, out); };
    if (venue == "upbit")
        return [](std::string_view t, std::vector<Event>& out) { (void)upbit::decode_message_into(t, out); };
    if (venue == "htx")
        return [m = market("btcusdt")](std::string_view t, std::vector<Event>& out) {
            htx::decode_market_frame(t, m, out);
        };
    return std::nullopt;
}

std::vector<std::string> venue_frames(const std::string& venue, std::size_t count) {
    const char* py = std::getenv("PYTHON");
    const std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "venues";
    const std::string cmd = std::string(py ? py : "python3") + " -c \"import sys; sys.path.insert(0, '" +
                            dir.generic_string() + "'); import " + venue + " as v; print('\\n'.join(v.frames(" +
                            std::to_string(count) + ")))\"";
    std::vector<std::string> frames;
    FILE* p = OLV_POPEN(cmd.c_str(), "r");
    if (!p) return frames;
    std::string line;
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
        } else if (!line.empty()) {
            frames.push_back(std::move(line));
            line.clear();
        }
    }
    if (!line.empty()) frames.push_back(std::move(line));
    OLV_PCLOSE(p);
    return frames;
}

std::size_t book_levels(const Event& e) {
    if (const auto* b = std::get_if<olvane::OrderBookSnapshot>(&e)) return b->bids.size() + b->asks.size();
    if (const auto* d = std::get_if<olvane::BookDelta>(&e)) return d->bids.size() + d->asks.size();
    return 0;
}

bool is_book(const Event& e) {
    return std::holds_alternative<olvane::OrderBookSnapshot>(e) || std::holds_alternative<olvane::BookDelta>(e);
}

// The measured work: every frame decoded, and each book event rendered when `render` is set.
#if defined(_MSC_VER)
__declspec(noinline)
#else
__attribute__((noinline))
#endif
std::size_t measure_books(const Decode& decode, const std::vector<std::string>& frames, int repeats, bool render) {
    std::size_t bytes = 0;
    std::vector<Event> events;
    for (int r = 0; r < repeats; ++r) {
        for (const std::string& frame : frames) {
            events.clear();
            decode(frame, events);
            if (!render) {
                bytes += events.size();
                continue;
            }
            for (const Event& e : events) bytes += olvane::debug_string(e).size();
        }
    }
    return bytes;
}

// FNV-1a over the renderings of every frame's events, one line each.
std::uint64_t digest(const Decode& decode, const std::vector<std::string>& frames) {
    std::uint64_t h = 1469598103934665603ull;
    for (const std::string& frame : frames) {
        std::vector<Event> events;
        decode(frame, events);
        for (const Event& e : events)
            for (unsigned char c : olvane::debug_string(e) + "\n") h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

// Benchmarks one venue of the table, by the name its client reports.
int run(const std::string& venue, std::size_t count, int repeats) {
    const std::optional<Decode> decode = decoder(venue);
    if (!decode) {
        std::fprintf(stderr, "%s is in the venue table, but this bench has no reader of its frames (decoder())\n",
                     venue.c_str());
        return 1;
    }
    std::vector<std::string> books;
    std::size_t levels = 0, bytes = 0;
    for (std::string& frame : venue_frames(venue, count)) {
        std::vector<Event> events;
        (*decode)(frame, events);
        bool book = false;
        for (const Event& e : events) {
            levels += book_levels(e);
            book = book || is_book(e);
        }
        if (book) {
            bytes += frame.size();
            books.push_back(std::move(frame));
        }
    }
    if (books.empty()) {
        std::fprintf(stderr, "no book frames from %s\n", venue.c_str());
        return 1;
    }
    const auto timed = [&](bool render) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t made = measure_books(*decode, books, repeats, render);
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        return std::pair<double, std::size_t>(ns / (static_cast<double>(books.size()) * repeats), made);
    };
    const auto [decode_ns, events] = timed(false);
    const auto [both_ns, text_bytes] = timed(true);
    (void)events;
    const double per_level = static_cast<double>(levels) / static_cast<double>(books.size());
    std::printf("%s: %zu book frames, %.0f bytes and %.1f levels a frame, %zu text bytes a frame\n", venue.c_str(),
                books.size(), static_cast<double>(bytes) / static_cast<double>(books.size()), per_level,
                text_bytes / (books.size() * static_cast<std::size_t>(repeats)));
    std::printf("decode: %.0f ns a frame, %.1f ns a level; decode and render: %.0f ns a frame, %.1f ns a level\n",
                decode_ns, decode_ns / per_level, both_ns, both_ns / per_level);
    std::printf("digest of the renderings: %016llx\n", static_cast<unsigned long long>(digest(*decode, books)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto table = olvane::kit::venues();
    std::string names;
    for (const olvane::kit::RegisteredVenue& v : table) names += " " + std::string(v.capabilities->reports);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <venue>|all [frames] [repeats]\nvenues:%s\n", argv[0], names.c_str());
        return 2;
    }
    const std::string asked = argv[1];
    const std::size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2000;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 20;
    std::vector<std::string> chosen;
    for (const olvane::kit::RegisteredVenue& v : table) {
        const olvane::kit::Capabilities& c = *v.capabilities;
        if (asked == "all" || asked == c.name || asked == c.reports) chosen.emplace_back(c.reports);
    }
    if (chosen.empty()) {
        std::fprintf(stderr, "unknown venue %s; the venues:%s\n", asked.c_str(), names.c_str());
        return 2;
    }
    int failed = 0;
    for (const std::string& venue : chosen) failed |= run(venue, count, repeats);
    return failed;
}
