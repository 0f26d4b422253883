#include "net/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/global_init.hpp"
#include "net/route.hpp"
#include "net/trust.hpp"
#include "core/utf8.hpp"

namespace olvane::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
// The largest reply a venue documents (every open order of a busy account, a
// full-depth book) is a few megabytes; a reply is read into memory several
// times its size, so a peer streaming without end is cut off here.
constexpr std::size_t kMaxBodyBytes = 64u << 20;
constexpr std::chrono::milliseconds kMaxTimeout = std::chrono::hours(24 * 20);

// ---- small text helpers ----

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower_ascii);
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower_ascii(x) == lower_ascii(y);
           });
}

bool is_token_char(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool is_token(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// What we may send: no control character but tab (CR, LF and NUL would split
// or cut the header), and no DEL.
bool is_sendable_value(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

// What we hand on from a response: tab and visible ASCII only.
bool is_plain_value(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c <= 0x7E);
    });
}

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::optional<std::string> env_value(const char* name) {
#if defined(_WIN32)
    char* buffer = nullptr;
    std::size_t size = 0;
    if (_dupenv_s(&buffer, &size, name) != 0 || buffer == nullptr) return std::nullopt;
    std::string value(buffer);
    std::free(buffer);
#else
    const char* raw = std::getenv(name);
    if (raw == nullptr) return std::nullopt;
    std::string value(raw);
#endif
    if (value.empty()) return std::nullopt;
    return value;
}

// The first of the names that is set and not empty (curl's order: lower case
// before upper case).
std::optional<std::pair<std::string, std::string>> first_env(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto v = env_value(name)) return std::make_pair(std::string(name), std::move(*v));
    return std::nullopt;
}

// ---- RAII for curl's handles ----

struct UrlHandle {
    CURLU* h = curl_url();
    ~UrlHandle() { curl_url_cleanup(h); }
    UrlHandle() = default;
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;

    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
        char* text = nullptr;
        if (curl_url_get(h, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    }
};

struct HeaderSlist {
    curl_slist* list = nullptr;
    ~HeaderSlist() { curl_slist_free_all(list); }
    HeaderSlist() = default;
    HeaderSlist(const HeaderSlist&) = delete;
    HeaderSlist& operator=(const HeaderSlist&) = delete;
    bool append(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) return false;
        list = next;
        return true;
    }
};

// ---- URLs ----

struct Origin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case
    std::uint16_t port = 0;

    bool operator==(const Origin&) const = default;
};

// The origin of an absolute http(s) URL; an error text (never holding the URL,
// whose query may carry a signature or a listen key) otherwise.
Result<Origin> origin_of(const std::string& url) {
    UrlHandle u;
    if (u.h == nullptr) return ExchangeError::network("out of memory");
    const CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK) return ExchangeError::network(std::string("invalid URL: ") + curl_url_strerror(rc));
    Origin o;
    o.scheme = to_lower(u.part(CURLUPART_SCHEME).value_or(""));
    if (o.scheme != "http" && o.scheme != "https")
        return ExchangeError::network("unsupported URL scheme (only http and https are used)");
    auto host = u.part(CURLUPART_HOST);
    auto port = u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!host || host->empty() || !port) return ExchangeError::network("invalid URL: no host");
    o.host = to_lower(*host);
    o.port = static_cast<std::uint16_t>(std::strtoul(port->c_str(), nullptr, 10));
    return o;
}

// A proxy URL as curl takes it ("host:port" means http). Problems are
// described without the URL, which may hold the proxy's password.
Status check_proxy_url(const std::string& url, std::string_view source) {
    const std::string prefix = "invalid proxy URL (" + std::string(source) + "): ";
    if (!is_sendable_value(url) || url.find_first_of(" \t") != std::string::npos)
        return ExchangeError::network(prefix + "it contains blanks or control characters");
    UrlHandle u;
    if (u.h == nullptr) return ExchangeError::network("out of memory");
    const CURLUcode rc =
        curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return ExchangeError::network(prefix + curl_url_strerror(rc));
    const std::string scheme = to_lower(u.part(CURLUPART_SCHEME).value_or(""));
    static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
    if (std::find(std::begin(kSchemes), std::end(kSchemes), scheme) == std::end(kSchemes))
        return ExchangeError::network(prefix + "unsupported proxy scheme");
    const auto host = u.part(CURLUPART_HOST);
    if (!host || host->empty()) return ExchangeError::network(prefix + "no host");
    return {};
}

// ---- one exchange on the wire ----

