// Peak memory of one large REST reply on the path a venue reply takes: the
// transport hands the body to the client, the client parses it into a
// document and reads its records (here Binance spot open orders: a long
// array of the venue's documented order objects, read into orders).
//
// Run by hand: bench_rest_reply_memory_bench [MB [orders|document|truncated|numbers]]
// Without an argument it runs itself for 10 MB and for 50 MB in each mode, so
// that each figure is a process's own high-water mark: "orders" through the
// client's open_orders, "document" the parsed body alone (as a reply check
// builds it from the response), "truncated" the same body without its last
// byte (a parse that fails at the very end), and "numbers" the document of
// a hostile reply of the same size that is one long array of "1"s (the
// shape that costs most per byte). Peak resident memory
// is read from /proc (Linux); elsewhere only the timings are shown.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "support/scripted_http.hpp"

namespace {

// VmRSS or VmHWM in bytes; 0 where /proc is not there.
std::size_t proc_status_bytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::strtoull(line.c_str() + prefix.size(), nullptr, 10) * 1024;
    }
    return 0;
}

// One order as the venue documents it for GET /api/v3/openOrders.
std::string order_json(std::uint64_t n) {
    const std::string id = std::to_string(28457 + n);
    return "{\"symbol\":\"BTCUSDT\",\"orderId\":" + id +
           ",\"orderListId\":-1,\"clientOrderId\":\"web_" + id +
           "a9f3c1\",\"price\":\"43210.12000000\",\"origQty\":\"0.00150000\",\"executedQty\":\"0.00050000\","
           "\"cummulativeQuoteQty\":\"21.60506000\",\"status\":\"PARTIALLY_FILLED\",\"timeInForce\":\"GTC\","
           "\"type\":\"LIMIT\",\"side\":\"BUY\",\"stopPrice\":\"0.00000000\",\"icebergQty\":\"0.00000000\","
           "\"time\":1700000000000,\"updateTime\":1700000000123,\"isWorking\":true,\"workingTime\":1700000000000,"
           "\"origQuoteOrderQty\":\"0.00000000\",\"selfTradePreventionMode\":\"EXPIRE_MAKER\"}";
}

std::string reply_body(std::size_t target) {
    std::string body;
    body.reserve(target + 1024);  // no growth copies: the body is the only copy made here
    body += '[';
    for (std::uint64_t n = 0; body.size() < target; ++n) {
        if (n != 0) body += ',';
        body += order_json(n);
    }
    body += ']';
    return body;
}

std::string number_body(std::size_t target) {
    std::string body;
    body.reserve(target + 2);
    body += "[1";
    while (body.size() + 2 < target) body += ",1";
    body += ']';
    return body;
}

int measure(std::size_t megabytes, const std::string& mode) {
    using namespace olvane;
    auto script = std::make_shared<testing::HttpScript>();
    ClientConfig config;
    BinanceClient client(std::make_unique<testing::ScriptedTransport>(script), config,
                         Credentials{SecretString("bench-key"), SecretString("bench-secret"), std::nullopt, std::nullopt});
    const std::size_t before = proc_status_bytes("VmRSS");

    std::string body = mode == "numbers" ? number_body(megabytes * 1000 * 1000) : reply_body(megabytes * 1000 * 1000);
    if (mode == "truncated") body.pop_back();
    const std::size_t size = body.size();
    if (mode == "orders") {
        // Handed over through the responder: the scripted replies keep a copy
        // of each reply they serve (tests read them back), which a live
        // transport does not, so the copy would be counted as the client's.
        script->responder = [&body](const HttpRequest&) -> Result<HttpResponse> {
            return HttpResponse{200, {}, std::move(body)};
        };
    } else {
        script->ok(std::move(body));
    }

    const auto start = std::chrono::steady_clock::now();
    std::size_t count = 0;
    if (mode != "orders") {
        Result<HttpResponse> response = std::move(script->replies.front());
        script->replies.clear();
        Result<kit::Document> doc = kit::parse_document(response.value().body, kit::DuplicateKeys::Refuse);
        if (doc.ok() != (mode != "truncated")) {
            std::fprintf(stderr, "parse_document: unexpected outcome\n");
            return 1;
        }
        count = doc ? doc.value().root().size() : 0;
    } else {
        Result<std::vector<Order>> orders = client.open_orders(Symbol("BTC", "USDT"));
        if (!orders) {
            std::fprintf(stderr, "open_orders failed: %s\n", orders.error().to_string().c_str());
            return 1;
        }
        count = orders.value().size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t peak = proc_status_bytes("VmHWM");
    std::printf("%-9s body %5.1f MB, %7zu elements, %.2f s", mode.c_str(), static_cast<double>(size) / 1e6, count,
                seconds);
    if (peak != 0 && peak > before) {
        std::printf(", peak RSS %6.1f MB above the start (%.2f times the body)\n",
                    static_cast<double>(peak - before) / 1e6,
                    static_cast<double>(peak - before) / static_cast<double>(size));
    } else {
        std::printf(" (no /proc: peak memory not measured)\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string mode = argc > 2 ? argv[2] : "orders";
        if (mode != "orders" && mode != "document" && mode != "truncated" && mode != "numbers") {
            std::fprintf(stderr, "mode: orders, document, truncated or numbers\n");
            return 2;
        }
        return measure(static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10)), mode);
    }
    int failures = 0;
    for (const char* mode : {" orders", " document", " truncated", " numbers"}) {
        for (const char* size : {"10", "50"}) {
            const std::string command = std::string("\"") + argv[0] + "\" " + size + mode;
            if (std::system(command.c_str()) != 0) ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
