// Shared set-up of the Coinbase tests: a client over a scripted transport and
// the fake WebSocket connector, with a fixed clock and fixed nonce bytes, the
// test key in both PEM forms the venue hands out, and token readers.
//
// The key was made for these tests with openssl (ecparam -genkey, pkcs8
// -topk8); the expected tokens come from an independent deterministic ECDSA
// (pyca/cryptography) over the same header and claims.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/encoding.hpp"
#include "core/exchanges/coinbase/client.hpp"
#include "support/fake_ws.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing {

inline constexpr std::string_view kCoinbaseKeyName = "organizations/org-1/apiKeys/key-1";

inline constexpr std::string_view kCoinbasePkcs8Pem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgaFNqUxVEEsGeKUQP\n"
    "Sa7T3P4HTNH12/uI14vvj1S85XqhRANCAARCWCWWFJDLw8icLVqh13K6jLqMz8d1\n"
    "1nGqWP4MwX77gsExdZJsmM2dlq1+omkVl4hRCjlC8RqnOw+UqtolCh1f\n"
    "-----END PRIVATE KEY-----\n";

// The same key in the form the venue issues its keys: a bare SEC1 key.
inline constexpr std::string_view kCoinbaseSec1Pem =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHcCAQEEIGhTalMVRBLBnilED0mu09z+B0zR9dv7iNeL749UvOV6oAoGCCqGSM49\n"
    "AwEHoUQDQgAEQlgllhSQy8PInC1aoddyuoy6jM/HddZxqlj+DMF++4LBMXWSbJjN\n"
    "nZatfqJpFZeIUQo5QvEapzsPlKraJQodXw==\n"
    "-----END EC PRIVATE KEY-----\n";

// 0x04 || X || Y of that key.
inline constexpr std::string_view kCoinbasePublicHex =
    "04425825961490cbc3c89c2d5aa1d772ba8cba8ccfc775d671aa58fe0cc17efb82"
    "c13175926c98cd9d96ad7ea269159788510a3942f11aa73b0f94aada250a1d5f";

// 2023-11-14T22:13:20.999Z: nbf 1700000000, exp 1700000120.
inline constexpr std::int64_t kCoinbaseNow = 1700000000999;
// The nonce of the fixed random source: bytes 00 01 .. 0f.
inline constexpr std::string_view kCoinbaseNonce = "000102030405060708090a0b0c0d0e0f";

// The token of a ticker GET for BTC-USD and of a subscribe message, by the
// independent signer, with the key name, clock and nonce above.
inline constexpr std::string_view kCoinbaseTickerToken =
    "eyJhbGciOiJFUzI1NiIsImtpZCI6Im9yZ2FuaXphdGlvbnMvb3JnLTEvYXBpS2V5cy9rZXktMSIsIm5vbmNlIjoiMDAwMTAyMDMwNDA1MDYw"
    "NzA4MDkwYTBiMGMwZDBlMGYiLCJ0eXAiOiJKV1QifQ.eyJleHAiOjE3MDAwMDAxMjAsImlzcyI6ImNkcCIsIm5iZiI6MTcwMDAwMDAwMCwic3"
    "ViIjoib3JnYW5pemF0aW9ucy9vcmctMS9hcGlLZXlzL2tleS0xIiwidXJpIjoiR0VUIGFwaS5jb2luYmFzZS5jb20vYXBpL3YzL2Jyb2tlcm"
    "FnZS9wcm9kdWN0cy9CVEMtVVNEL3RpY2tlciJ9.3FdeEl_7l3xB0Lj0ReET4hU0RsEOLmL21Pr1yWW0911VkoSugduzvLHVEhM5EhFrScv4Zq"
    "TyhKTdkV6FOysnpQ";
inline constexpr std::string_view kCoinbaseStreamToken =
    "eyJhbGciOiJFUzI1NiIsImtpZCI6Im9yZ2FuaXphdGlvbnMvb3JnLTEvYXBpS2V5cy9rZXktMSIsIm5vbmNlIjoiMDAwMTAyMDMwNDA1MDYw"
    "NzA4MDkwYTBiMGMwZDBlMGYiLCJ0eXAiOiJKV1QifQ.eyJleHAiOjE3MDAwMDAxMjAsImlzcyI6ImNkcCIsIm5iZiI6MTcwMDAwMDAwMCwic3"
    "ViIjoib3JnYW5pemF0aW9ucy9vcmctMS9hcGlLZXlzL2tleS0xIn0.bIICAkc9JVl_ZRgzbs0OYHnQigD-wvG4vVUS2P7IQXTu2rR7A46B_glF"
    "3X8q8YONf3oOEJKIAxDsHKTiJH2J6A";

inline Credentials coinbase_credentials(std::optional<std::string_view> pem = kCoinbasePkcs8Pem) {
    return Credentials{SecretString(kCoinbaseKeyName), SecretString("unused-secret"), std::nullopt,
                       pem ? std::optional<SecretString>(SecretString(*pem)) : std::nullopt};
}

// 00 01 02 ... : the fixed nonce.
inline bool counting_bytes(std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
    return true;
}

// A base64url part of a token, decoded.
inline std::string token_part(std::string_view token, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) start = token.find('.', start) + 1;
    const std::size_t end = token.find('.', start);
    std::string text(token.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    while (text.size() % 4 != 0) text += '=';
    const auto bytes = base64_decode(text);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<not base64>");
}

// The token of a request's "Authorization: Bearer <token>" header.
inline std::string bearer_token(const HttpRequest& r) {
    const std::string auth = header_of(r, "Authorization");
    return auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : std::string();
}

struct CoinbaseOptions {
    MarketKind kind = MarketKind::Spot;
    bool credentials = true;
    std::optional<std::string_view> pem = kCoinbasePkcs8Pem;
};

class CoinbaseTest : public ::testing::Test {
protected:
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
    std::shared_ptr<WsHub> ws = std::make_shared<WsHub>();

    std::unique_ptr<CoinbaseClient> make(CoinbaseOptions o = {}) {
        ClientConfig config;
        config.market_kind = o.kind;
        auto client = std::make_unique<CoinbaseClient>(
            std::make_unique<ScriptedTransport>(http), config,
            o.credentials ? std::optional<Credentials>(coinbase_credentials(o.pem)) : std::nullopt);
        client->set_clock(fixed_clock(kCoinbaseNow));
        client->random = counting_bytes;
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        return client;
    }
    nlohmann::json last_body() const { return nlohmann::json::parse(*http->last().body); }
};

inline Symbol btc_usd() { return Symbol("BTC", "USD"); }

}  // namespace olvane::testing
