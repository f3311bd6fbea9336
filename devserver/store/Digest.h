#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

struct evp_md_ctx_st;

namespace devserver {

// An incremental message digest (OpenSSL), answered as lower-case hex.
class Digest {
public:
    enum class Algorithm { Md5, Sha1, Sha256 };

    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(std::string_view bytes);
    std::string finalHex();
    std::string finalBytes();

    static std::string hex(Algorithm algorithm, std::string_view bytes);
    static std::string bytes(Algorithm algorithm, std::string_view bytes);

private:
    evp_md_ctx_st* m_context;
};

std::string toHex(std::string_view bytes);

// The hex MD5 and SHA-1 of a file's contents, read once.
std::pair<std::string, std::string> md5AndSha1OfFile(const std::string& path);

} // namespace devserver