struct HopRequest {
    std::string url;
    HttpMethod method = HttpMethod::Get;
    HeaderList headers;
    std::optional<std::string> body;
};

// What the callbacks collect while curl runs one exchange.
struct HopState {
    std::uint16_t status = 0;
    bool head_complete = false;  // the final (non-1xx) head has ended
    // Names in order of first appearance, each with its values in arrival order.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    bool last_dropped = true;  // whether the previous field line was left out (for folded lines)
    std::string body;
    bool body_too_large = false;
    bool out_of_memory = false;
    // A request other than GET goes on the wire once: curl re-sends a request
    // whose reused connection died before any reply byte, and the venue may
    // have executed the first one.
    bool once_only = false;
    int attempts = 0;
    bool resend_refused = false;

    void start_head(std::uint16_t code) {
        status = code;
        groups.clear();
        last_dropped = true;
    }

    void add_field(std::string_view line) {
        if (line.front() == ' ' || line.front() == '\t') {
            // An obsolete folded continuation: part of the previous value.
            if (last_dropped || groups.empty()) return;
            std::string& value = groups.back().second.back();
            const std::string_view more = trim_ows(line);
            value.append(" ").append(more);
            if (!is_plain_value(more)) {
                groups.back().second.pop_back();
                last_dropped = true;
            }
            return;
        }
        const std::size_t colon = line.find(':');
        last_dropped = true;
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return;
        const std::string name = to_lower(line.substr(0, colon));
        const std::string_view value = trim_ows(line.substr(colon + 1));
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
        if (group == groups.end()) {
            groups.emplace_back(name, std::vector<std::string>{});
            group = groups.end() - 1;
        }
        // Only a value of tab and visible ASCII is passed on; any other is left
        // out, and only that value.
        if (!is_plain_value(value)) return;
        group->second.emplace_back(value);
        // Folding attaches to the last group only when this value is its last.
        if (group == groups.end() - 1) last_dropped = false;
    }

