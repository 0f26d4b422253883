#include "net/trust.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <curl/curl.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <string>

#include "net/global_init.hpp"

#if defined(OLVANE_NET_TEST_HOOK)
#include "net/test_hook.hpp"
#endif

namespace olvane::net {

namespace detail {
extern const char* const kBuiltinRootChunks[];
extern const std::size_t kBuiltinRootChunkCount;

bool ensure_global_init() noexcept {
    static const bool ok = [] {
        // Must run before curl_global_init: the first OpenSSL initialisation
        // decides whether an atexit handler is registered.
        if (OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) return false;
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    return ok;
}
}  // namespace detail

namespace {

// Adds every certificate of the PEM text to store; returns how many were added.
int add_pem_certificates(X509_STORE* store, const char* data, std::size_t size) {
    BIO* bio = BIO_new_mem_buf(data, static_cast<int>(size));
    if (bio == nullptr) return 0;
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        // A duplicate in the bundle is harmless; anything else is skipped too,
        // so that one odd entry does not cost the whole set.
        if (X509_STORE_add_cert(store, cert) == 1) ++added;
        X509_free(cert);
    }
    ERR_clear_error();  // the end of input shows up as a PEM "no start line" error
    BIO_free(bio);
    return added;
}

X509_STORE* new_store_with_builtin_roots() {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return nullptr;
    const std::string_view pem = builtin_root_pem();
    if (add_pem_certificates(store, pem.data(), pem.size()) == 0) {
        X509_STORE_free(store);
        return nullptr;
    }
    return store;
}

// The built-in store, parsed once. Deliberately never freed: a detached
// connection thread may still be verifying a peer while the process exits.
X509_STORE* builtin_store() {
    static X509_STORE* const store = [] {
        detail::ensure_global_init();
        return new_store_with_builtin_roots();
    }();
    return store;
}

#if defined(OLVANE_NET_TEST_HOOK)
// The built-in roots plus the test hook's CAs, rebuilt when that set changes.
// Contexts hold their own reference, so replacing the cached store is safe.
X509_STORE* acquire_test_store(const std::string& extra) {
    static std::mutex mutex;
    static std::string cached_extra;
    static X509_STORE* cached = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (cached == nullptr || cached_extra != extra) {
        X509_STORE* store = new_store_with_builtin_roots();
        if (store == nullptr) return nullptr;
        add_pem_certificates(store, extra.data(), extra.size());
        if (cached != nullptr) X509_STORE_free(cached);
        cached = store;
        cached_extra = extra;
    }
    X509_STORE_up_ref(cached);
    return cached;
}
#endif

}  // namespace

std::string_view builtin_root_pem() noexcept {
    static const std::string* const pem = []() -> const std::string* {
        try {
            auto* text = new std::string;  // lives for the whole process, like the store
            for (std::size_t i = 0; i < detail::kBuiltinRootChunkCount; ++i)
                text->append(detail::kBuiltinRootChunks[i]);
            return text;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }();
    return pem != nullptr ? std::string_view(*pem) : std::string_view();
}

bool configure_trust(SSL_CTX* ctx) noexcept {
    if (ctx == nullptr) return false;
    try {
        X509_STORE* store = nullptr;
#if defined(OLVANE_NET_TEST_HOOK)
        const std::string extra = testing::extra_ca_pem();
        if (!extra.empty()) {
            store = acquire_test_store(extra);
            if (store == nullptr) return false;
            SSL_CTX_set_cert_store(ctx, store);  // takes the reference acquired above
        }
#endif
        if (store == nullptr) {
            store = builtin_store();
            if (store == nullptr) return false;
            // set1 takes its own reference: the built-in store stays alive.
            SSL_CTX_set1_cert_store(ctx, store);
        }
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace olvane::net
