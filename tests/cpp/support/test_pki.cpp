/*
 * Makes a certificate authority in memory with OpenSSL and issues server certificates under it,
 * returning PEM text. The CA and its leaves start from the same unsigned certificate; each then
 * gets an issuer name, its extensions and last the signature, which covers everything set before
 * it. The CA's key and certificate live as long as the TestCa, because each issue needs both.
 * OpenSSL failures that are checked surface as exceptions.
 */
#include "support/test_pki.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace olvane::test {

namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("test PKI: ") + what); }

EVP_PKEY* new_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) fail("key generation failed");
    return key;
}

// Takes over the BIO and frees it. The text is copied out first because data points into the BIO's
// own buffer.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

std::string cert_to_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr || PEM_write_bio_X509(bio, cert) != 1) fail("PEM output failed");
    return bio_text(bio);
}

// The null cipher and passphrase arguments leave the key unencrypted, so a server can load it
// without a prompt.
std::string key_to_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr || PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("PEM output failed");
    return bio_text(bio);
}

// The context names issuer and subject because some values are computed from them: "hash" digests
// the subject's public key, and "keyid:always" copies the issuer's key identifier. Both must
// therefore be in place before the call. X509_add_ext stores a copy, so the local extension is
// freed here.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) fail("bad certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `common_name`, valid from an hour ago for a
// week (the margin absorbs clock differences between test machines).
X509* new_cert(EVP_PKEY* key, const std::string& common_name) {
    X509* cert = X509_new();
    if (cert == nullptr) fail("out of memory");
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial's DER integer within 16 bytes, as no leading zero byte
    // is needed to mark it positive.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
    return cert;
}

}  // namespace

// Both free functions accept null, so if the TestCa constructor throws halfway, whatever was
// already made is still released.
struct TestCa::Keys {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ~Keys() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

TestCa::TestCa(const std::string& common_name) : keys_(std::make_unique<Keys>()) {
    keys_->key = new_key();
    keys_->cert = new_cert(keys_->key, common_name);
    // Subject and issuer are the same name, and the certificate is signed with its own key below,
    // which makes it a root.
    X509_set_issuer_name(keys_->cert, X509_get_subject_name(keys_->cert));
    add_extension(keys_->cert, keys_->cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(keys_->cert, keys_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Leaves depend on this identifier: their authority key identifier is copied from it.
    add_extension(keys_->cert, keys_->cert, NID_subject_key_identifier, "hash");
    if (X509_sign(keys_->cert, keys_->key, EVP_sha256()) == 0) fail("signing failed");
    cert_pem_ = cert_to_pem(keys_->cert);
}

// Defaulted here because destroying the unique_ptr needs the complete Keys type.
TestCa::~TestCa() = default;

CertAndKey TestCa::issue_server(const std::vector<std::string>& dns_names,
                                const std::vector<std::string>& ip_addresses) const {
    EVP_PKEY* key = new_key();
    const std::string cn = !dns_names.empty() ? dns_names.front()
                           : !ip_addresses.empty() ? ip_addresses.front() : std::string("server");
    X509* cert = new_cert(key, cn);
    X509_set_issuer_name(cert, X509_get_subject_name(keys_->cert));
    std::string san;
    for (const auto& dns : dns_names) san += (san.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : ip_addresses) san += (san.empty() ? "IP:" : ",IP:") + ip;
    add_extension(cert, keys_->cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, keys_->cert, NID_key_usage, "critical,digitalSignature");
    add_extension(cert, keys_->cert, NID_ext_key_usage, "serverAuth");
    add_extension(cert, keys_->cert, NID_authority_key_identifier, "keyid:always");
    if (!san.empty()) add_extension(cert, keys_->cert, NID_subject_alt_name, san);
    // Signed with the CA's key; the leaf's own key goes only into the returned PEM.
    if (X509_sign(cert, keys_->key, EVP_sha256()) == 0) fail("signing failed");
    CertAndKey out{cert_to_pem(cert), key_to_pem(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

std::string TestCa::write_cert_file() const {
    // The counter keeps names apart when two calls in one process read the same clock value.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto path = std::filesystem::temp_directory_path() /
                      ("olvane-test-ca-" + std::to_string(stamp) + "-" + std::to_string(counter++) + ".pem");
    std::ofstream out(path, std::ios::binary);
    out << cert_pem_;
    if (!out) fail("cannot write the CA file");
    return path.string();
}

}  // namespace olvane::test
