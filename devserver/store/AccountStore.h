#pragma once

#include "devserver/store/Account.h"
#include "devserver/store/DataStore.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace devserver {

// What an administrator changes on an account; absent fields stay.
struct AccountChanges {
    std::optional<bool> active;
    std::optional<std::int64_t> quota;
    std::optional<std::int64_t> usedFigure; // negative: report the real bytes again
};

// Accounts, their password hashes and their tokens. A password check costs a
// PBKDF2 derivation, and clients send the password with every request while
// they have no token, so a successful check is remembered for the life of the
// process as a keyed digest (never the password itself). Each call takes the
// database lock for its reads and writes only: derivations run outside it, so
// a flood of wrong passwords does not hold up other requests. An unknown user
// costs the same derivation as a known one (against a dummy hash), so the
// time of a refusal does not tell which user names exist.
class AccountStore {
public:
    explicit AccountStore(DataStore& store);

    // Creates the account with its empty file space; false when the name is taken.
    bool add(const std::string& username, const std::string& password, std::int64_t quota);
    std::optional<Account> byPassword(const std::string& username, const std::string& password);
    std::optional<Account> byToken(const std::string& token);
    std::optional<Account> byName(const std::string& username);
    // False when there is no such account.
    bool update(const std::string& username, const AccountChanges& changes);
    // A new authentication token for the account; only its digest is stored.
    std::string issueToken(const Account& account);

    static bool isValidUsername(const std::string& username);

private:
    struct Credentials;
    std::optional<Credentials> credentialsOf(const std::string& username);
    bool isRemembered(const std::string& username, const std::string& key);
    std::string verifiedKey(const std::string& password) const;

    DataStore& m_store;
    std::string m_cacheKey;
    std::mutex m_cacheMutex;
    std::unordered_map<std::string, std::string> m_verified;
};

} // namespace devserver
