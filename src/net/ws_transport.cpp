#include "net/ws_transport.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <openssl/ssl.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "net/global_init.hpp"
#include "net/route.hpp"
#include "net/trust.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace olvane::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

// Trivially destructible, so a worker finishing while the process exits never
// touches a destroyed object.
std::atomic<std::size_t> g_live_workers{0};

WsInbound closed_item() { return WsInbound{WsInbound::Kind::Closed, {}, std::nullopt}; }
WsInbound error_item(std::string description) {
    return WsInbound{WsInbound::Kind::Error, {}, ExchangeError::network(std::move(description))};
}

}  // namespace

namespace detail {

// Received texts in arrival order, their bytes back to back in one buffer.
// The worker appends to one batch while the handle reads another where its
// texts lie; the two change places when the handle has read all of its own,
// so a steady stream reuses the same two buffers rather than allocating each
// frame on the worker's thread and freeing it on the caller's.
struct TextBatch {
    // Room kept for the next batch; a burst's larger buffers are let go.
    static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;
    static constexpr std::size_t kKeptTexts = std::size_t{1} << 14;

    std::string bytes;
    std::vector<std::size_t> ends;  // each text's end in `bytes`
    std::size_t next = 0;           // the handle's next text

    bool read() const noexcept { return next == ends.size(); }
    void add(std::string_view text) {
        bytes.append(text);
        ends.push_back(bytes.size());
    }
    std::string_view take() noexcept {
        const std::size_t begin = next == 0 ? 0 : ends[next - 1];
        const std::size_t end = ends[next++];
        return std::string_view(bytes).substr(begin, end - begin);
    }
    void clear() noexcept {
        if (bytes.capacity() > kKeptBytes) {
            std::string().swap(bytes);
        } else {
            bytes.clear();
        }
        if (ends.capacity() > kKeptTexts) {
            std::vector<std::size_t>().swap(ends);
        } else {
            ends.clear();
        }
        next = 0;
    }
};

// What the handle and the worker share. Everything but the close flag and
// `taken` is guarded by `mutex`; neither side ever holds it across I/O.
struct WsChannel {
    std::mutex mutex;
    TextBatch inbound;
    // The batch the handle reads; only the handle's thread touches it,
    // without the mutex, so a drain takes the lock once per batch instead of
    // once per frame.
    TextBatch taken;
    // The worker's end (Closed or Error), read after every text before it.
    std::optional<WsInbound> last;
    std::deque<std::string> outbound;
    bool worker_ended = false;     // inbound sender and outbound receiver gone
    bool handle_released = false;  // inbound receiver and outbound sender gone
    // Set by the worker while its io_context runs; wakes it for new outbound
    // text or the handle's release. Only called under `mutex`.
    std::function<void()> wake;
    std::atomic<bool> close_requested{false};
    // Set by the worker once every opening handshake is done.
    std::atomic<bool> opened{false};

    // False when the handle is gone (nobody will read the text).
    bool push(std::string_view text) {
        std::lock_guard<std::mutex> lock(mutex);
        if (handle_released || worker_ended) return false;
        inbound.add(text);
        return true;
    }

    // The worker's end: the last item (if any) and the end of both queues
    // become visible together, so once Closed or Error can be seen, send_text
    // already fails. Idempotent.
    void end(std::optional<WsInbound> last) noexcept {
        std::lock_guard<std::mutex> lock(mutex);
        if (worker_ended) return;
        static_assert(std::is_nothrow_move_assignable_v<std::optional<WsInbound>>);
        if (last && !handle_released) this->last = std::move(*last);
        worker_ended = true;
        wake = nullptr;
        outbound.clear();  // texts still waiting are dropped
    }
};

}  // namespace detail

