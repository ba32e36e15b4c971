#pragma once

#include <string>

#include "support/temp_dir.h"
#include "support/test_server.h"

// A certificate authority made for one test, and a server certificate it signed for 127.0.0.1
// and localhost, as PEM files in a temporary folder. Nothing is committed and nothing outlives
// the object; the client trusts the authority only through setHttpTestCaBundle.
class TestCertificates {
public:
    TestCertificates();

    // The authority's certificate: the bundle a client is given.
    std::string caBundle() const { return _dir.file("ca.pem"); }
    // The server's certificate and its private key.
    std::string serverCertificate() const { return _dir.file("server.pem"); }
    std::string serverKey() const { return _dir.file("server-key.pem"); }
    // What a TestServer serves HTTPS with.
    TestServerTls serverTls() const { return {serverCertificate(), serverKey()}; }

private:
    TempDir _dir;
};

// Trusts the test authority for the lifetime of the object, and nothing else afterwards.
class ScopedTestCaBundle {
public:
    explicit ScopedTestCaBundle(const TestCertificates& certificates);
    ~ScopedTestCaBundle();
    ScopedTestCaBundle(const ScopedTestCaBundle&) = delete;
    ScopedTestCaBundle& operator=(const ScopedTestCaBundle&) = delete;
};
