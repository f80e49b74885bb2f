/*
 * Builds a throwaway certificate authority in memory and a server certificate it signs, for tests
 * that need TLS against local servers. The constructor calls Generate, which makes two P-256 keys
 * and fills both certificates through NewCert and AddExtension. It then turns the CA certificate
 * into PEM with CertToPem and stores that text in a temporary file through WriteTempPem. Valid()
 * reports whether every step succeeded. The destructor frees whatever Generate managed to make,
 * and it deletes the file only in the process that created the object.
 */
#include "tests/support/TestCa.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace testkit {
namespace {

// X509V3_set_ctx_nodb gives the context no config database, so `value` must spell the extension
// out inline. The issuer is what "keyid" and "issuer" values are read from. X509_add_ext stores
// its own copy, so `ext` is freed here whether or not adding worked.
bool AddExtension(X509* issuer, X509* subject, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, subject, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(subject, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// 16 random bytes make a 128-bit serial. Clearing the top bit keeps it below 2^127, so the DER
// integer is never read as negative.
bool SetRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    bytes[0] &= 0x7F;  // positive
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (!bn) return false;
    const bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
    BN_free(bn);
    return ok;
}

// A v3 certificate for `key` named `commonName`, valid from an hour ago for a week.
X509* NewCert(EVP_PKEY* key, const char* commonName) {
    // X509_new gives an empty certificate. Every field below has to be set before it can be
    // signed.
    X509* cert = X509_new();
    if (!cert) return nullptr;
    X509_NAME* name = X509_get_subject_name(cert);
    // Version value 2 means X.509 v3, because the field counts from 0. The validity runs from now
    // minus 3600 s to now plus 604800 s (7 days). The public key is set here so that a later
    // "hash" subject key identifier can be computed from it. The && chain stops at the first
    // failing step.
    const bool ok =
        X509_set_version(cert, 2) == 1 && SetRandomSerial(cert) &&
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600) &&
        X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600) && X509_set_pubkey(cert, key) == 1 &&
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Telvanis tests"), -1, -1,
                                   0) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1;
    // A half-built certificate is freed, so the caller only ever gets a complete one or nullptr.
    if (!ok) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

// A memory BIO collects the PEM text. The pointer from BIO_get_mem_data points into the BIO, so
// the bytes are copied into `pem` before BIO_free. The result is an empty string on any failure.
std::string CertToPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    std::string pem;
    if (PEM_write_bio_X509(bio, cert) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        if (size > 0) pem.assign(data, static_cast<size_t>(size));
    }
    BIO_free(bio);
    return pem;
}

// mkstemps replaces the six X's and keeps the last 4 characters (".pem"), creating the file with a
// unique name. Writes are repeated until every byte is out. A short or failed write deletes the
// file and returns "".
std::string WriteTempPem(const std::string& pem) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/telv-test-ca-XXXXXX.pem";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) return {};
    size_t done = 0;
    while (done < pem.size()) {
        const ssize_t n = write(fd, pem.data() + done, pem.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done != pem.size()) {
        unlink(name.data());
        return {};
    }
    return name.data();
}

}  // namespace

// owner_ records the pid before Generate runs, so the destructor can tell whether it is running in
// the process that wrote caFile_.
TestCa::TestCa() : owner_(getpid()) { valid_ = Generate(); }

// Generate can stop part way, so some pointers may still be null. The OpenSSL free functions
// accept null, which lets this free all four unconditionally.
TestCa::~TestCa() {
    if (!caFile_.empty() && getpid() == owner_) unlink(caFile_.c_str());
    X509_free(serverCert_);
    EVP_PKEY_free(serverKey_);
    X509_free(caCert_);
    EVP_PKEY_free(caKey_);
}

// A function-local static is built on the first call, and C++ makes that first construction
// thread-safe. It is destroyed with the other statics at process exit.
const TestCa& TestCa::Shared() {
    static TestCa ca;
    return ca;
}

// Order matters here. The CA gets its subject key identifier and its signature before the server
// certificate is made, because the server's "keyid:always" authority key identifier is copied from
// caCert_. Each certificate is signed only after all of its extensions are added, since the
// signature covers them.
bool TestCa::Generate() {
    caKey_ = EVP_EC_gen("P-256");
    serverKey_ = EVP_EC_gen("P-256");
    if (!caKey_ || !serverKey_) return false;

    // The CA is self-issued: its issuer name is its own subject, and it is signed with its own
    // key.
    caCert_ = NewCert(caKey_, "Telvanis Test CA");
    if (!caCert_ || X509_set_issuer_name(caCert_, X509_get_subject_name(caCert_)) != 1) return false;
    if (!AddExtension(caCert_, caCert_, NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(caCert_, caCert_, NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !AddExtension(caCert_, caCert_, NID_subject_key_identifier, "hash") ||
        X509_sign(caCert_, caKey_, EVP_sha256()) <= 0)
        return false;

    // The server certificate carries the server key but is signed with caKey_. Its issuer name is
    // the CA's subject.
    serverCert_ = NewCert(serverKey_, "localhost");
    if (!serverCert_ || X509_set_issuer_name(serverCert_, X509_get_subject_name(caCert_)) != 1) return false;
    if (!AddExtension(caCert_, serverCert_, NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(caCert_, serverCert_, NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
        !AddExtension(caCert_, serverCert_, NID_ext_key_usage, "serverAuth") ||
        !AddExtension(caCert_, serverCert_, NID_subject_alt_name,
                      "DNS:localhost,DNS:site.localhost,DNS:www.site.localhost,IP:127.0.0.1") ||
        !AddExtension(caCert_, serverCert_, NID_authority_key_identifier, "keyid:always") ||
        X509_sign(serverCert_, caKey_, EVP_sha256()) <= 0)
        return false;

    // Only the CA certificate goes to disk. An empty PEM or file path leaves Valid() false.
    caPem_ = CertToPem(caCert_);
    if (caPem_.empty()) return false;
    caFile_ = WriteTempPem(caPem_);
    return !caFile_.empty();
}

}  // namespace testkit