namespace {

using detail::WsChannel;

// ---------------------------------------------------------------------------
// URL

struct WsUrl {
    bool tls = false;
    std::string host;         // lower-case; IPv6 without brackets
    bool ip_literal = false;  // no SNI for addresses
    std::uint16_t port = 0;
    std::string host_header;  // "host" or "host:port" when the port is not the default
    std::string target;       // path and query
};

struct UrlOutcome {
    std::optional<WsUrl> url;
    const char* error = nullptr;
};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bytes that may not appear as such in a request target are percent-encoded,
// so that nothing in the URL can break the request line or add a header.
void append_encoded(std::string& out, std::string_view part, bool path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        const bool encode = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' ||
                            (path && (c == '`' || c == '{' || c == '}'));
        if (encode) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
}

UrlOutcome parse_ws_url(std::string_view text) {
    UrlOutcome r;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) {
        r.error = "invalid URL: no scheme";
        return r;
    }
    std::string scheme;
    for (const char c : text.substr(0, colon)) {
        if (!is_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
            r.error = "invalid URL: no scheme";
            return r;
        }
        scheme += ascii_lower(c);
    }
    if (scheme != "ws" && scheme != "wss") {
        r.error = "unsupported URL scheme (only ws and wss are supported)";
        return r;
    }
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") {
        r.error = "invalid URL: no host";
        return r;
    }
    rest.remove_prefix(2);

    WsUrl url;
    url.tls = scheme == "wss";
    const std::uint16_t default_port = url.tls ? 443 : 80;

    const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view after = rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos) {
        r.error = "invalid URL: user information is not supported";
        return r;
    }

    std::string_view host;
    std::string_view port_text;
    bool has_port = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            r.error = "invalid URL: bad IPv6 address";
            return r;
        }
        host = authority.substr(1, close - 1);
        std::string_view tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail.front() != ':') {
                r.error = "invalid URL: bad port";
                return r;
            }
            has_port = true;
            port_text = tail.substr(1);
        }
        error_code ec;
        asio::ip::make_address_v6(std::string(host), ec);
        if (ec) {
            r.error = "invalid URL: bad IPv6 address";
            return r;
        }
        url.ip_literal = true;
    } else {
        const std::size_t port_colon = authority.find(':');
        host = authority.substr(0, port_colon);
        if (port_colon != std::string_view::npos) {
            has_port = true;
            port_text = authority.substr(port_colon + 1);
        }
        for (const char c : host) {
            if (!is_alpha(c) && !is_ascii_digit(c) && c != '-' && c != '.' && c != '_') {
                r.error = "invalid URL: bad host name";
                return r;
            }
        }
    }
    if (host.empty()) {
        r.error = "invalid URL: no host";
        return r;
    }
    for (const char c : host) url.host += ascii_lower(c);
    if (!url.ip_literal) {
        error_code ec;
        asio::ip::make_address_v4(url.host, ec);
        url.ip_literal = !ec;
    }

    url.port = default_port;
    if (has_port && !port_text.empty()) {
        if (port_text.size() > 5 ||
            !std::all_of(port_text.begin(), port_text.end(), [](char c) { return is_ascii_digit(c); })) {
            r.error = "invalid URL: bad port";
            return r;
        }
        unsigned value = 0;
        for (const char c : port_text) value = value * 10 + static_cast<unsigned>(c - '0');
        if (value == 0 || value > 65535) {
            r.error = "invalid URL: bad port";
            return r;
        }
        url.port = static_cast<std::uint16_t>(value);
    }

    url.host_header = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (url.port != default_port) url.host_header += ":" + std::to_string(url.port);

    // The fragment never goes on the wire.
    after = after.substr(0, after.find('#'));
    const std::size_t q = after.find('?');
    const std::string_view path = after.substr(0, q);
    if (path.empty()) {
        url.target = "/";
    } else {
        append_encoded(url.target, path, true);
    }
    if (q != std::string_view::npos) {
        url.target += '?';
        append_encoded(url.target, after.substr(q + 1), false);
    }
    r.url = std::move(url);
    return r;
}

// ---------------------------------------------------------------------------
// Binary frames

