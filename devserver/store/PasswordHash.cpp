/*
 * Makes and checks salted password hashes with OpenSSL. Both creating and matching go through
 * derive(), which uses the salt and iteration count kept beside the hash. The observer is one slot
 * for the whole process without a lock, so it has to be set before other threads derive.
 */
#include "devserver/store/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace devserver {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

std::function<void()>& derivationObserver()
{
    static std::function<void()> observer;
    return observer;
}

std::string derive(std::string_view password, const std::string& salt, int iterations)
{
    // Calling an empty std::function would throw, so an unset observer is skipped.
    if (derivationObserver())
        derivationObserver()();
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
            reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
            EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        throw std::runtime_error("password hashing failed");
    return out;
}

} // namespace

PasswordHash PasswordHash::create(std::string_view password)
{
    PasswordHash result;
    result.salt.resize(kSaltBytes);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(result.salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no random bytes");
    result.hash = derive(password, result.salt, result.iterations);
    return result;
}

const PasswordHash& PasswordHash::dummy()
{
    // Built on the first call, which therefore costs one extra derivation; later calls return the
    // same object.
    static const PasswordHash hash = create("dummy password of no account");
    return hash;
}

void PasswordHash::setDerivationObserver(std::function<void()> observer)
{
    derivationObserver() = std::move(observer);
}

bool PasswordHash::matches(std::string_view password) const
{
    const std::string candidate = derive(password, salt, iterations);
    // CRYPTO_memcmp takes a single length, so the sizes are compared first. An empty stored hash
    // never matches, since the candidate has 32 bytes.
    return candidate.size() == hash.size() && CRYPTO_memcmp(candidate.data(), hash.data(), hash.size()) == 0;
}

} // namespace devserver
