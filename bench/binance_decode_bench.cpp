// Binance stream decoding throughput: a recorded-style burst of depth updates
// and trades, decoded into events (a) by the frame decoder alone and (b) through
// the client's poll_events draining a connection, against (c) json.loads of the
// same frames in plain Python (run as a child process). Frames per second.
// Build with -DCMAKE_BUILD_TYPE=Release -DOLVANE_BUILD_BENCH=ON and run by hand;
// PYTHON names the interpreter (default python3).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/stream_decode.hpp"

#include "child_pipe.hpp"

namespace {

using olvane::Event;

// Spot-shaped frames: depth updates with five levels a side, and trades.
std::vector<std::string> burst(std::size_t count) {
    std::vector<std::string> frames;
    frames.reserve(count);
    // Update ids need 64 bits here, as 40000000000 is past the 32-bit range. They form an unbroken
    // chain: the first depth frame covers 40000000000 to 40000000007, and the next, at i = 2,
    // starts at 40000000008.
    std::uint64_t update = 40000000000;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string ms = std::to_string(1700000000000 + i);
        // Both parts keep a fixed width, so frames vary in content but hardly in length: the
        // fraction runs from 10 to 99. For i = 95 the price is 43095.15.
        const std::string px = std::to_string(43000 + (i % 500)) + "." + std::to_string(10 + i % 90);
        if (i % 2 == 0) {
            std::string f = R"({"e":"depthUpdate","E":)" + ms + R"(,"s":"BTCUSDT","U":)" + std::to_string(update) +
                            R"(,"u":)" + std::to_string(update + 7) + R"(,"b":[)";
            // The level number becomes a third decimal of the price, so for i = 0 the bids are
            // 43000.100 to 43000.104, with quantities 0.1000, 0.1037 and so on.
            for (int l = 0; l < 5; ++l)
                f += std::string(l ? "," : "") + R"([")" + px + std::to_string(l) + R"(","0.)" +
                     std::to_string(1000 + l * 37 + i % 7) + R"("])";
            f += R"(],"a":[)";
            // Counting down from 9 puts the asks at 43000.109 to 43000.105 for i = 0, above the
            // highest bid at 43000.104, so the book is not crossed.
            for (int l = 0; l < 5; ++l)
                f += std::string(l ? "," : "") + R"([")" + px + std::to_string(9 - l) + R"(","1.)" +
                     std::to_string(2000 + l * 11 + i % 5) + R"("])";
            frames.push_back(f + "]}");
            update += 8;
        } else {
            // Odd i only. For i = 3 the trade id is 3000003, the quantity 0.00103 and m is false,
            // as it is whenever i divides by 3.
            frames.push_back(R"({"e":"trade","E":)" + ms + R"(,"s":"BTCUSDT","t":)" + std::to_string(3000000 + i) +
                             R"(,"p":")" + px + R"(","q":"0.00)" + std::to_string(100 + i % 900) + R"(","T":)" + ms +
                             R"(,"m":)" + (i % 3 ? "true" : "false") + R"(,"M":true})");
        }
    }
    return frames;
}

// A connection that hands out a prepared queue.
class QueuedConnection final : public olvane::WsConnection {
public:
    explicit QueuedConnection(std::shared_ptr<std::deque<std::string>> queue) : queue_(std::move(queue)) {}
    // Subscription texts are dropped, and no reply to them is ever queued.
    olvane::Status send_text(std::string) override { return {}; }
    olvane::Result<std::optional<std::string>> try_recv() override {
        // An empty optional inside a successful result means that nothing is waiting, which
        // differs from an error.
        if (queue_->empty()) return std::optional<std::string>();
        // The text is moved out before the pop destroys its slot, so each frame is delivered once
        // and without a copy.
        std::string text = std::move(queue_->front());
        queue_->pop_front();
        return std::optional<std::string>(std::move(text));
    }
    // Stays true even when the queue is empty, so a drained connection looks quiet rather than
    // closed.
    bool is_open() const override { return true; }
    void close() override {}

private:
    // Shared with poll_fps, which fills the queue after the connector has been handed to the
    // client.
    std::shared_ptr<std::deque<std::string>> queue_;
};

class QueuedConnector final : public olvane::WsConnector {
public:
    explicit QueuedConnector(std::shared_ptr<std::deque<std::string>> queue) : queue_(std::move(queue)) {}
    // Ignores the address and options. Each call makes a new connection over the same queue, so
    // frames not yet read would carry over to a later connection.
    olvane::Result<std::unique_ptr<olvane::WsConnection>> connect(const std::string&,
                                                                  const olvane::WsOptions&) override {
        return std::unique_ptr<olvane::WsConnection>(std::make_unique<QueuedConnection>(queue_));
    }

private:
    std::shared_ptr<std::deque<std::string>> queue_;
};

// Fills the client's transport argument. Any HTTP call made through it returns an error rather
// than reaching the network.
class NoHttp final : public olvane::HttpTransport {
public:
    olvane::Result<olvane::HttpResponse> execute(const olvane::HttpRequest&) override {
        return olvane::ExchangeError::network("no HTTP in this benchmark");
    }
};