bool starts_with_gzip_magic(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

// Inflates one or more concatenated gzip members. None when the stream is
// corrupt or truncated, when anything but another member follows a member, or
// when the output would exceed `cap`: output is taken in fixed chunks, so a
// small frame that claims gigabytes never gets that memory.
std::optional<std::string> gunzip_capped(std::string_view input, std::size_t cap) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    struct Guard {
        z_stream* zs;
        ~Guard() { inflateEnd(zs); }
    } guard{&zs};

    constexpr std::size_t kChunk = 16 * 1024;  // on the stack of whichever thread decodes
    constexpr std::size_t kMaxFeed = std::numeric_limits<uInt>::max();
    unsigned char scratch[kChunk];
    std::string out;
    std::size_t fed = 0;  // bytes of input handed to zlib so far

    for (;;) {
        if (zs.avail_in == 0 && fed < input.size()) {
            const std::size_t n = std::min(kMaxFeed, input.size() - fed);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + fed));
            zs.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        zs.next_out = scratch;
        zs.avail_out = static_cast<uInt>(kChunk);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = kChunk - zs.avail_out;
        if (out.size() + produced > cap) return std::nullopt;
        out.append(reinterpret_cast<const char*>(scratch), produced);

        if (rc == Z_STREAM_END) {
            const std::size_t left = zs.avail_in + (input.size() - fed);
            if (left == 0) return out;
            const std::string_view tail = input.substr(input.size() - left);
            if (!starts_with_gzip_magic(tail)) return std::nullopt;
            if (inflateReset(&zs) != Z_OK) return std::nullopt;
            continue;
        }
        if (rc == Z_BUF_ERROR) {
            // No progress possible: with the output space free, input ran out.
            if (zs.avail_in == 0 && fed == input.size()) return std::nullopt;
            continue;
        }
        if (rc != Z_OK) return std::nullopt;
        if (produced == 0 && zs.avail_in == 0 && fed == input.size()) return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// Connection

constexpr const char* kTimeoutText = "timed out while opening the connection";

// What one connection is asked to do besides carrying frames.
struct ConnectionSettings {
    std::chrono::milliseconds handshake_timeout;
    WsLiveness liveness;
    WsOptions options;
};

// "25", "0.4", "1.25": whole milliseconds as seconds, without trailing zeros.
std::string seconds_text(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    std::string text = std::to_string(ms / 1000);
    if (const auto rest = ms % 1000; rest != 0) {
        std::string fraction = std::to_string(rest);
        fraction.insert(0, 3 - fraction.size(), '0');
        while (fraction.back() == '0') fraction.pop_back();
        text += '.' + fraction;
    }
    return text;
}

template <class NextLayer>
class Session : public std::enable_shared_from_this<Session<NextLayer>> {
public:
    template <class... StreamArgs>
    Session(asio::io_context& io, std::shared_ptr<WsChannel> channel, WsUrl url,
            ConnectionSettings settings, std::shared_ptr<asio::ssl::context> tls_context,
            StreamArgs&&... stream_args)
        : io_(io),
          channel_(std::move(channel)),
          url_(std::move(url)),
          timeout_(settings.handshake_timeout),
          liveness_(settings.liveness),
          options_(std::move(settings.options)),
          tls_context_(std::move(tls_context)),
          resolver_(io),
          deadline_(io),
          liveness_timer_(io),
          keepalive_timer_(io),
          ws_(io, std::forward<StreamArgs>(stream_args)...) {}

    void start() {
        deadline_.expires_after(timeout_);
        deadline_.async_wait([self = this->shared_from_this()](error_code ec) {
            if (ec != asio::error::operation_aborted) self->on_deadline();
        });

        if (auto mapped = mapped_route(url_.host, url_.port)) {
            error_code ec;
            const auto address = asio::ip::make_address(mapped->address, ec);
            if (!ec) {
                endpoints_.emplace_back(address, mapped->port);
                do_connect();
                return;
            }
            resolve(mapped->address, mapped->port);
            return;
        }
        resolve(url_.host, url_.port);
    }

    // Wakes the worker: new outbound text, the handle's release, or a ping
    // that counts as an event for the close flag.
    void step() {
        if (phase_ != Phase::Open) return;
        if (channel_->close_requested.load()) {
            if (!writing_) begin_close();
            return;
        }
        if (writing_) return;
        // The connection's own texts (keep-alives, answers to the peer) go
        // ahead of the caller's: they are due now.
        if (!own_outbound_.empty()) {
            std::string own = std::move(own_outbound_.front());
            own_outbound_.pop_front();
            start_write(std::move(own));
            return;
        }
        std::optional<std::string> next;
        bool released = false;
        {
            std::lock_guard<std::mutex> lock(channel_->mutex);
            if (!channel_->outbound.empty()) {
                next = std::move(channel_->outbound.front());
                channel_->outbound.pop_front();
            }
            released = channel_->handle_released;
        }
        if (next) {
            start_write(std::move(*next));
        } else if (released) {
            begin_close();
        }
    }

private:
    enum class Phase : std::uint8_t { Opening, Open, Closing, Done };
    using Clock = std::chrono::steady_clock;

    void resolve(const std::string& host, std::uint16_t port) {
        resolver_.async_resolve(
            host, std::to_string(port),
            [self = this->shared_from_this()](error_code ec, tcp::resolver::results_type results) {
                self->on_resolve(ec, std::move(results));
            });
    }

    void on_resolve(error_code ec, const tcp::resolver::results_type& results) {
        if (phase_ != Phase::Opening) return;
        if (ec || results.empty()) {
            std::string text = "could not resolve to any address";
            if (ec) text += ": " + ec.message();
            fail(std::move(text));
            return;
        }
        for (const auto& entry : results) endpoints_.push_back(entry.endpoint());
        do_connect();
    }

    void do_connect() {
        // Each address in turn; the error is the last one's.
        beast::get_lowest_layer(ws_).async_connect(
            endpoints_, [self = this->shared_from_this()](error_code ec, const tcp::endpoint&) {
                self->on_connect(ec);
            });
    }

    void on_connect(error_code ec) {
        if (opening_over(ec)) return;
        // Small frames go out at once: an order or a pong must not wait for the
        // acknowledgement of the frame before it.
        error_code no_delay_ec;
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), no_delay_ec);
        if constexpr (kTls) {
            SSL* ssl = ws_.next_layer().native_handle();
            // SNI carries names only, never addresses.
            if (!url_.ip_literal && SSL_set_tlsext_host_name(ssl, url_.host.c_str()) != 1) {
                fail("could not set the TLS server name");
                return;
            }
            ws_.next_layer().set_verify_mode(asio::ssl::verify_peer, ec);
            if (!ec) {
                ws_.next_layer().set_verify_callback(asio::ssl::host_name_verification(url_.host),
                                                     ec);
            }
            if (ec) {
                fail(ec.message());
                return;
            }
            ws_.next_layer().async_handshake(
                asio::ssl::stream_base::client,
                [self = this->shared_from_this()](error_code hec) { self->on_tls(hec); });
        } else {
            do_ws_handshake();
        }
    }

    void on_tls(error_code ec) {
        if (phase_ == Phase::Opening && ec) {
            // A TLS failure names the host it failed for.
            std::string text = "TLS with " + url_.host + " failed: " + ec.message();
            if constexpr (kTls) {
                const long verify = SSL_get_verify_result(ws_.next_layer().native_handle());
                if (verify != X509_V_OK) text += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
            }
            fail(std::move(text));
            return;
        }
        if (opening_over(ec)) return;
        do_ws_handshake();
    }

    void do_ws_handshake() {
        // One message is one frame: venues expect each text as a single frame.
        ws_.auto_fragment(false);
        ws_.async_handshake(url_.host_header, url_.target,
                            [self = this->shared_from_this()](error_code ec) {
                                self->on_handshake(ec);
                            });
    }

    void on_handshake(error_code ec) {
        if (opening_over(ec)) return;
        deadline_.cancel();
        phase_ = Phase::Open;
        channel_->opened.store(true);

        // From now on only our own Close waits for the peer; bound that wait.
        websocket::stream_base::timeout opt{};
        opt.handshake_timeout = timeout_;
        opt.idle_timeout = websocket::stream_base::none();
        opt.keep_alive_pings = false;
        ws_.set_option(opt);
        // Beast answers pings itself while reading; a ping is still an event
        // after which the close flag is looked at. Not a place to start I/O.
        // Every control frame is a sign of life.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            heard();
            if (kind == websocket::frame_type::ping) post_step();
        });

        {
            std::lock_guard<std::mutex> lock(channel_->mutex);
            if (!channel_->worker_ended) {
                channel_->wake = [ex = io_.get_executor(), weak = this->weak_from_this()] {
                    asio::post(ex, [weak] {
                        if (auto self = weak.lock()) self->step();
                    });
                };
            }
        }
        start_read();
        heard();
        arm_liveness(last_heard_ + liveness_.ping_after);
        if (options_.keepalive && options_.keepalive_interval.count() > 0) {
            keepalive_due_ = Clock::now() + options_.keepalive_interval;
            arm_keepalive();
        }
        step();  // texts queued while connecting, a close or a release meanwhile
    }

    // True when opening has ended: by this step's failure (reported now) or
    // earlier, by the deadline or another failure.
    bool opening_over(error_code ec) {
        if (phase_ != Phase::Opening) return true;
        if (!ec) return false;
        fail(ec.message());
        return true;
    }

    void on_deadline() {
        if (phase_ != Phase::Opening) return;
        fail(kTimeoutText);
    }

    void post_step() {
        asio::post(io_, [weak = this->weak_from_this()] {
            if (auto self = weak.lock()) self->step();
        });
    }

    // Frame by frame rather than message by message, so that a large message
    // arriving slowly still shows that the peer is there.
    void start_read() {
        ws_.async_read_some(buffer_, 0,
                            [self = this->shared_from_this()](error_code ec, std::size_t) {
                                self->on_read(ec);
                            });
    }

    void on_read(error_code ec) {
        if (phase_ == Phase::Done) return;
        if (ec) {
            // During our own close the close operation decides the end.
            if (phase_ == Phase::Closing) return;
            if (ec == websocket::error::closed) {
                finish(closed_item());
            } else {
                finish(error_item(ec.message()));
            }
            return;
        }
        heard();
        if (!ws_.is_message_done()) {
            if (phase_ == Phase::Open) start_read();
            return;
        }
        // The message is read where the buffer holds it (one contiguous run).
        const auto held = buffer_.data();
        std::string_view item(static_cast<const char*>(held.data()), held.size());
        std::optional<std::string> inflated;
        bool usable = true;
        if (!ws_.got_text()) {
            inflated = decode_binary_frame(item);
            usable = inflated.has_value();  // undecodable frames are dropped
            if (usable) item = *inflated;
        }
        if (usable) {
            std::optional<std::string> answer;
            if (options_.reply_to && phase_ == Phase::Open && !channel_->close_requested.load()) {
                try {
                    answer = options_.reply_to(item);
                } catch (...) {
                    // A venue's answer that could not be made is not sent.
                }
            }
            // A failed push means the handle is gone; step() then closes.
            const bool delivered = channel_->push(item);
            if (answer && delivered) own_outbound_.push_back(std::move(*answer));
        }
        buffer_.consume(buffer_.size());
        step();
        if (phase_ == Phase::Open) start_read();
    }

    // ---- liveness: timers only, re-armed when they fire, never per frame

    void heard() {
        last_heard_ = Clock::now();
        ++heard_count_;
    }

    void arm_liveness(Clock::time_point at) {
        liveness_timer_.expires_at(at);
        liveness_timer_.async_wait([self = this->shared_from_this()](error_code ec) {
            if (!ec) self->on_liveness();
        });
    }

    void on_liveness() {
        if (phase_ != Phase::Open) return;
        step();  // a timer is an event too: a close asked for meanwhile starts now
        if (phase_ != Phase::Open) return;
        const Clock::time_point now = Clock::now();
        if (ping_outstanding_) {
            if (heard_count_ == heard_at_ping_) {
                const Clock::time_point due = ping_at_ + liveness_.pong_wait;
                if (now >= due) {
                    fail("no data or pong from the peer within " +
                         seconds_text(liveness_.ping_after + liveness_.pong_wait) + " s");
                    return;
                }
                arm_liveness(due);
                return;
            }
            ping_outstanding_ = false;
        }
        const Clock::time_point due = last_heard_ + liveness_.ping_after;
        if (now < due) {
            arm_liveness(due);
            return;
        }
        send_ping();
        ping_outstanding_ = true;
        heard_at_ping_ = heard_count_;
        ping_at_ = now;
        arm_liveness(now + liveness_.pong_wait);
    }

    void send_ping() {
        // One ping at a time; one that a stalled peer keeps from being written
        // still has its wait run out.
        if (pinging_) return;
        pinging_ = true;
        ws_.async_ping({}, [self = this->shared_from_this()](error_code) {
            // A failed write shows up as the read's failure.
            self->pinging_ = false;
        });
    }

    // ---- the options' keep-alive

    void arm_keepalive() {
        keepalive_timer_.expires_at(keepalive_due_);
        keepalive_timer_.async_wait([self = this->shared_from_this()](error_code ec) {
            if (!ec) self->on_keepalive();
        });
    }

    void on_keepalive() {
        if (phase_ != Phase::Open) return;
        bool released = false;
        {
            std::lock_guard<std::mutex> lock(channel_->mutex);
            released = channel_->handle_released;
        }
        if (!released && !channel_->close_requested.load()) {
            try {
                own_outbound_.push_back(options_.keepalive());
            } catch (...) {
                // Nothing to send this time; the next interval tries again.
            }
        }
        // Fixed steps from the opening; after a stall, one interval from now
        // rather than a burst of the ones missed.
        const Clock::time_point now = Clock::now();
        keepalive_due_ += options_.keepalive_interval;
        if (keepalive_due_ <= now) keepalive_due_ = now + options_.keepalive_interval;
        step();
        if (phase_ == Phase::Open) arm_keepalive();
    }

    void cancel_timers() noexcept {
        liveness_timer_.cancel();
        keepalive_timer_.cancel();
    }

    void start_write(std::string text) {
        writing_ = true;
        pending_write_ = std::move(text);
        ws_.text(true);
        ws_.async_write(asio::buffer(pending_write_),
                        [self = this->shared_from_this()](error_code ec, std::size_t) {
                            self->on_write(ec);
                        });
    }

    void on_write(error_code ec) {
        writing_ = false;
        pending_write_.clear();
        if (phase_ == Phase::Done) return;
        if (ec) {
            // A failed send ends the connection without an item: the caller
            // sees the end of the queue.
            finish(std::nullopt);
            return;
        }
        step();
    }

    void begin_close() {
        phase_ = Phase::Closing;
        cancel_timers();  // the close's own wait is bounded by the handshake time-out
        own_outbound_.clear();
        // A Close frame without a status code.
        ws_.async_close(websocket::close_reason(websocket::close_code::none),
                        [self = this->shared_from_this()](error_code) {
                            self->finish(std::nullopt);
                        });
    }

    void fail(std::string description) { finish(error_item(std::move(description))); }

    void finish(std::optional<WsInbound> last) {
        if (phase_ == Phase::Done) return;
        phase_ = Phase::Done;
        channel_->end(std::move(last));
        // Cancels whatever is still pending; those handlers see Done and return.
        error_code ignored;
        deadline_.cancel();
        cancel_timers();
        resolver_.cancel();
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    static constexpr bool kTls =
        !std::is_same_v<NextLayer, beast::tcp_stream>;

    asio::io_context& io_;
    std::shared_ptr<WsChannel> channel_;
    WsUrl url_;
    std::chrono::milliseconds timeout_;
    WsLiveness liveness_;
    WsOptions options_;
    std::shared_ptr<asio::ssl::context> tls_context_;  // outlives the stream below
    tcp::resolver resolver_;
    asio::steady_timer deadline_;
    asio::steady_timer liveness_timer_;
    asio::steady_timer keepalive_timer_;
    websocket::stream<NextLayer> ws_;
    std::vector<tcp::endpoint> endpoints_;
    beast::flat_buffer buffer_;
    std::string pending_write_;
    std::deque<std::string> own_outbound_;  // keep-alives and answers, sent first
    Phase phase_ = Phase::Opening;
    bool writing_ = false;

    Clock::time_point last_heard_{};
    std::uint64_t heard_count_ = 0;
    bool ping_outstanding_ = false;  // a ping is waiting for any sign of life
    std::uint64_t heard_at_ping_ = 0;
    Clock::time_point ping_at_{};
    bool pinging_ = false;  // its write has not completed
    Clock::time_point keepalive_due_{};
};

