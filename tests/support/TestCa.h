#pragma once
// A certificate authority made at test time, and a server certificate it signed for
// "localhost", two names under it that a crawl takes for one site ("site.localhost" and
// "www.site.localhost"; the HTTP client resolves every name under "localhost" to loopback) and
// 127.0.0.1. Nothing is committed: keys live in memory, and only the CA's
// certificate is written to a temporary PEM file for the client to trust.
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/types.h>

#include <string>

namespace testkit {

class TestCa {
  public:
    TestCa();  // generates everything; Valid() says whether that worked
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // One CA per test process, made on first use.
    static const TestCa& Shared();

    bool Valid() const { return valid_; }
    const std::string& CaFile() const { return caFile_; }  // PEM file of the CA certificate
    const std::string& CaPem() const { return caPem_; }
    X509* ServerCert() const { return serverCert_; }  // still owned by the TestCa
    EVP_PKEY* ServerKey() const { return serverKey_; }

  private:
    bool Generate();

    bool valid_ = false;
    EVP_PKEY* caKey_ = nullptr;
    X509* caCert_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* serverCert_ = nullptr;
    std::string caPem_;
    std::string caFile_;
    // The process that wrote the file removes it: a forked child that runs the static destructors
    // (std::exit in a death test) must not take the file from the tests still running beside it.
    pid_t owner_ = 0;
};

}  // namespace testkit
