/*
 * Builds a small certificate chain with OpenSSL and keeps it as PEM files in one folder. ensure
 * loads the authority or makes a new one, then uses it to sign a server certificate if either
 * server file is missing. The helpers below report failure by throwing, and ensure turns that into
 * its false result and reason text. Keys and certificates sit in owning pointers, so a throw
 * midway frees them.
 */
#include "devserver/tls/TestCertificateAuthority.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace devserver {

namespace {

constexpr const char* kCurve = "P-256";
constexpr long kCaValidDays = 3650;
constexpr long kServerValidDays = 825;
constexpr long kSecondsPerDay = 24 * 60 * 60;
constexpr long kBackdateSeconds = 60 * 60; // tolerate clocks a little behind
// 63 bits fit in eight bytes with the sign bit clear, so the serial is encoded as a positive
// number without a padding byte.
constexpr int kSerialBits = 63;
constexpr const char* kCaName = "QuarnDrive Vask devserver test CA";
constexpr const char* kServerName = "127.0.0.1";
constexpr const char* kServerAltNames = "IP:127.0.0.1,IP:::1,DNS:localhost";

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

Key newKey()
{
    Key key(EVP_EC_gen(kCurve));
    check(key != nullptr, "cannot make a key");
    return key;
}

// Builds the extension from its textual value, with the subject and issuer as context. The value
// "hash" needs the subject's public key already set, and "keyid" copies the issuer's key
// identifier, which must already be there.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "cannot make a certificate extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

void setRandomSerial(X509* cert)
{
    BIGNUM* serial = BN_new();
    check(serial && BN_rand(serial, kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "no random serial");
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
    BN_free(serial);
}

// A certificate for `key` named `commonName`, signed by the issuer (itself when
// no issuer is given).
Cert makeCertificate(EVP_PKEY* key, const char* commonName, long days, X509* issuer, EVP_PKEY* issuerKey)
{
    Cert cert(X509_new());
    check(cert != nullptr, "cannot make a certificate");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    setRandomSerial(cert.get());
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds);
    // Both times are offsets from now: 825 days gives 825 * 86400 = 71280000 seconds ahead.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kSecondsPerDay);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // This order matters for a root, which is its own signer: the authority identifier below is
    // taken from the subject identifier added here.
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (!issuer) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, kServerAltNames);
    }
    // Signing comes last because the signature covers the fields set above. OpenSSL returns the
    // signature's size, so success is above zero.
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "cannot sign a certificate");
    return cert;
}

// Writes through a temporary file renamed into place, with the given mode.
template <typename Write>
void writePem(const std::string& path, mode_t mode, Write write)
{
    // The temporary file is in the same folder, so the rename replaces the target in one step and
    // readers see no half-written file.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    check(fd >= 0, "cannot create a PEM file");
    FILE* file = ::fdopen(fd, "w");
    // After a successful fdopen the stream owns the descriptor and fclose closes it; only a failed
    // fdopen leaves it to be closed here.
    if (!file)
        ::close(fd);
    const bool ok = file && write(file) == 1;
    if (file)
        std::fclose(file);
    check(ok && std::rename(temporary.c_str(), path.c_str()) == 0, "cannot write a PEM file");
}

// Reads one PEM object with the given reader into an owning pointer.
template <typename Owned, typename Reader>
Owned readPem(const std::string& path, Reader reader, const char* what)
{
    FILE* file = std::fopen(path.c_str(), "r");
    check(file != nullptr, what);
    Owned object(reader(file, nullptr, nullptr, nullptr));
    // Closed before the check, since a throw would skip it.
    std::fclose(file);
    check(object != nullptr, what);
    return object;
}

void writeKey(const std::string& path, EVP_PKEY* key)
{
    writePem(path, 0600,
        [key](FILE* file) { return PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

void writeCertificate(const std::string& path, X509* cert)
{
    writePem(path, 0644, [cert](FILE* file) { return PEM_write_X509(file, cert); });
}

} // namespace

bool TestCertificateAuthority::ensure(std::string& error)
{
    namespace fs = std::filesystem;
    try {
        fs::create_directories(m_folder);
        Key caKey;
        Cert ca;
        // Both files are needed to sign. An authority that exists but cannot be read makes ensure
        // fail instead of being replaced.
        if (fs::exists(path(kCaFile)) && fs::exists(path(kCaKeyFile))) {
            caKey = readPem<Key>(path(kCaKeyFile), PEM_read_PrivateKey, "cannot read the CA key");
            ca = readPem<Cert>(path(kCaFile), PEM_read_X509, "cannot read the CA certificate");
        } else {
            caKey = newKey();
            ca = makeCertificate(caKey.get(), kCaName, kCaValidDays, nullptr, nullptr);
            writeKey(path(kCaKeyFile), caKey.get());
            writeCertificate(path(kCaFile), ca.get());
            // A server certificate still here was signed by the previous authority; removing it
            // makes the next block issue a new pair.
            fs::remove(path(kServerFile));
        }
        if (!fs::exists(path(kServerFile)) || !fs::exists(path(kServerKeyFile))) {
            Key serverKey = newKey();
            Cert server = makeCertificate(serverKey.get(), kServerName, kServerValidDays, ca.get(), caKey.get());
            writeKey(path(kServerKeyFile), serverKey.get());
            writeCertificate(path(kServerFile), server.get());
        }
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

} // namespace devserver