using PlainSession = Session<beast::tcp_stream>;
using TlsSession = Session<beast::ssl_stream<beast::tcp_stream>>;

std::string exception_text(const std::exception_ptr& ep) {
    try {
        std::rethrow_exception(ep);
    } catch (const std::system_error& e) {
        return e.code().message();
    } catch (const boost::system::system_error& e) {
        return e.code().message();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

std::shared_ptr<asio::ssl::context> make_tls_context(std::string& error) {
    if (!detail::ensure_global_init()) {
        error = "the TLS library could not be initialised";
        return nullptr;
    }
    auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    if (SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION) != 1) {
        error = "could not restrict TLS to version 1.2 and later";
        return nullptr;
    }
    if (!configure_trust(ctx->native_handle())) {
        error = "could not install the trusted root certificates";
        return nullptr;
    }
    return ctx;
}

void run_connection(const std::shared_ptr<WsChannel>& channel, const std::string& url_text,
                    ConnectionSettings settings) {
    std::optional<asio::io_context> io;
    try {
        io.emplace(1);
    } catch (...) {
        channel->end(error_item(exception_text(std::current_exception())));
        return;
    }
    try {
        UrlOutcome parsed = parse_ws_url(url_text);
        if (!parsed.url) {
            channel->end(error_item(parsed.error));
            return;
        }
        if (parsed.url->tls) {
            std::string error;
            auto ctx = make_tls_context(error);
            if (!ctx) {
                channel->end(error_item(std::move(error)));
                return;
            }
            auto& ctx_ref = *ctx;
            std::make_shared<TlsSession>(*io, channel, std::move(*parsed.url), std::move(settings),
                                         std::move(ctx), ctx_ref)
                ->start();
        } else {
            std::make_shared<PlainSession>(*io, channel, std::move(*parsed.url), std::move(settings),
                                           nullptr)
                ->start();
        }
        io->run();
        // Normally the session has already said how it ended; either way the
        // handle must stop waking this io_context before it is destroyed.
        channel->end(std::nullopt);
    } catch (...) {
        channel->end(error_item(exception_text(std::current_exception())));
    }
    // Destroying the io_context here releases whatever a failure left pending
    // and stops the resolver's helper thread before this thread ends.
}

struct WorkerArgs {
    std::shared_ptr<WsChannel> channel;
    std::string url;
    ConnectionSettings settings;
};

void ws_worker_main(WorkerArgs args) noexcept {
    try {
        run_connection(args.channel, args.url, std::move(args.settings));
    } catch (...) {
    }
    // A task that ended without saying so still ends the queues.
    args.channel->end(std::nullopt);
    args.channel.reset();
    g_live_workers.fetch_sub(1);
}

}  // namespace

