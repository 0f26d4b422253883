#include "core/exchanges/kit/ec_key.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/encoding.hpp"
#include "core/exchanges/kit/p256.hpp"

namespace olvane::kit {

namespace {

using detail::WipedBytes;

constexpr std::string_view kPkcs8Label = "PRIVATE KEY";
constexpr std::string_view kSec1Label = "EC PRIVATE KEY";

// ---- PEM (RFC 7468) ----

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

bool is_white(char c) noexcept {
    return is_blank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool is_base64_char(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

void skip_blanks(std::string_view& s) noexcept {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
}

// One line end: CRLF, LF or a lone CR.
bool take_line_end(std::string_view& s) noexcept {
    if (s.starts_with("\r\n")) {
        s.remove_prefix(2);
        return true;
    }
    if (!s.empty() && (s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
        return true;
    }
    return false;
}

// "-----BEGIN label-----" or "-----END label-----"; the label is whatever
// stands between, compared by the caller.
bool take_boundary(std::string_view& s, std::string_view opening, std::string_view& label) noexcept {
    if (!s.starts_with(opening)) return false;
    s.remove_prefix(opening.size());
    const std::size_t close = s.find("-----");
    if (close == std::string_view::npos) return false;
    label = s.substr(0, close);
    if (label.find_first_of("\r\n") != std::string_view::npos) return false;
    s.remove_prefix(close + 5);
    return true;
}

// The one encapsulated block of `pem`: its label, and its Base64 lines joined
// into `body` (reserved up front so that it never leaves a copy behind when it
// grows). Blank lines may surround the block and stand among its lines, and a
// line may end in blanks; anything else outside the Base64 alphabet is refused,
// as is text before or after the block.
bool read_pem(std::string_view pem, std::string_view& label, std::string& body) {
    std::string_view s = pem;
    while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
    if (!take_boundary(s, "-----BEGIN ", label)) return false;
    skip_blanks(s);
    if (!take_line_end(s)) return false;

    body.reserve(s.size());
    while (!s.starts_with("-----END ")) {
        std::size_t n = 0;
        while (n < s.size() && is_base64_char(s[n])) ++n;
        body.append(s.data(), n);
        s.remove_prefix(n);
        skip_blanks(s);
        if (!take_line_end(s)) return false;
    }
    std::string_view end_label;
    if (!take_boundary(s, "-----END ", end_label) || end_label != label) return false;
    return std::all_of(s.begin(), s.end(), is_white);
}

// ---- DER (X.690), the subset these two structures use ----

constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kBitString = 0x03;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kOid = 0x06;
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kExplicit0 = 0xA0;
constexpr std::uint8_t kExplicit1 = 0xA1;

constexpr std::uint8_t kVersion0[] = {0x00};
constexpr std::uint8_t kVersion1[] = {0x01};
// 1.2.840.10045.2.1 and 1.2.840.10045.3.1.7.
constexpr std::uint8_t kOidEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr std::uint8_t kOidPrime256v1[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

using Bytes = std::span<const std::uint8_t>;

template <std::size_t N>
bool same(Bytes a, const std::uint8_t (&b)[N]) noexcept {
    return a.size() == N && std::memcmp(a.data(), b, N) == 0;
}

// Reads elements one after the other. Only the DER forms are taken: a one-byte
// tag, a definite length in the fewest bytes, contents within the input.
class DerReader {
public:
    explicit DerReader(Bytes in) noexcept : in_(in) {}

    bool at_end() const noexcept { return in_.empty(); }
    bool next_is(std::uint8_t tag) const noexcept { return !in_.empty() && in_.front() == tag; }

    std::optional<Bytes> take(std::uint8_t tag) noexcept {
        if (in_.size() < 2 || in_[0] != tag) return std::nullopt;
        std::size_t length = in_[1];
        std::size_t header = 2;
        if (length & 0x80) {
            // 0x80 is BER's indefinite length; four bytes already exceed any key.
            const std::size_t count = length & 0x7F;
            if (count == 0 || count > 4 || in_.size() < 2 + count || in_[2] == 0) return std::nullopt;
            length = 0;
            for (std::size_t i = 0; i < count; ++i) length = (length << 8) | in_[2 + i];
            if (length < 0x80) return std::nullopt;
            header += count;
        }
        if (length > in_.size() - header) return std::nullopt;
        const Bytes contents = in_.subspan(header, length);
        in_ = in_.subspan(header + length);
        return contents;
    }

private:
    Bytes in_;
};

// What an ECPrivateKey carries: its scalar octets and, when present, the
// public point (the BIT STRING's contents past its unused-bits byte).
struct Sec1Key {
    Bytes scalar;
    std::optional<Bytes> public_point;
};

// SEC1 ECPrivateKey: version 1, the scalar, then optionally [0] the curve
// (only a P-256 name is taken) and [1] the public key, in this order.
bool read_sec1(Bytes der, Sec1Key& out) noexcept {
    DerReader outer(der);
    const std::optional<Bytes> seq = outer.take(kSequence);
    if (!seq || !outer.at_end()) return false;
    DerReader body(*seq);
    const std::optional<Bytes> version = body.take(kInteger);
    if (!version || !same(*version, kVersion1)) return false;
    const std::optional<Bytes> scalar = body.take(kOctetString);
    if (!scalar) return false;
    out.scalar = *scalar;
    if (body.next_is(kExplicit0)) {
        const std::optional<Bytes> params = body.take(kExplicit0);
        if (!params) return false;
        DerReader p(*params);
        const std::optional<Bytes> curve = p.take(kOid);
        if (!curve || !p.at_end() || !same(*curve, kOidPrime256v1)) return false;
    }
    if (body.next_is(kExplicit1)) {
        const std::optional<Bytes> wrapped = body.take(kExplicit1);
        if (!wrapped) return false;
        DerReader p(*wrapped);
        const std::optional<Bytes> bits = p.take(kBitString);
        if (!bits || !p.at_end() || bits->empty() || bits->front() != 0) return false;
        out.public_point = bits->subspan(1);
    }
    return body.at_end();
}

// PKCS#8 PrivateKeyInfo, version 0, algorithm id-ecPublicKey with the named
// curve prime256v1, the ECPrivateKey in the OCTET STRING; no attributes.
bool read_pkcs8(Bytes der, Sec1Key& out) noexcept {
    DerReader outer(der);
    const std::optional<Bytes> seq = outer.take(kSequence);
    if (!seq || !outer.at_end()) return false;
    DerReader body(*seq);
    const std::optional<Bytes> version = body.take(kInteger);
    if (!version || !same(*version, kVersion0)) return false;
    const std::optional<Bytes> algorithm = body.take(kSequence);
    if (!algorithm) return false;
    DerReader alg(*algorithm);
    const std::optional<Bytes> oid = alg.take(kOid);
    if (!oid || !same(*oid, kOidEcPublicKey)) return false;
    const std::optional<Bytes> curve = alg.take(kOid);
    if (!curve || !same(*curve, kOidPrime256v1) || !alg.at_end()) return false;
    const std::optional<Bytes> key = body.take(kOctetString);
    if (!key || !body.at_end()) return false;
    return read_sec1(*key, out);
}

// ---- the key itself ----

// d·G for d in 1 .. n-1 (false for any other d, or when libcrypto fails).
bool derive_public_key(const WipedBytes<32>& scalar, std::array<std::uint8_t, 65>& out) {
    const detail::Group group = detail::p256_group();
    const detail::BnCtx ctx(BN_CTX_secure_new());
    const detail::Bn d = detail::secret_bn();
    if (!group || !ctx || !d) return false;
    const detail::Point point(EC_POINT_new(group.get()));
    if (!point) return false;
    if (BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), d.get()) == nullptr) return false;
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) return false;
    if (EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, ctx.get()) != 1) return false;
    return EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(),
                              ctx.get()) == out.size();
}

// An embedded public key must be the derived one, in either SEC1 point form.
bool same_point(Bytes embedded, const std::array<std::uint8_t, 65>& derived) noexcept {
    if (embedded.size() == 65) return std::memcmp(embedded.data(), derived.data(), 65) == 0;
    if (embedded.size() == 33) {
        const std::uint8_t prefix = static_cast<std::uint8_t>(0x02 | (derived[64] & 1));
        return embedded[0] == prefix && std::memcmp(embedded.data() + 1, derived.data() + 1, 32) == 0;
    }
    return false;
}

// A text that held key material, overwritten however its scope is left.
struct WipedOnExit {
    std::string& text;
    ~WipedOnExit() { wipe_string(text); }
};

ExchangeError invalid_key() { return ExchangeError::invalid_credentials("invalid EC private key"); }

}  // namespace