    HeaderList flat_headers() const {
        HeaderList out;
        for (const auto& [name, values] : groups)
            for (const auto& v : values) out.emplace_back(name, v);
        return out;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* st = static_cast<HopState*>(user);
    const std::size_t n = size * count;
    try {
        // Trailers after the body and anything after the final head are not ours.
        if (st->head_complete) return n;
        std::string_view line(data, n);
        if (line.substr(0, 5) == "HTTP/") {
            // Status line of a new head (an interim 1xx head is replaced by the next).
            const std::size_t sp = line.find(' ');
            std::uint16_t code = 0;
            for (std::size_t k = sp + 1; sp != std::string_view::npos && k < sp + 4 && k < line.size(); ++k)
                if (line[k] >= '0' && line[k] <= '9') code = static_cast<std::uint16_t>(code * 10 + (line[k] - '0'));
            st->start_head(code);
            return n;
        }
        if (line == "\r\n" || line == "\n") {
            if (st->status >= 200) st->head_complete = true;
            return n;
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (!line.empty()) st->add_field(line);
        return n;
    } catch (...) {
        st->out_of_memory = true;
        return 0;  // aborts the transfer
    }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* st = static_cast<HopState*>(user);
    const std::size_t n = size * count;
    if (st->body.size() + n > kMaxBodyBytes) {
        st->body_too_large = true;
        return 0;
    }
    try {
        st->body.append(data, n);
    } catch (...) {
        st->out_of_memory = true;
        return 0;
    }
    return n;
}

// Called before each attempt of one exchange, on a connection made or reused.
int on_prerequest(void* user, char*, char*, int, int) noexcept {
    auto* st = static_cast<HopState*>(user);
    if (++st->attempts > 1 && st->once_only) {
        st->resend_refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

CURLcode on_ssl_context(CURL*, void* ssl_ctx, void*) noexcept {
    // Without our store the handshake must not go ahead at all.
    return configure_trust(static_cast<SSL_CTX*>(ssl_ctx)) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

bool is_redirect_status(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Refuses what curl would put on the wire unchecked.
Status check_request_headers(const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        if (!is_token(name)) return ExchangeError::network("request header name is not a valid token");
        if (!is_sendable_value(value))
            return ExchangeError::network("value of request header \"" + name + "\" contains a control character");
        // The transport frames the body itself; a second length would corrupt
        // the exchange on the connection.
        if (iequals(name, "content-length") || iequals(name, "transfer-encoding"))
            return ExchangeError::network("request header \"" + name + "\" is set by the transport");
    }
    return {};
}

bool has_header(const HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

struct HopOutcome {
    HopState state;
    std::optional<std::string> redirect_url;  // absolute, as curl resolved Location
};

}  // namespace

struct HttpClient::Impl {
    CURL* easy = nullptr;
    std::mutex mutex;  // one easy handle (and its connection cache) for all callers
    std::optional<std::string> user_agent;
    std::optional<std::string> proxy;
    std::chrono::milliseconds timeout{10000};
    // curl's own message of the last failure: the handle keeps pointing here.
    char curl_says[CURL_ERROR_SIZE] = {};

    ~Impl() {
        if (easy != nullptr) curl_easy_cleanup(easy);
    }

    Result<HopOutcome> perform(const HopRequest& req, const Origin& origin, Clock::time_point deadline);
    ExchangeError failure_of(CURLcode rc, const HopState& st, std::string_view origin_host,
                             const std::string& proxy_url) const;
    Result<HttpResponse> run(const HttpRequest& request);
};

namespace {

// Sets one option; collects the first failure.
struct Setter {
    CURL* easy;
    CURLcode rc = CURLE_OK;
    template <class V>
    void operator()(CURLoption option, V value) {
        const CURLcode r = curl_easy_setopt(easy, option, value);
        if (rc == CURLE_OK && r != CURLE_OK) rc = r;
    }
};

bool is_tls_failure(CURLcode code) noexcept {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED: return true;
        default: return false;
    }
}

// Whether curl's message tells of a reply head beyond its bounds.
bool head_too_large(std::string_view curl_says) {
    for (std::string_view mark : {"bytes header (max is", "Too large response headers"})
        if (curl_says.find(mark) != std::string_view::npos) return true;
    return false;
}

// The host of a proxy reached over TLS ("https://..."); empty for any other.
std::string tls_proxy_host(const std::string& proxy_url) {
    if (proxy_url.empty()) return {};
    UrlHandle u;
    if (u.h == nullptr ||
        curl_url_set(u.h, CURLUPART_URL, proxy_url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {};
    if (to_lower(u.part(CURLUPART_SCHEME).value_or("")) != "https") return {};
    return to_lower(u.part(CURLUPART_HOST).value_or(""));
}

// A failed exchange in words. A TLS failure names the host it failed for: the
// venue's, or the proxy's when the proxy's own certificate was refused.
std::string describe_failure(CURL* easy, CURLcode code, std::string_view origin_host, std::string_view proxy_host) {
    // curl's own error buffer can quote the URL (with its signed query); its
    // code descriptions never do.
    std::string text = curl_easy_strerror(code);
    if (!is_tls_failure(code)) return text;
    long verify = X509_V_OK;
    std::string_view host = origin_host;
    if (!proxy_host.empty() && curl_easy_getinfo(easy, CURLINFO_PROXY_SSL_VERIFYRESULT, &verify) == CURLE_OK &&
        verify != X509_V_OK) {
        host = proxy_host;
    } else if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE) {
        verify = X509_V_OK;
        if (curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify) != CURLE_OK) verify = X509_V_OK;
    }
    if (verify != X509_V_OK)
        text += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
    else if (code == CURLE_PEER_FAILED_VERIFICATION)
        text += " (the certificate does not match the host name)";
    return "TLS with " + std::string(host) + " failed: " + text;
}

}  // namespace

// A failed exchange as the caller reads it.
ExchangeError HttpClient::Impl::failure_of(CURLcode rc, const HopState& st, std::string_view origin_host,
                                           const std::string& proxy_url) const {
    if (st.body_too_large)
        return ExchangeError::network("response body larger than " + std::to_string(kMaxBodyBytes >> 20) + " MiB");
    if (st.out_of_memory) return ExchangeError::network("out of memory");
    if (st.resend_refused) return ExchangeError::network("connection closed before the reply");
    if (rc == CURLE_OPERATION_TIMEDOUT) {
        // Past the head the venue has answered: a stalled body is a broken
        // exchange, not a request that may simply be tried again.
        if (st.head_complete && !is_redirect_status(st.status))
            return ExchangeError::network("timed out while reading the response body");
        return ExchangeError::timeout();
    }
    // curl reports a reply head past its bounds as running out of memory (one
    // line longer than its line buffer holds, the only bounded buffer of an
    // open head) or as a receive failure (too many lines), which only its own
    // message, read here and never shown (it may quote the URL), tells apart.
    if (!st.head_complete &&
        (rc == CURLE_OUT_OF_MEMORY || (rc == CURLE_RECV_ERROR && head_too_large(curl_says))))
        return ExchangeError::network("response header too large");
    return ExchangeError::network(describe_failure(easy, rc, origin_host, tls_proxy_host(proxy_url)));
}

Result<HopOutcome> HttpClient::Impl::perform(const HopRequest& req, const Origin& origin,
                                             Clock::time_point deadline) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (remaining <= 0) return ExchangeError::timeout();

    // Every exchange starts from curl's defaults; live connections stay cached.
    curl_easy_reset(easy);
    HopOutcome out;
    Setter set{easy};
    set(CURLOPT_URL, req.url.c_str());
    // The path goes out exactly as it was built and signed: curl would
    // otherwise resolve "." and ".." segments and send another path than the
    // one the signature covers (or than the one the caller meant).
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are ours, see run()
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(remaining));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(remaining));

    // Trust: the built-in roots only, verification always on.
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_PARTIALCHAIN));
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);

    // Proxy: a configured one wins over the environment; otherwise the usual
    // variables, lower case before upper case as curl reads them (curl alone
    // would ignore upper-case HTTP_PROXY).
    std::string proxy_url;
    std::string no_proxy;
    if (proxy) {
        proxy_url = *proxy;
    } else {
        auto found = origin.scheme == "https" ? first_env({"https_proxy", "HTTPS_PROXY"})
                                              : first_env({"http_proxy", "HTTP_PROXY"});
        if (!found) found = first_env({"all_proxy", "ALL_PROXY"});
        if (found) {
            OLV_CHECK(check_proxy_url(found->second, found->first));
            proxy_url = std::move(found->second);
            if (auto np = first_env({"no_proxy", "NO_PROXY"})) no_proxy = std::move(np->second);
        }
    }
    set(CURLOPT_PROXY, proxy_url.c_str());  // "" means no proxy, whatever the environment says
    set(CURLOPT_NOPROXY, no_proxy.c_str());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Our headers go to the venue only, never into a CONNECT to the proxy.
    set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));

    // Method and body.
    bool body_fields = false;
    switch (req.method) {
        case HttpMethod::Get:
            if (req.body) {
                body_fields = true;
                set(CURLOPT_CUSTOMREQUEST, "GET");
            } else {
                set(CURLOPT_HTTPGET, 1L);
            }
            break;
        case HttpMethod::Post:
            body_fields = true;
            break;
        case HttpMethod::Put:
        case HttpMethod::Patch:
            body_fields = true;
            set(CURLOPT_CUSTOMREQUEST, std::string(method_text(req.method)).c_str());
            break;
        case HttpMethod::Delete:
            body_fields = req.body.has_value();
            set(CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
    }
    static const std::string kEmpty;
    const std::string& body = req.body ? *req.body : kEmpty;
    if (body_fields) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(CURLOPT_POSTFIELDS, body.c_str());
    }

    // Headers: ours in list order, each pair its own line; curl's own
    // additions suppressed unless the request names them itself.
    HeaderSlist headers;
    bool listed = true;
    if (user_agent && !has_header(req.headers, "user-agent")) listed &= headers.append("User-Agent: " + *user_agent);
    for (const auto& [name, value] : req.headers)
        listed &= headers.append(value.empty() ? name + ";" : name + ": " + value);
    if (!has_header(req.headers, "expect")) listed &= headers.append("Expect:");
    if (body_fields && !has_header(req.headers, "content-type")) listed &= headers.append("Content-Type:");
    if (!listed) return ExchangeError::network("out of memory");
    set(CURLOPT_HTTPHEADER, headers.list);

    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&out.state));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&out.state));
    out.state.once_only = req.method != HttpMethod::Get;
    set(CURLOPT_PREREQFUNCTION, &on_prerequest);
    set(CURLOPT_PREREQDATA, static_cast<void*>(&out.state));

    HeaderSlist connect_to;
    if (auto target = mapped_route(origin.host, origin.port)) {
        if (!connect_to.append(origin.host + ":" + std::to_string(origin.port) + ":" + target->address + ":" +
                               std::to_string(target->port)))
            return ExchangeError::network("out of memory");
        set(CURLOPT_CONNECT_TO, connect_to.list);
    }

    curl_says[0] = '\0';
    set(CURLOPT_ERRORBUFFER, static_cast<char*>(curl_says));

    if (set.rc != CURLE_OK)
        return ExchangeError::network(std::string("HTTP client set-up failed: ") + curl_easy_strerror(set.rc));

    const CURLcode rc = curl_easy_perform(easy);
    // The lists and body must outlive the transfer; curl keeps pointers to them.
    if (rc != CURLE_OK) {
        ExchangeError failure = failure_of(rc, out.state, origin.host, proxy_url);
        // curl asks before it writes the request on a connection made (proxy
        // tunnel and TLS included) or reused: past that, the venue may have
        // acted on it.
        if (out.state.once_only && out.state.attempts > 0) return failure.with_unknown_outcome();
        return failure;
    }
    if (is_redirect_status(out.state.status)) {
        char* location = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
            out.redirect_url = location;
    }
    return out;
}