// ---------------------------------------------------------------------------

std::optional<std::string> decode_binary_frame(std::string_view bytes) {
    if (starts_with_gzip_magic(bytes)) {
        auto inflated = gunzip_capped(bytes, kMaxInflatedFrame);
        if (!inflated || !is_valid_utf8(*inflated)) return std::nullopt;
        return inflated;
    }
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

ThreadedWsConnector::ThreadedWsConnector(std::chrono::milliseconds handshake_timeout,
                                         WsLiveness liveness) noexcept
    : handshake_timeout_(handshake_timeout), liveness_(liveness) {
    constexpr std::chrono::milliseconds kLeast{1};
    liveness_.ping_after = std::max(liveness_.ping_after, kLeast);
    liveness_.pong_wait = std::max(liveness_.pong_wait, kLeast);
}

Result<std::unique_ptr<WsConnection>> ThreadedWsConnector::connect(const std::string& url,
                                                                   const WsOptions& options) {
    try {
        // OpenSSL must be set up without exit handlers before any thread uses it.
        detail::ensure_global_init();
        auto channel = std::make_shared<WsChannel>();
        {
            std::lock_guard<std::mutex> lock(made_mutex_);
            std::erase_if(made_, [](const std::weak_ptr<WsChannel>& c) { return c.expired(); });
            made_.push_back(channel);
        }
        auto handle = std::make_unique<WsHandle>(channel);
        WorkerArgs args{std::move(channel), url,
                        ConnectionSettings{handshake_timeout_, liveness_, options}};
        g_live_workers.fetch_add(1);
        try {
            std::thread(ws_worker_main, std::move(args)).detach();
        } catch (...) {
            g_live_workers.fetch_sub(1);
            throw;
        }
        return std::unique_ptr<WsConnection>(std::move(handle));
    } catch (...) {
        return ExchangeError::network(exception_text(std::current_exception()));
    }
}

void ThreadedWsConnector::close_all() noexcept {
    std::lock_guard<std::mutex> lock(made_mutex_);
    for (const std::weak_ptr<WsChannel>& made : made_) {
        if (const std::shared_ptr<WsChannel> channel = made.lock()) channel->close_requested.store(true);
    }
}

WsHandle::WsHandle(std::shared_ptr<detail::WsChannel> channel) noexcept
    : channel_(std::move(channel)) {}

WsHandle::~WsHandle() {
    // Freed here, outside the lock (the worker keeps the channel until it ends).
    detail::TextBatch discarded;
    detail::TextBatch discarded_taken;
    std::swap(discarded_taken, channel_->taken);
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        channel_->handle_released = true;
        std::swap(discarded, channel_->inbound);
        if (channel_->wake) {
            try {
                channel_->wake();
            } catch (...) {
                // The worker still sees the release at its next event.
            }
        }
    }
}

