#include "devserver/store/AccountStore.h"

#include "devserver/store/Digest.h"
#include "devserver/store/FileTree.h"
#include "devserver/store/PasswordHash.h"

#include <ctime>

namespace devserver {

namespace {

constexpr std::size_t kMaxUsernameBytes = 255;

Account accountFromRow(const Statement& row)
{
    return Account {row.int64(0), row.text(1), row.int64(2), row.int64(3)};
}

constexpr const char* kAccountColumns = "SELECT id, username, quota, created FROM accounts ";

} // namespace

AccountStore::AccountStore(DataStore& store) : m_store(store), m_cacheKey(DataStore::newId())
{
}

bool AccountStore::isValidUsername(const std::string& username)
{
    if (username.empty() || username.size() > kMaxUsernameBytes)
        return false;
    for (unsigned char c : username) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool AccountStore::add(const std::string& username, const std::string& password, std::int64_t quota)
{
    if (byName(username))
        return false;
    const PasswordHash hash = PasswordHash::create(password);
    const std::int64_t now = std::time(nullptr);
    Database& db = m_store.db();
    Database::Transaction transaction(db);
    auto insert = db.query("INSERT INTO accounts(username, salt, hash, iterations, quota, created) "
                           "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, username).bindBlob(2, hash.salt).bindBlob(3, hash.hash).bind(4, hash.iterations);
    insert.bind(5, quota).bind(6, now).run();
    FileTree tree(db, db.lastInsertId());
    tree.insertDirectory(RemotePath::trash(), static_cast<double>(now));
    transaction.commit();
    std::lock_guard lock(m_cacheMutex);
    m_verified[username] = verifiedKey(password);
    return true;
}

std::optional<Account> AccountStore::byName(const std::string& username)
{
    auto row = m_store.db().query(std::string(kAccountColumns) + "WHERE username = ?1", username);
    if (!row.step())
        return std::nullopt;
    return accountFromRow(row);
}

std::string AccountStore::verifiedKey(const std::string& password) const
{
    return Digest::bytes(Digest::Algorithm::Sha256, m_cacheKey + '\0' + password);
}

std::optional<Account> AccountStore::byPassword(const std::string& username, const std::string& password)
{
    auto account = byName(username);
    if (!account)
        return std::nullopt;
    const std::string key = verifiedKey(password);
    {
        std::lock_guard lock(m_cacheMutex);
        auto known = m_verified.find(username);
        if (known != m_verified.end() && known->second == key)
            return account;
    }
    auto row = m_store.db().query("SELECT salt, hash, iterations FROM accounts WHERE id = ?1", account->id);
    if (!row.step())
        return std::nullopt;
    const PasswordHash stored {row.text(0), row.text(1), static_cast<int>(row.int64(2))};
    if (!stored.matches(password))
        return std::nullopt;
    std::lock_guard lock(m_cacheMutex);
    m_verified[username] = key;
    return account;
}

std::optional<Account> AccountStore::byToken(const std::string& token)
{
    if (token.empty())
        return std::nullopt;
    auto row = m_store.db().query("SELECT a.id, a.username, a.quota, a.created FROM tokens t "
                                  "JOIN accounts a ON a.id = t.account_id WHERE t.hash = ?1");
    row.bindBlob(1, Digest::bytes(Digest::Algorithm::Sha256, token));
    if (!row.step())
        return std::nullopt;
    return accountFromRow(row);
}

std::string AccountStore::issueToken(const Account& account)
{
    const std::string token = DataStore::newId() + DataStore::newId();
    auto insert = m_store.db().query("INSERT INTO tokens(hash, account_id, created) VALUES(?1, ?2, ?3)");
    insert.bindBlob(1, Digest::bytes(Digest::Algorithm::Sha256, token));
    insert.bind(2, account.id).bind(3, static_cast<std::int64_t>(std::time(nullptr))).run();
    return token;
}

} // namespace devserver
