#pragma once

#include <string>
#include <string_view>

namespace devserver {

// A salted PBKDF2-HMAC-SHA256 hash of a password: what an account stores in
// place of the password itself.
struct PasswordHash {
    static constexpr int kIterations = 100000;

    std::string salt;
    std::string hash;
    int iterations = kIterations;

    static PasswordHash create(std::string_view password);
    // Compares in constant time.
    bool matches(std::string_view password) const;
};

} // namespace devserver