bool is_ed25519_key(std::string_view text) {
    // 1.3.101.112
    static constexpr std::uint8_t kOidEd25519[] = {0x2B, 0x65, 0x70};
    try {
        std::string body;
        const WipedOnExit body_wipe{body};
        std::string_view label;
        if (read_pem(text, label, body)) {
            if (label != kPkcs8Label) return false;
            const std::optional<SecretString> der = base64_decode_secret(body);
            if (!der) return false;
            DerReader outer(Bytes(reinterpret_cast<const std::uint8_t*>(der->data()), der->size()));
            const std::optional<Bytes> seq = outer.take(kSequence);
            if (!seq) return false;
            DerReader info(*seq);
            const std::optional<Bytes> version = info.take(kInteger);
            if (!version || !(same(*version, kVersion0) || same(*version, kVersion1))) return false;
            const std::optional<Bytes> algorithm = info.take(kSequence);
            if (!algorithm) return false;
            DerReader alg(*algorithm);
            const std::optional<Bytes> oid = alg.take(kOid);
            return oid && same(*oid, kOidEd25519);
        }
        // No PEM block: the Base64 text of the seed and the public key.
        std::string_view s = text;
        while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
        while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
        if (s.empty() || !std::all_of(s.begin(), s.end(), is_base64_char)) return false;
        const std::optional<SecretString> raw = base64_decode_secret(s);
        return raw && raw->size() == 64;
    } catch (...) {
    }
    return false;
}

