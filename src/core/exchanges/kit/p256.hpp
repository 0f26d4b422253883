// libcrypto handles for the P-256 code of the kit, released (and, for what may
// hold a secret, cleared) on every path. Internal to the kit.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/secret.hpp"

namespace olvane::kit::detail {

struct BnClearFree {
    void operator()(BIGNUM* b) const noexcept { BN_clear_free(b); }
};
struct BnCtxFree {
    void operator()(BN_CTX* c) const noexcept { BN_CTX_free(c); }
};
struct GroupFree {
    void operator()(EC_GROUP* g) const noexcept { EC_GROUP_free(g); }
};
struct PointClearFree {
    void operator()(EC_POINT* p) const noexcept { EC_POINT_clear_free(p); }
};

using Bn = std::unique_ptr<BIGNUM, BnClearFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointClearFree>;

// A big number for secret values: kept in libcrypto's secure heap when one is
// set up, cleared when released, and handled by the constant-time code paths.
inline Bn secret_bn() {
    Bn b(BN_secure_new());
    if (b) BN_set_flags(b.get(), BN_FLG_CONSTTIME);
    return b;
}

inline Group p256_group() { return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

// A fixed-size scratch buffer for secret bytes, wiped when it goes out of scope.
template <std::size_t N>
struct WipedBytes {
    std::array<std::uint8_t, N> bytes{};

    WipedBytes() = default;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { secure_wipe(bytes.data(), bytes.size()); }

    std::uint8_t* data() noexcept { return bytes.data(); }
    const std::uint8_t* data() const noexcept { return bytes.data(); }
    static constexpr std::size_t size() noexcept { return N; }
};

}  // namespace olvane::kit::detail
