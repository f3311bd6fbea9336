/*
 * Creates accounts and resolves a name, a password or a token to an Account. Each lookup reads the
 * database row afresh, so a change made through update shows at the next request even when the
 * password was remembered. byPassword goes from the stored row to the remembered digests and only
 * then to the slow derivation. The database mutex and the cache mutex are taken one after the
 * other and not nested, which keeps the two free of a lock order.
 */
#include "devserver/store/AccountStore.h"

#include "devserver/store/Digest.h"
#include "devserver/store/FileTree.h"
#include "devserver/store/PasswordHash.h"

#include <openssl/crypto.h>

#include <ctime>

namespace devserver {

namespace {

constexpr std::size_t kMaxUsernameBytes = 255;

// Relies on the column order that kAccountColumns, byToken and credentialsOf share: 0 to 5 are the
// account, and anything a query adds must follow them. NULL in column 5 leaves usedFigure unset,
// while 0 is a figure in its own right.
Account accountFromRow(const Statement& row)
{
    Account account {row.int64(0), row.text(1), row.int64(2), row.int64(3), row.int64(4) != 0, std::nullopt};
    if (!row.isNull(5))
        account.usedFigure = row.int64(5);
    return account;
}

constexpr const char* kAccountColumns = "SELECT id, username, quota, created, active, used_figure FROM accounts ";

} // namespace

AccountStore::AccountStore(DataStore& store) : m_store(store), m_cacheKey(DataStore::newId())
{
}

bool AccountStore::isValidUsername(const std::string& username)
{
    if (username.empty() || username.size() > kMaxUsernameBytes)
        return false;
    // The bytes must be read as unsigned: the UTF-8 lead byte 0xC3 would be -61 as a signed char,
    // fall below 0x20 and refuse every accented name.
    for (unsigned char c : username) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

struct AccountStore::Credentials {
    Account account;
    PasswordHash hash;
};

bool AccountStore::add(const std::string& username, const std::string& password, std::int64_t quota)
{
    const PasswordHash hash = PasswordHash::create(password);
    const std::int64_t now = std::time(nullptr);
    {
        std::lock_guard lock(m_store.mutex());
        Database& db = m_store.db();
        // The check and the insert happen under one hold of the lock, so two calls with the same
        // name cannot both pass.
        if (db.query("SELECT 1 FROM accounts WHERE username = ?1", username).step())
            return false;
        // The account row and its trash folder appear together or not at all.
        Database::Transaction transaction(db);
        auto insert = db.query("INSERT INTO accounts(username, salt, hash, iterations, quota, created) "
                               "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        insert.bind(1, username).bindBlob(2, hash.salt).bindBlob(3, hash.hash).bind(4, hash.iterations);
        insert.bind(5, quota).bind(6, now).run();
        // lastInsertId must be read before anything else is inserted, as the tree belongs to the
        // id just made.
        FileTree tree(db, db.lastInsertId());
        tree.insertDirectory(RemotePath::trash(), static_cast<double>(now));
        transaction.commit();
    }
    std::lock_guard lock(m_cacheMutex);
    m_verified[username] = verifiedKey(password);
    return true;
}

std::optional<Account> AccountStore::byName(const std::string& username)
{
    std::lock_guard lock(m_store.mutex());
    auto row = m_store.db().query(std::string(kAccountColumns) + "WHERE username = ?1", username);
    if (!row.step())
        return std::nullopt;
    return accountFromRow(row);
}

std::string AccountStore::verifiedKey(const std::string& password) const
{
    // The cache key is made anew with each store, so a digest from one store matches nothing in
    // another.
    return Digest::bytes(Digest::Algorithm::Sha256, m_cacheKey + '\0' + password);
}

std::optional<AccountStore::Credentials> AccountStore::credentialsOf(const std::string& username)
{
    std::lock_guard lock(m_store.mutex());
    auto row = m_store.db().query(
        "SELECT id, username, quota, created, active, used_figure, salt, hash, iterations FROM accounts "
        "WHERE username = ?1",
        username);
    if (!row.step())
        return std::nullopt;
    return Credentials {accountFromRow(row), PasswordHash {row.text(6), row.text(7), static_cast<int>(row.int64(8))}};
}

bool AccountStore::isRemembered(const std::string& username, const std::string& key)
{
    std::lock_guard lock(m_cacheMutex);
    auto known = m_verified.find(username);
    // CRYPTO_memcmp needs equal lengths, hence the size test first; its time does not depend on
    // where the bytes differ.
    return known != m_verified.end() && known->second.size() == key.size()
        && CRYPTO_memcmp(known->second.data(), key.data(), key.size()) == 0;
}

std::optional<Account> AccountStore::byPassword(const std::string& username, const std::string& password)
{
    const auto credentials = credentialsOf(username);
    if (!credentials) {
        PasswordHash::dummy().matches(password);
        return std::nullopt;
    }
    const std::string key = verifiedKey(password);
    if (isRemembered(username, key))
        return credentials->account;
    if (!credentials->hash.matches(password))
        return std::nullopt;
    std::lock_guard lock(m_cacheMutex);
    // One digest is kept per name, and only after a successful check, so wrong passwords do not
    // make the map grow.
    m_verified[username] = key;
    return credentials->account;
}

std::optional<Account> AccountStore::byToken(const std::string& token)
{
    if (token.empty())
        return std::nullopt;
    std::lock_guard lock(m_store.mutex());
    auto row = m_store.db().query("SELECT a.id, a.username, a.quota, a.created, a.active, a.used_figure FROM tokens t "
                                  "JOIN accounts a ON a.id = t.account_id WHERE t.hash = ?1");
    row.bindBlob(1, Digest::bytes(Digest::Algorithm::Sha256, token));
    if (!row.step())
        return std::nullopt;
    return accountFromRow(row);
}

bool AccountStore::update(const std::string& username, const AccountChanges& changes)
{
    std::lock_guard lock(m_store.mutex());
    Database& db = m_store.db();
    // An UPDATE that matches no row succeeds silently, so existence has to be asked for
    // separately.
    if (!db.query("SELECT 1 FROM accounts WHERE username = ?1", username).step())
        return false;
    if (changes.active)
        db.run("UPDATE accounts SET active = ?2 WHERE username = ?1", username, *changes.active);
    if (changes.quota)
        db.run("UPDATE accounts SET quota = ?2 WHERE username = ?1", username, *changes.quota);
    // A negative figure is stored as NULL, which accountFromRow turns back into an unset
    // usedFigure; 0 is stored as 0.
    if (changes.usedFigure)
        db.run("UPDATE accounts SET used_figure = ?2 WHERE username = ?1", username,
            *changes.usedFigure < 0 ? std::nullopt : std::optional<std::int64_t>(*changes.usedFigure));
    return true;
}

std::string AccountStore::issueToken(const Account& account)
{
    // This is the only moment the token exists in clear here: byToken digests what it is given and
    // compares digests, so a lost token cannot be read back.
    const std::string token = DataStore::newId() + DataStore::newId();
    std::lock_guard lock(m_store.mutex());
    auto insert = m_store.db().query("INSERT INTO tokens(hash, account_id, created) VALUES(?1, ?2, ?3)");
    insert.bindBlob(1, Digest::bytes(Digest::Algorithm::Sha256, token));
    insert.bind(2, account.id).bind(3, static_cast<std::int64_t>(std::time(nullptr))).run();
    return token;
}

} // namespace devserver
