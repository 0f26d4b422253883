// Loopback HTTPS keep-alive GET of a small JSON body: HttpClient::execute
// against Python's http.client on the same server, both reusing one connection;
// then HttpClient's signed-order POST on its kept-alive connection (the call
// whose re-send is refused).
// Run by hand: bench_http_keepalive_bench [requests]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "net/test_hook.hpp"
#include "support/loopback_server.hpp"
#include "support/test_pki.hpp"

#if defined(_WIN32)
// The Windows C runtime has these functions under underscored names.
#define popen _popen
#define pclose _pclose
#endif

namespace {

// The server sends this body for every request, the order POST included. It must not be empty,
// since the timed loop takes an empty body as a failure.
const char* const kBody = R"({"symbol":"BTCUSDT","bidPrice":"43210.12","bidQty":"1.5","askPrice":"43210.13","askQty":"0.7"})";

struct Stats {
    // All in microseconds.
    double mean_us = 0, p50_us = 0, p99_us = 0;
};

// Takes its own copy to sort, so the caller's samples keep their order. The samples must not be
// empty: the mean divides by their number and the percentiles index into them.
Stats summarise(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    Stats s;
    for (double v : us) s.mean_us += v;
    s.mean_us /= static_cast<double>(us.size());
    s.p50_us = us[us.size() / 2];
    // The index stays below the size for any non-empty input. With 5000 samples it is 4950, and
    // with 100 it is 99, the largest sample.
    s.p99_us = us[us.size() * 99 / 100];
    return s;
}

// Mirrors the C++ side: up to 200 untimed requests, then n timed ones. Reading each body to its
// end lets http.client reuse the connection. The samples are printed only at the end, so a failed
// request or assertion yields no samples rather than a partial set.
const char* const kPython = R"PY(
import http.client, ssl, sys, time
port, n, cafile = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
ctx = ssl.create_default_context(cafile=cafile)
conn = http.client.HTTPSConnection("127.0.0.1", port, context=ctx)
def once():
    conn.request("GET", "/api/v3/ticker/bookTicker?symbol=BTCUSDT", headers={"Accept": "*/*"})
    r = conn.getresponse()
    body = r.read().decode("utf-8", "replace")
    hs = [(k.lower(), v) for k, v in r.getheaders()]
    assert r.status == 200 and body
for _ in range(min(200, n)):
    once()
out = []
for _ in range(n):
    t = time.perf_counter_ns()
    once()
    out.append((time.perf_counter_ns() - t) / 1000.0)
print(" ".join("%.3f" % v for v in out))
)PY";

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 through atoi and is raised to 100, so there are always
    // samples to summarise.
    const int n = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
    olvane::test::TestCa ca;
    const auto cert = ca.issue_server({"bench.test.example"}, {"127.0.0.1"});
    olvane::test::LoopbackHttpServer server(cert, [](const olvane::test::RecordedRequest&) {
        return olvane::test::ScriptedResponse::json(200, kBody);
    });
    // Lets HttpClient accept a certificate issued by the test CA. This applies to this process
    // only, so Python is given the CA as a file later.
    olvane::net::testing::add_trusted_ca_pem(ca.cert_pem());

    auto built = olvane::net::HttpClient::build(olvane::ClientConfig{});
    if (!built.ok()) {
        std::cerr << "build failed: " << built.error().to_string() << "\n";
        return 1;
    }
    auto client = std::move(built).value();
    olvane::HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/api/v3/ticker/bookTicker?symbol=BTCUSDT";

    // The first request pays for the TCP connection and the TLS handshake, so these requests stay
    // out of the samples. They also check for status 200, which the timed loop does not repeat.
    for (int i = 0; i < std::min(200, n); ++i) {
        auto r = client->execute(request);
        if (!r.ok() || r->status != 200) {
            std::cerr << "warm-up failed: " << (r.ok() ? std::to_string(r->status) : r.error().to_string()) << "\n";
            return 1;
        }
    }
    // Times only execute: checking the response and storing the sample fall outside the interval.
    // The first failure ends the loop with false, and main then exits without printing figures.
    const auto timed = [&](const olvane::HttpRequest& sent, std::vector<double>& out) {
        out.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const auto t = std::chrono::steady_clock::now();
            auto r = client->execute(sent);
            const auto dt = std::chrono::steady_clock::now() - t;
            if (!r.ok() || r->body.empty()) return false;
            out.push_back(std::chrono::duration<double, std::micro>(dt).count());
        }
        return true;
    };
    std::vector<double> ours;
    if (!timed(request, ours)) {
        std::cerr << "request failed\n";
        return 1;
    }
    // Goes through the same client as the GETs, so it can reuse their connection. The handler
    // ignores the request it receives, so the key and signature need only be present.
    olvane::HttpRequest order;
    order.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/api/v3/order";
    order.method = olvane::HttpMethod::Post;
    order.body = "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.01&price=43000&"
                 "newClientOrderId=olex-1&timestamp=1700000000000&signature=" + std::string(64, 'a');
    order.add_header("X-MBX-APIKEY", "key").add_header("Content-Type", "application/x-www-form-urlencoded");
    std::vector<double> orders;
    if (!timed(order, orders)) {
        std::cerr << "order request failed\n";
        return 1;
    }
    // Read before Python starts, so its connection is not counted. The number covers the warm-up,
    // the GETs and the orders together; 1 means that a single connection carried them all.
    const std::size_t connections_after_ours = server.connection_count();

    const std::string cafile = ca.write_cert_file();
    const std::string script_path = cafile + ".py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the child runs it.
    std::ofstream(script_path) << kPython;
    // The order of the arguments must match the script's sys.argv: port, number of requests, CA
    // file.
    const std::string command = "python3 \"" + script_path + "\" " + std::to_string(server.port()) + " " +
                                std::to_string(n) + " \"" + cafile + "\"";
    std::vector<double> theirs;
    // Samples are read until the output ends or stops being numeric. If the pipe cannot be opened,
    // the list stays empty and the size check below reports it.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        double v = 0;
        while (std::fscanf(pipe, "%lf", &v) == 1) theirs.push_back(v);
        pclose(pipe);
    }
    // Removed only after pclose has waited for the child, which needs both files.
    std::remove(script_path.c_str());
    std::remove(cafile.c_str());

    const Stats a = summarise(ours);
    std::printf("requests per side: %d (after 200 warm-up), connections used by HttpClient: %zu\n", n,
                connections_after_ours);
    std::printf("HttpClient::execute   mean %8.1f us  p50 %8.1f us  p99 %8.1f us\n", a.mean_us, a.p50_us, a.p99_us);
    const Stats o = summarise(orders);
    std::printf("HttpClient order POST mean %8.1f us  p50 %8.1f us  p99 %8.1f us\n", o.mean_us, o.p50_us, o.p99_us);
    // Requires the full number of samples, which also keeps an empty list away from summarise. The
    // HttpClient figures have already been printed by then.
    if (theirs.size() != static_cast<std::size_t>(n)) {
        std::printf("python3 http.client   did not run (%zu samples)\n", theirs.size());
        return 1;
    }
    const Stats b = summarise(theirs);
    std::printf("python3 http.client   mean %8.1f us  p50 %8.1f us  p99 %8.1f us\n", b.mean_us, b.p50_us, b.p99_us);
    // Above 1 means Python took longer: 90 us against 60 us prints 1.50.
    std::printf("ratio (python / ours): mean %.2f  p50 %.2f\n", b.mean_us / a.mean_us, b.p50_us / a.p50_us);
    return 0;
}
