/*
 * Computes MD5, SHA-1 and SHA-256 through OpenSSL, piecewise or in one call, as raw bytes or hex.
 * An object serves one message: feed it with updates, then take one final value, because finishing
 * ends the context. The static helpers and the file function create fresh objects for each result.
 */
#include "devserver/store/Digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>

namespace devserver {

namespace {

const EVP_MD* method(Digest::Algorithm algorithm)
{
    switch (algorithm) {
    case Digest::Algorithm::Md5:
        return EVP_md5();
    case Digest::Algorithm::Sha1:
        return EVP_sha1();
    case Digest::Algorithm::Sha256:
        return EVP_sha256();
    }
    return EVP_sha256();
}

} // namespace

Digest::Digest(Algorithm algorithm) : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context, method(algorithm), nullptr) != 1)
        throw std::runtime_error("digest unavailable");
}

Digest::~Digest()
{
    EVP_MD_CTX_free(m_context);
}

void Digest::update(std::string_view bytes)
{
    EVP_DigestUpdate(m_context, bytes.data(), bytes.size());
}

std::string Digest::finalBytes()
{
    // The buffer fits the longest digest OpenSSL knows; length reports the real size, such as 16
    // bytes for MD5 or 32 for SHA-256. The string is built with that length because a digest may
    // contain zero bytes.
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, value, &length);
    return std::string(reinterpret_cast<const char*>(value), length);
}

std::string Digest::finalHex()
{
    return toHex(finalBytes());
}

std::string Digest::hex(Algorithm algorithm, std::string_view bytes)
{
    Digest digest(algorithm);
    digest.update(bytes);
    return digest.finalHex();
}

std::string Digest::bytes(Algorithm algorithm, std::string_view bytes)
{
    Digest digest(algorithm);
    digest.update(bytes);
    return digest.finalBytes();
}

std::string toHex(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // Reading as unsigned char keeps the shift in 0 to 15; a negative char would index outside the
    // table.
    for (unsigned char byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xf];
    }
    return text;
}

std::pair<std::string, std::string> md5AndSha1OfFile(const std::string& path)
{
    constexpr std::size_t kReadBytes = 1 << 20;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read a content file");
    Digest md5(Digest::Algorithm::Md5);
    Digest sha1(Digest::Algorithm::Sha1);
    std::string buffer(kReadBytes, '\0');
    // The last short read sets the fail state yet still delivers bytes, hence the gcount test. A
    // file of 2.5 MiB arrives as 1, 1 and 0.5 MiB; an empty file gives the digests of no input.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(in.gcount()));
        md5.update(piece);
        sha1.update(piece);
    }
    return {md5.finalHex(), sha1.finalHex()};
}

} // namespace devserver