Result<EcPrivateKey> EcPrivateKey::from_pem(std::string_view pem) {
    try {
        std::string body;
        const WipedOnExit body_wipe{body};
        std::string_view label;
        if (!read_pem(pem, label, body)) return invalid_key();
        const std::optional<SecretString> der = base64_decode_secret(body);
        if (!der) return invalid_key();
        const Bytes der_bytes(reinterpret_cast<const std::uint8_t*>(der->data()), der->size());

        Sec1Key fields;
        const bool read = label == kPkcs8Label ? read_pkcs8(der_bytes, fields)
                          : label == kSec1Label ? read_sec1(der_bytes, fields)
                                                : false;
        // A scalar shorter than 32 bytes is one whose leading zero bytes an
        // encoder dropped; below 24 it is no key anyone generated.
        if (!read || fields.scalar.size() < 24 || fields.scalar.size() > 32) return invalid_key();
        WipedBytes<32> scalar;
        std::memcpy(scalar.data() + (32 - fields.scalar.size()), fields.scalar.data(), fields.scalar.size());

        std::array<std::uint8_t, 65> public_key{};
        if (!derive_public_key(scalar, public_key)) return invalid_key();
        if (fields.public_point && !same_point(*fields.public_point, public_key)) return invalid_key();

        SecretString held(std::string_view(reinterpret_cast<const char*>(scalar.data()), scalar.size()));
        return EcPrivateKey(std::move(held), public_key);
    } catch (...) {
        // Allocation failure; the buffers above were wiped while unwinding.
    }
    return invalid_key();
}

}  // namespace olvane::kit