Result<HttpResponse> HttpClient::Impl::run(const HttpRequest& request) {
    const auto deadline = Clock::now() + timeout;
    OLV_CHECK(check_request_headers(request.headers));
    OLV_TRY(Origin origin, origin_of(request.url));

    HopRequest hop{request.url, request.method, request.headers, request.body};
    std::lock_guard<std::mutex> lock(mutex);
    for (int redirects = 0;; ++redirects) {
        OLV_TRY(HopOutcome outcome, perform(hop, origin, deadline));
        HopState& st = outcome.state;
        // Following a 307 or 308 would send the same request a second time,
        // and a venue (or a box in front of it) may have acted on the first.
        if (outcome.redirect_url && (st.status == 307 || st.status == 308) && hop.method != HttpMethod::Get)
            return ExchangeError::network("redirected with HTTP " + std::to_string(st.status) +
                                          "; a request other than GET is not sent again")
                .with_unknown_outcome();
        if (outcome.redirect_url) {
            auto next = origin_of(*outcome.redirect_url);
            // Only a redirect on the same scheme, host and port is followed:
            // anywhere else would receive the venue key headers. The 3xx
            // itself is then the answer.
            if (next.ok() && next.value() == origin) {
                if (redirects >= kMaxRedirects)
                    return ExchangeError::network("too many redirects (more than " +
                                                  std::to_string(kMaxRedirects) + ")");
                hop.url = std::move(*outcome.redirect_url);
                if (st.status == 301 || st.status == 302 || st.status == 303) {
                    if (hop.method != HttpMethod::Get || hop.body) {
                        hop.method = HttpMethod::Get;
                        hop.body.reset();
                        std::erase_if(hop.headers, [](const auto& h) {
                            return iequals(h.first, "content-type") || iequals(h.first, "content-encoding");
                        });
                    }
                }
                continue;
            }
        }
        HttpResponse response;
        response.status = st.status;
        response.headers = st.flat_headers();
        // Read in place: a copy is made only to mend text that is not UTF-8.
        if (is_valid_utf8(st.body)) {
            response.body = std::move(st.body);
        } else {
            response.body = decode_utf8_lossy(st.body);
        }
        return response;
    }
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpClient::~HttpClient() = default;

Result<std::unique_ptr<HttpClient>> HttpClient::build(const ClientConfig& config) {
    try {
        if (!detail::ensure_global_init()) return ExchangeError::network("TLS or HTTP library initialisation failed");
        auto impl = std::make_unique<Impl>();
        if (config.user_agent) {
            if (!is_sendable_value(*config.user_agent))
                return ExchangeError::network("User-Agent is not a valid header value");
            impl->user_agent = config.user_agent;
        }
        if (config.proxy) {
            OLV_CHECK(check_proxy_url(*config.proxy, "configured proxy"));
            impl->proxy = config.proxy;
        }
        // Beyond this the deadline arithmetic and curl's millisecond option
        // (a 32-bit long on Windows) would overflow; no venue call waits so long.
        impl->timeout = std::min(config.timeout, kMaxTimeout);
        impl->easy = curl_easy_init();
        if (impl->easy == nullptr) return ExchangeError::network("HTTP client could not be created");
        // A curl without OpenSSL could not use the built-in roots: refuse rather
        // than connect with some other trust.
        const CURLcode rc = curl_easy_setopt(impl->easy, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
        if (rc != CURLE_OK)
            return ExchangeError::network(std::string("the HTTP library cannot use the built-in roots: ") +
                                          curl_easy_strerror(rc));
        return std::unique_ptr<HttpClient>(new HttpClient(std::move(impl)));
    } catch (const std::bad_alloc&) {
        return ExchangeError::network("out of memory");
    }
}

Result<HttpResponse> HttpClient::execute(const HttpRequest& request) {
    try {
        return impl_->run(request);
    } catch (const std::bad_alloc&) {
        return ExchangeError::network("out of memory");
    } catch (...) {
        return ExchangeError::network("HTTP exchange failed");
    }
}

}  // namespace olvane::net
