#pragma once

#include "devserver/store/Account.h"
#include "devserver/store/AccountUsage.h"
#include "devserver/store/ChangeLog.h"
#include "devserver/store/DataStore.h"
#include "devserver/store/FileTree.h"
#include "devserver/store/Version.h"
#include "devserver/store/VersionStore.h"

#include <optional>
#include <string>
#include <vector>

namespace devserver {

// What a committed upload brings: a content file already in place under its id,
// with its digests when they are known (empty: made when first asked for).
struct NewContent {
    std::string blob;
    std::int64_t size = 0;
    double mtime = 0;
    std::string md5;
    std::string sha1;
    std::optional<std::string> uploadId;
};

// The operations on one account's file space. Each public operation is one
// transaction: it changes the tree, the versions and the change list together,
// or nothing (failures throw ApiError). Content files that an operation frees
// are removed only after its transaction has committed.
class FileSpace {
public:
    // `usage`, when given, hears of every change of the stored bytes.
    FileSpace(DataStore& store, const Account& account, AccountUsage* usage = nullptr);

    const Account& account() const { return m_account; }
    std::optional<Item> find(const RemotePath& path) { return m_tree.find(path); }
    Item require(const RemotePath& path);
    std::vector<Item> descendants(const RemotePath& path) { return m_tree.descendants(path); }
    std::optional<Version> currentVersion(const Item& item) { return m_versions.latest(item.id); }
    // The version that a version path names, with its file.
    std::pair<Item, Version> requireVersion(const std::string& versionPath);
    std::string versionPath(const Item& item, const Version& version) const;
    ChangeLog& changes() { return m_changes; }

    void makeDirectories(const std::vector<RemotePath>& paths, bool withParents, std::optional<double> mtime);
    void rename(const RemotePath& source, const RemotePath& destination);
    RemotePath trash(const RemotePath& path);
    void trashContents(const RemotePath& folder);
    RemotePath restore(const RemotePath& path);
    void remove(const RemotePath& path);
    void removeContents(const RemotePath& folder);
    // Drops the newest version ("last") or the listed ones ("versions"); the
    // file goes when no version is left. Answers the version now current.
    std::optional<Version> removeVersions(const RemotePath& path, const std::vector<std::string>& versionPaths,
        bool newestOnly);
    std::optional<Version> setDeletedMark(const RemotePath& path, bool marked);
    void setMtime(const RemotePath& path, double mtime);
    void createSymlink(const RemotePath& path, const std::string& target, std::optional<double> mtime);
    Version commitContent(const RemotePath& path, const NewContent& content);

private:
    void makeDirectory(const RemotePath& path, bool withParents, std::optional<double> mtime);
    RemotePath trashOne(const RemotePath& path);
    Item requireMovable(const RemotePath& path);
    void ensureParentFolders(const RemotePath& path);
    // Makes the parents of an item about to be written; answers the item that
    // is there, which must be of the same kind.
    std::optional<Item> prepareReplacement(const RemotePath& path, ItemType type);
    RemotePath freeName(const RemotePath& folder, const std::string& name);
    void moveItem(const RemotePath& from, const RemotePath& to, const char* changeType);
    void removeItem(const Item& item, std::vector<std::string>& freedBlobs);
    std::vector<Item> children(const RemotePath& folder);
    std::optional<std::string> trashOriginOf(const RemotePath& path);
    void removeBlobs(const std::vector<std::string>& blobs);

    DataStore& m_store;
    Database& m_db;
    Account m_account;
    AccountUsage* m_usage;
    FileTree m_tree;
    VersionStore m_versions;
    ChangeLog m_changes;
};

} // namespace devserver
