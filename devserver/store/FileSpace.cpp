/*
 * Carries out file operations for one account by changing its tree, versions and change list
 * within one database transaction. Public operations check their arguments, call private helpers
 * that rely on the transaction already open, and commit last, so an exception on the way undoes
 * the lot. Ids of content files to delete are collected along the way and the files removed after
 * the commit. A change entry is usually recorded after the tree change, with the item read back,
 * so that it carries the new state; deletions use the item read beforehand.
 */
#include "devserver/store/FileSpace.h"

#include "devserver/server/ApiError.h"

#include <chrono>
#include <ctime>
#include <filesystem>

namespace devserver {

namespace {

constexpr char kVersionSeparator = '#';

double now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

// The account is copied, so later changes to the caller's object are not seen here. The store and
// the usage object are only referred to and must outlive this one.
FileSpace::FileSpace(DataStore& store, const Account& account, AccountUsage* usage)
    : m_store(store)
    , m_db(store.db())
    , m_account(account)
    , m_usage(usage)
    , m_tree(m_db, account.id)
    , m_versions(m_db)
    , m_changes(m_db, account.id)
{
}

Item FileSpace::require(const RemotePath& path)
{
    auto item = m_tree.find(path);
    if (!item)
        throw ApiError::notFound("File " + path.str() + " not found");
    return *item;
}

Item FileSpace::requireMovable(const RemotePath& path)
{
    if (path.isRoot() || path.isTrash())
        throw ApiError::badRequest("The root and the trash folder cannot be changed");
    return require(path);
}

std::string FileSpace::versionPath(const Item& item, const Version& version) const
{
    return item.path + kVersionSeparator + std::to_string(version.id);
}

// Splits at the last '#', so a file name may contain one itself: "/a#b.txt#12" means version 12 of
// "/a#b.txt". A path without a separator gives an empty number and is reported as not found.
std::pair<Item, Version> FileSpace::requireVersion(const std::string& versionPath)
{
    const auto separator = versionPath.rfind(kVersionSeparator);
    const std::string number = separator == std::string::npos ? std::string() : versionPath.substr(separator + 1);
    // Only digits pass, so signs and spaces are refused. Eighteen digits always fit a signed
    // 64-bit integer, which keeps stoll from throwing.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 18)
        throw ApiError::notFound("Version " + versionPath + " not found");
    auto version = m_versions.byId(std::stoll(number));
    auto item = version ? m_tree.findById(version->itemId) : std::nullopt;
    // The identifier answers only for the file it belongs to: "a.txt#<id of a
    // version of b.txt>" names nothing.
    const auto named = RemotePath::parse(std::string_view(versionPath).substr(0, separator));
    // A missing version also leaves item empty, so this one test covers both before they are
    // dereferenced.
    if (!item || !named || named->str() != item->path)
        throw ApiError::notFound("Version " + versionPath + " not found");
    return {*item, *version};
}

// Climbs from the parent towards the root and stops at the first folder that exists, trusting that
// its own parents exist. With only "/a" present, "/a/b/c/d.txt" collects "/a/b/c" and then "/a/b".
void FileSpace::ensureParentFolders(const RemotePath& path)
{
    std::vector<RemotePath> missing;
    for (RemotePath folder = path.parent(); !folder.isRoot(); folder = folder.parent()) {
        auto item = m_tree.find(folder);
        if (item && !item->isDirectory())
            throw ApiError::conflict("Not a folder: " + folder.str());
        if (item)
            break;
        missing.push_back(folder);
    }
    // Walks the list backwards so that a parent is created, and reported to clients, before its
    // child.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        m_tree.insertDirectory(*it, now());
        m_changes.record(ChangeLog::kMkdir, it->str(), *m_tree.find(*it));
    }
}

// Counts up from 2 until the name is unused: "report.pdf" becomes "report 2.pdf", then "report
// 3.pdf". Only the last dot starts the extension, so "a.tar.gz" becomes "a.tar 2.gz". A leading
// dot does not count, so ".profile" becomes ".profile 2".
RemotePath FileSpace::freeName(const RemotePath& folder, const std::string& name)
{
    RemotePath candidate = folder.child(name);
    const auto dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    for (int number = 2; m_tree.find(candidate); ++number)
        candidate = folder.child(stem + " " + std::to_string(number) + extension);
    return candidate;
}

// Filters the descendants down to those directly in the folder, so the cost grows with the whole
// subtree. The result is a separate list, which lets callers move or remove items while looping
// over it.
std::vector<Item> FileSpace::children(const RemotePath& folder)
{
    std::vector<Item> result;
    for (Item& item : m_tree.descendants(folder)) {
        if (RemotePath::stored(item.path).parent() == folder)
            result.push_back(std::move(item));
    }
    return result;
}

// All paths share one transaction: if the third fails, the first two are not kept.
void FileSpace::makeDirectories(const std::vector<RemotePath>& paths, bool withParents, std::optional<double> mtime)
{
    Database::Transaction transaction(m_db);
    for (const RemotePath& path : paths)
        makeDirectory(path, withParents, mtime);
    transaction.commit();
}

void FileSpace::makeDirectory(const RemotePath& path, bool withParents, std::optional<double> mtime)
{
    // An existing folder counts as success. Its time is touched, and a change recorded, only when
    // a different mtime was given; the root keeps its own.
    if (auto existing = m_tree.find(path)) {
        if (!existing->isDirectory())
            throw ApiError::conflict("A file exists at " + path.str());
        if (mtime && *mtime != existing->mtime && !path.isRoot()) {
            m_tree.setMtime(existing->id, *mtime);
            m_changes.record(ChangeLog::kUpdate, path.str(), *m_tree.find(path));
        }
        return;
    }
    auto parent = m_tree.find(path.parent());
    if (!parent && !withParents)
        throw ApiError::notFound("Folder " + path.parent().str() + " not found");
    if (parent && !parent->isDirectory())
        throw ApiError::conflict("Not a folder: " + path.parent().str());
    // Here the parent is either a folder, which makes this call do nothing, or missing with
    // withParents set.
    ensureParentFolders(path);
    m_tree.insertDirectory(path, mtime.value_or(now()));
    m_changes.record(ChangeLog::kMkdir, path.str(), *m_tree.find(path));
}

// Records a single change for the moved item, even for a folder with contents. The entry holds the
// old path, the new path and the item as found at its new place.
void FileSpace::moveItem(const RemotePath& from, const RemotePath& to, const char* changeType)
{
    m_tree.move(from, to);
    m_changes.record(changeType, from.str(), *m_tree.find(to), to.str());
}

void FileSpace::rename(const RemotePath& source, const RemotePath& destination)
{
    Database::Transaction transaction(m_db);
    requireMovable(source);
    if (destination.isRoot() || destination.isTrash())
        throw ApiError::badRequest("The root and the trash folder cannot be replaced");
    // Must come before the existence check, which would find the source itself and report a
    // conflict. Returning without a commit is harmless, as nothing has been written yet.
    if (destination == source)
        return;
    // Must come before the parents are made, or moving "/a" to "/a/b/c" would first create "/a/b"
    // inside the folder being moved.
    if (destination.isInside(source))
        throw ApiError::badRequest("A folder cannot move into itself");
    if (m_tree.find(destination))
        throw ApiError::conflict("Destination " + destination.str() + " exists");
    ensureParentFolders(destination);
    moveItem(source, destination, source.parent() == destination.parent() ? ChangeLog::kRename : ChangeLog::kMove);
    transaction.commit();
}

// Needs the caller's transaction, so that the move and the remembered origin are stored together.
// The item is read before the move because its id is needed afterwards.
RemotePath FileSpace::trashOne(const RemotePath& path)
{
    if (path.isInTrash())
        throw ApiError::badRequest(path.str() + " is already in the trash");
    const Item item = requireMovable(path);
    if (!m_tree.find(RemotePath::trash()))
        m_tree.insertDirectory(RemotePath::trash(), now());
    // Items from different folders meet in one trash folder, so a second "x.txt" is stored as "x
    // 2.txt". The origin keeps the full old path, including the name before any such number.
    const RemotePath destination = freeName(RemotePath::trash(), path.name());
    moveItem(path, destination, ChangeLog::kMove);
    m_tree.setTrashOrigin(item.id, path.str());
    return destination;
}

RemotePath FileSpace::trash(const RemotePath& path)
{
    Database::Transaction transaction(m_db);
    const RemotePath destination = trashOne(path);
    transaction.commit();
    return destination;
}

void FileSpace::trashContents(const RemotePath& folder)
{
    Database::Transaction transaction(m_db);
    if (!require(folder).isDirectory())
        throw ApiError::badRequest(folder.str() + " is not a folder");
    for (const Item& child : children(folder)) {
        const RemotePath path = RemotePath::stored(child.path);
        // Emptying the root meets the trash folder as a child; it has to stay, as it is where the
        // others go.
        if (!path.isTrash())
            trashOne(path);
    }
    transaction.commit();
}

// Only the item that was trashed carries an origin, so this climbs until it finds one. If
// "/docs/a" went to the trash as "a", then "a/b.txt" in there leads back to "/docs/a/b.txt". The
// path must lie in the trash, since the climb ends only at the trash folder.
std::optional<std::string> FileSpace::trashOriginOf(const RemotePath& path)
{
    for (RemotePath at = path; !at.isTrash(); at = at.parent()) {
        auto item = m_tree.find(at);
        if (item && item->trashOrigin) {
            if (auto origin = RemotePath::parse(*item->trashOrigin))
                return path.rebased(at, *origin).str();
        }
    }
    return std::nullopt;
}

RemotePath FileSpace::restore(const RemotePath& path)
{
    Database::Transaction transaction(m_db);
    if (!path.isInTrash())
        throw ApiError::badRequest(path.str() + " is not in the trash");
    const Item item = require(path);
    // Without a usable origin the item goes to the root under its present name. Its former folders
    // are made again if they are gone, and a name taken meanwhile gets a number instead of being
    // overwritten.
    const RemotePath origin = RemotePath::stored(trashOriginOf(path).value_or("/" + path.name()));
    ensureParentFolders(origin);
    const RemotePath destination = freeName(origin.parent(), origin.name());
    moveItem(path, destination, ChangeLog::kMove);
    // A leftover origin would mislead a later restore: if the folder now holding this item were
    // trashed, the nearest origin found would be the item's old one.
    m_tree.setTrashOrigin(item.id, std::nullopt);
    transaction.commit();
    return destination;
}

void FileSpace::removeItem(const Item& item, std::vector<std::string>& freedBlobs)
{
    // The blob ids must be read before the subtree goes, because the version rows vanish with
    // their items.
    const auto blobs = m_versions.blobsBelow(m_account.id, item.path);
    freedBlobs.insert(freedBlobs.end(), blobs.begin(), blobs.end());
    m_tree.removeSubtree(RemotePath::stored(item.path));
    m_changes.record(ChangeLog::kDelete, item.path, item);
}

void FileSpace::remove(const RemotePath& path)
{
    std::vector<std::string> freed;
    Database::Transaction transaction(m_db);
    removeItem(requireMovable(path), freed);
    transaction.commit();
    // Files cannot be rolled back, so they go only once the rows are gone for good. A crash in
    // between leaves unused files, which DataStore::removeOrphanFiles clears, rather than versions
    // without content.
    removeBlobs(freed);
}

void FileSpace::removeContents(const RemotePath& folder)
{
    std::vector<std::string> freed;
    Database::Transaction transaction(m_db);
    if (!require(folder).isDirectory())
        throw ApiError::badRequest(folder.str() + " is not a folder");
    for (const Item& child : children(folder)) {
        if (!RemotePath::stored(child.path).isTrash())
            removeItem(child, freed);
    }
    transaction.commit();
    removeBlobs(freed);
}

// Resolves all the named versions before deleting the first, so one that belongs to another file
// stops the call. With newestOnly set, the listed paths are ignored.
std::optional<Version> FileSpace::removeVersions(const RemotePath& path, const std::vector<std::string>& versionPaths,
    bool newestOnly)
{
    std::vector<std::string> freed;
    Database::Transaction transaction(m_db);
    const Item item = require(path);
    if (!item.isFile())
        throw ApiError::badRequest(path.str() + " is not a file");
    const auto before = m_versions.latest(item.id);
    std::vector<Version> doomed;
    if (newestOnly && before)
        doomed.push_back(*before);
    for (const std::string& versionPath : newestOnly ? std::vector<std::string>() : versionPaths) {
        auto [owner, version] = requireVersion(versionPath);
        if (owner.id != item.id)
            throw ApiError::badRequest("Version " + versionPath + " is not a version of " + path.str());
        doomed.push_back(version);
    }
    for (const Version& version : doomed) {
        m_versions.remove(version.id);
        freed.push_back(version.blob);
    }
    // Comparing the newest version before and after decides what clients hear. With versions 5, 7
    // and 9, dropping 9 makes 7 current and records an update, while dropping 5 leaves 9 current
    // and records nothing. With none left, the file itself is removed.
    const auto after = m_versions.latest(item.id);
    if (!after) {
        m_tree.removeSubtree(path);
        m_changes.record(ChangeLog::kDelete, path.str(), item);
    } else if (!before || after->id != before->id) {
        m_tree.setSizeAndMtime(item.id, after->size, after->mtime);
        m_changes.record(ChangeLog::kUpdate, path.str(), *m_tree.find(path));
    }
    transaction.commit();
    removeBlobs(freed);
    return after;
}

// Sets or clears a flag and leaves the item and its versions in place. The answer is the current
// version of a file, and empty for folders and links.
std::optional<Version> FileSpace::setDeletedMark(const RemotePath& path, bool marked)
{
    Database::Transaction transaction(m_db);
    const Item item = requireMovable(path);
    m_tree.setDeletedMark(path, marked);
    transaction.commit();
    return item.isFile() ? m_versions.latest(item.id) : std::nullopt;
}

void FileSpace::setMtime(const RemotePath& path, double mtime)
{
    Database::Transaction transaction(m_db);
    const Item item = requireMovable(path);
    m_tree.setMtime(item.id, mtime);
    m_changes.record(ChangeLog::kUpdate, path.str(), *m_tree.find(path));
    transaction.commit();
}

// Relies on the caller's transaction: if the kinds differ, the exception also undoes the parent
// folders just made.
std::optional<Item> FileSpace::prepareReplacement(const RemotePath& path, ItemType type)
{
    if (path.isRoot() || path.isTrash())
        throw ApiError::badRequest("The root and the trash folder cannot be replaced");
    ensureParentFolders(path);
    auto existing = m_tree.find(path);
    if (existing && existing->type != type)
        throw ApiError::conflict("An item of another kind exists at " + path.str());
    return existing;
}

void FileSpace::createSymlink(const RemotePath& path, const std::string& target, std::optional<double> mtime)
{
    if (target.empty() || target.find('\0') != std::string::npos)
        throw ApiError::badRequest("Bad link destination");
    Database::Transaction transaction(m_db);
    const auto existing = prepareReplacement(path, ItemType::Symlink);
    // A link has no versions to keep, so the old one is removed and a new item inserted. Clients
    // are still told of an update, as the path existed before.
    if (existing)
        m_tree.removeSubtree(path);
    m_tree.insertSymlink(path, target, mtime.value_or(now()));
    m_changes.record(existing ? ChangeLog::kUpdate : ChangeLog::kAdd, path.str(), *m_tree.find(path));
    transaction.commit();
}

// Adds a version to the file at the path, creating the file if needed. An existing file keeps its
// item id, so its earlier versions stay attached. The content file must already be in the blob
// folder.
Version FileSpace::commitContent(const RemotePath& path, const NewContent& content)
{
    Database::Transaction transaction(m_db);
    const auto existing = prepareReplacement(path, ItemType::File);
    Version version;
    version.itemId = existing ? existing->id : m_tree.insertFile(path, content.size, content.mtime);
    version.blob = content.blob;
    version.size = content.size;
    version.mtime = content.mtime;
    // This is the server's clock in whole seconds, whereas mtime is the time the upload brought
    // along.
    version.created = std::time(nullptr);
    version.md5 = content.md5;
    version.sha1 = content.sha1;
    version.uploadId = content.uploadId;
    version.id = m_versions.add(version);
    m_tree.setSizeAndMtime(version.itemId, content.size, content.mtime);
    // New content brings back a file that was marked as deleted.
    if (existing && existing->deletedMark)
        m_tree.setDeletedMark(path, false);
    m_changes.record(existing ? ChangeLog::kUpdate : ChangeLog::kAdd, path.str(), *m_tree.find(path));
    transaction.commit();
    // Counted only after the commit, so an upload that is rolled back never adds to the usage.
    if (m_usage)
        m_usage->stored(m_account.id, content.size);
    return version;
}

void FileSpace::removeBlobs(const std::vector<std::string>& blobs)
{
    // Only ids are known here, not sizes, so there is no amount to subtract and the account's
    // usage is forgotten instead.
    if (m_usage && !blobs.empty())
        m_usage->forget(m_account.id);
    for (const std::string& blob : blobs) {
        // The rows are already committed, so a file that cannot be removed must not make the
        // operation fail.
        std::error_code ignored;
        std::filesystem::remove(m_store.blobPath(blob), ignored);
    }
}

} // namespace devserver