// The steady clock cannot jump when the system time is adjusted, so the interval is never
// negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double decoder_fps(const std::vector<std::string>& frames, std::size_t& events) {
    const olvane::kit::VenueSymbolMap symbols{{"BTCUSDT", olvane::Symbol("BTC", "USDT")}};
    const auto start = std::chrono::steady_clock::now();
    events = 0;
    for (const std::string& f : frames) {
        // The result is tested twice below: once for success and once for holding an event. A
        // frame that fails either test adds nothing to the count but still counts towards the
        // rate.
        auto r = olvane::binance::decode_stream_message(f, symbols);
        events += (r && r.value()) ? 1 : 0;
    }
    return static_cast<double>(frames.size()) / seconds_since(start);
}

// Each call builds a new client and queue, because draining moves the frames out and leaves
// nothing to replay.
double poll_fps(const std::vector<std::string>& frames, std::size_t& events) {
    auto queue = std::make_shared<std::deque<std::string>>();
    olvane::BinanceClient client(std::make_unique<NoHttp>(), olvane::ClientConfig{}, std::nullopt);
    client.with_ws_connector(std::make_unique<QueuedConnector>(queue));
    // A rate of 0 cannot win the maximum taken in main, and the caller's event count is left as it
    // was.
    if (!client.subscribe_trades(olvane::Symbol("BTC", "USDT"))) return 0;
    // Filling the queue after subscribing also means that no frame can be consumed by the
    // subscribe call.
    queue->assign(frames.begin(), frames.end());  // copied before the clock starts
    const auto start = std::chrono::steady_clock::now();
    // One call is expected to drain the whole queue. The rate divides by all the frames
    // regardless, so the printed event count is what shows whether they came through.
    const std::vector<Event> out = client.poll_events();
    // The clock is read while the events are still alive, so the time includes building them but
    // not destroying them.
    const double fps = static_cast<double>(frames.size()) / seconds_since(start);
    events = out.size();
    return fps;
}

// json.loads of every line of `path`, best of `rounds`, in frames per second.
std::optional<double> python_fps(const std::filesystem::path& path, int rounds) {
    const char* python = std::getenv("PYTHON");
    // The script uses only single quotes, so it can sit inside the shell's double quotes. Its
    // timer starts after the file is read and split, which keeps interpreter start-up and file
    // reading out of the figure.
    const std::string command = std::string(python ? python : "python3") +
                                " -c \"import json,sys,time\n"
                                "lines=open(sys.argv[1],encoding='utf-8').read().splitlines()\n"
                                "best=0.0\n"
                                "for _ in range(int(sys.argv[2])):\n"
                                "    t=time.perf_counter()\n"
                                "    for l in lines: json.loads(l)\n"
                                "    best=max(best,len(lines)/(time.perf_counter()-t))\n"
                                "print(best)\" \"" +
                                path.string() + "\" " + std::to_string(rounds);
    FILE* pipe = OLV_POPEN(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    char line[128] = {};
    // popen can succeed even when the interpreter is missing, since it starts a shell. In that
    // case there is no output and this is false. The answer is kept so that the pipe is closed on
    // both paths.
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    OLV_PCLOSE(pipe);
    if (!got) return std::nullopt;
    // strtod stops at the newline that print adds.
    return std::strtod(line, nullptr);
}

}  // namespace

int main() {
    constexpr std::size_t kFrames = 100'000;
    constexpr int kRounds = 5;
    // Built once, so that the decoder, the client and Python all work on identical frames.
    const std::vector<std::string> frames = burst(kFrames);
    std::size_t bytes = 0;
    for (const auto& f : frames) bytes += f.size();

    double best_decoder = 0, best_poll = 0;
    std::size_t decoded = 0, polled = 0;
    // The two measurements alternate within a round, so a slow spell on the machine tends to touch
    // both. The rates keep their best round, while the event counts are those of the last.
    for (int r = 0; r < kRounds; ++r) {
        best_decoder = std::max(best_decoder, decoder_fps(frames, decoded));
        best_poll = std::max(best_poll, poll_fps(frames, polled));
    }

    const auto path = std::filesystem::temp_directory_path() / "olvane_binance_decode_bench.jsonl";
    {
        // The inner block closes and flushes the file before the child opens it. Binary mode keeps
        // the line ending a single byte on Windows too.
        std::ofstream out(path, std::ios::binary);
        for (const auto& f : frames) out << f << '\n';
    }
    const std::optional<double> python = python_fps(path, kRounds);
    std::error_code ignored;
    // The error_code overload does not throw, so a file that cannot be removed does not cost the
    // results.
    std::filesystem::remove(path, ignored);

    std::printf("frames: %zu (half depth updates with 5+5 levels, half trades), %.1f bytes on average; best of %d\n",
                frames.size(), static_cast<double>(bytes) / static_cast<double>(frames.size()), kRounds);
    std::printf("%-52s %14.0f frames/s  (%zu events)\n", "C++ decoder into events", best_decoder, decoded);
    std::printf("%-52s %14.0f frames/s  (%zu events)\n", "C++ poll_events (drain + decode) into events", best_poll,
                polled);
    if (python) {
        std::printf("%-52s %14.0f frames/s\n", "Python json.loads of the same frames", *python);
        // Above 1 means more frames per second than json.loads: 600000 against 200000 prints 3.00.
        std::printf("ratio decoder / json.loads: %.2f; poll_events / json.loads: %.2f\n", best_decoder / *python,
                    best_poll / *python);
    } else {
        std::printf("Python json.loads: could not run the interpreter\n");
    }
    return 0;
}