Status WsHandle::send_text(std::string text) {
    try {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        if (channel_->worker_ended) return ExchangeError::not_connected();
        channel_->outbound.push_back(std::move(text));
        if (channel_->wake) channel_->wake();
        return {};
    } catch (...) {
        return ExchangeError::network(exception_text(std::current_exception()));
    }
}

WsHandle::Next WsHandle::next(std::string_view& text, std::optional<ExchangeError>& failure) {
    detail::TextBatch& batch = channel_->taken;
    if (batch.read()) {
        // The batch read is emptied here, outside the lock, and given to the
        // worker in place of the one it filled.
        batch.clear();
        std::lock_guard<std::mutex> lock(channel_->mutex);
        if (!channel_->inbound.read()) {
            std::swap(batch, channel_->inbound);
        } else if (channel_->worker_ended) {
            terminated_ = true;
            if (channel_->last && channel_->last->kind == WsInbound::Kind::Error) {
                failure = channel_->last->error ? std::move(*channel_->last->error)
                                                : ExchangeError::network("connection failed");
            }
            channel_->last.reset();  // a failure is reported once
            return Next::Ended;
        } else {
            return Next::Nothing;
        }
    }
    text = batch.take();
    return Next::Text;
}

Result<std::optional<std::string>> WsHandle::try_recv() {
    std::string_view text;
    std::optional<ExchangeError> failure;
    switch (next(text, failure)) {
        case Next::Text: return std::optional<std::string>(std::string(text));
        case Next::Nothing: break;
        case Next::Ended:
            if (failure) return std::move(*failure);
            break;
    }
    return std::optional<std::string>{};
}

std::size_t WsHandle::drain_texts(const std::function<void(std::string_view)>& take) {
    std::size_t handed = 0;
    std::string_view text;
    std::optional<ExchangeError> failure;
    while (next(text, failure) == Next::Text) {
        ++handed;
        take(text);
    }
    return handed;
}

bool WsHandle::is_open() const {
    return !terminated_ && !channel_->close_requested.load();
}

bool WsHandle::is_connecting() const { return is_open() && !channel_->opened.load(); }

void WsHandle::close() { channel_->close_requested.store(true); }

namespace detail {
std::size_t live_ws_workers() noexcept { return g_live_workers.load(); }
}  // namespace detail

}  // namespace olvane::net
