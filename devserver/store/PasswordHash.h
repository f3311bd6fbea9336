#pragma once

#include <functional>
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
    // A hash of a random password, checked against for unknown users so that
    // they cost what a known user costs.
    static const PasswordHash& dummy();
    // Compares in constant time.
    bool matches(std::string_view password) const;

    // Tests watch derivations through this: called at the start of each one.
    static void setDerivationObserver(std::function<void()> observer);
};

} // namespace devserver
