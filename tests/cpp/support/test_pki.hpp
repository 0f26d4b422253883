// A throw-away PKI for loopback TLS tests: a CA made at run time and server
// certificates it signs for chosen DNS names and IP addresses. Everything is
// handed out as PEM text.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace olvane::test {

struct CertAndKey {
    std::string cert_pem;  // the leaf certificate
    std::string key_pem;   // its private key (PKCS#8)
};

class TestCa {
public:
    // A new self-signed CA with a fresh EC P-256 key. An "unknown CA" is just
    // another instance whose certificate nobody was told to trust.
    explicit TestCa(const std::string& common_name = "Olvane Test CA");
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& cert_pem() const noexcept { return cert_pem_; }

    // A server certificate valid for the given names (subjectAltName DNS
    // entries) and IP addresses (IP entries), signed by this CA.
    CertAndKey issue_server(const std::vector<std::string>& dns_names,
                            const std::vector<std::string>& ip_addresses = {"127.0.0.1"}) const;

    // Writes the CA certificate to a new file in the temporary directory and
    // returns its path (for tools outside the process, e.g. Python's ssl).
    std::string write_cert_file() const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string cert_pem_;
};

}  // namespace olvane::test
