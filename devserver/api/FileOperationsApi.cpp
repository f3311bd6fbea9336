#include "devserver/api/FileOperationsApi.h"

#include "devserver/api/ReplyFields.h"
#include "devserver/api/VersionDigests.h"
#include "devserver/server/ApiError.h"
#include "devserver/server/Reply.h"

#include <httplib.h>

namespace devserver {

namespace {

constexpr int kStatusChecksumMissing = 500;
constexpr int kStatusNotFound = 404;
constexpr const char* kDeleteAll = "all";
constexpr const char* kDeleteLast = "last";
constexpr const char* kDeleteVersions = "versions";
constexpr const char* kMarkAsDeleted = "mark_as_deleted";

// The reply of a call that may leave a version current: its keys when it does.
void replyWithVersion(ApiCall& call, const RemotePath& path, const std::optional<Version>& version)
{
    QJsonObject body;
    if (version) {
        if (auto item = call.space.find(path))
            body = fields::version(call.space, *item, *version);
    }
    reply::success(call.response, body);
}

} // namespace

void FileOperationsApi::install(ApiRouter& router)
{
    router.post("/api/1/qss/delete", remove);
    router.post("/api/1/qss/restore", restore);
    router.post("/api/1/qss/mkdir", makeDirectory);
    router.post("/api/1/qss/file_exists", fileExists);
    router.post("/api/1/qss/set_item_attributes", setAttributes);
    router.post("/api/1/qss/rename", rename);
    ServerContext& context = router.context();
    router.post("/api/1/qss/md5", [&context](ApiCall& call) { checksum(call, context, false); }, ApiRouter::Locking::Own);
    router.post("/api/1/qss/sha1", [&context](ApiCall& call) { checksum(call, context, true); }, ApiRouter::Locking::Own);
    router.post("/api/1/qss/symlink", createSymlink);
    router.get("/api/1/qss/symlink", readSymlink);
    router.post("/api/2/qss/mark_as_deleted_in_backup", [](ApiCall& call) { setDeletedMark(call, true); });
    router.post("/api/2/qss/unmark_as_deleted_in_backup", [](ApiCall& call) { setDeletedMark(call, false); });
}

void FileOperationsApi::remove(ApiCall& call)
{
    const std::string text = call.params.requireText("filepath");
    const bool toTrash = call.params.flag("trash");
    if (auto type = call.params.text("delete_type"); type && !toTrash) {
        removeByType(call, *type);
        return;
    }
    if (auto folder = RemotePath::parseContentsPattern(text)) {
        toTrash ? call.space.trashContents(*folder) : call.space.removeContents(*folder);
        reply::success(call.response, toTrash ? QJsonObject {{"destination_path", "/Trash"}} : QJsonObject {});
        return;
    }
    const RemotePath path = call.params.path("filepath");
    if (toTrash) {
        const RemotePath destination = call.space.trash(path);
        reply::success(call.response, QJsonObject {{"destination_path", fields::text(destination.str())}});
        return;
    }
    call.space.remove(path);
    reply::success(call.response);
}

void FileOperationsApi::removeByType(ApiCall& call, const std::string& type)
{
    const RemotePath path = call.params.path("filepath");
    if (type == kDeleteAll) {
        call.space.remove(path);
        reply::success(call.response);
    } else if (type == kDeleteLast || type == kDeleteVersions) {
        const auto current = call.space.removeVersions(path, call.params.textList("versions_paths"),
            type == kDeleteLast);
        replyWithVersion(call, path, current);
    } else if (type == kMarkAsDeleted) {
        setDeletedMark(call, true);
    } else {
        throw ApiError::badRequest("Unknown delete_type " + type);
    }
}

void FileOperationsApi::restore(ApiCall& call)
{
    const RemotePath destination = call.space.restore(call.params.path("filepath"));
    reply::success(call.response, QJsonObject {{"destination_path", fields::text(destination.str())}});
}

void FileOperationsApi::makeDirectory(ApiCall& call)
{
    std::vector<RemotePath> paths {call.params.path("dirpath")};
    for (const std::string& more : call.params.textList("more_paths")) {
        auto path = RemotePath::parse(more);
        if (!path)
            throw ApiError::badRequest("Bad path in more_paths");
        paths.push_back(*path);
    }
    call.space.makeDirectories(paths, call.params.flag("with_parents"), call.params.number("mtime"));
    reply::success(call.response);
}

void FileOperationsApi::fileExists(ApiCall& call)
{
    const auto item = call.space.find(call.params.path("filepath"));
    QJsonObject body {
        {"exists", item.has_value()},
        {"directory", item && item->isDirectory()},
        {"symlink", item && item->isSymlink()},
        {"mtime", item ? item->mtime : 0.0},
        {"size", static_cast<qint64>(item ? item->size : 0)},
    };
    if (item && item->linkTarget)
        body.insert("symlink_destination", fields::text(*item->linkTarget));
    reply::success(call.response, body);
}

void FileOperationsApi::setAttributes(ApiCall& call)
{
    const auto mtime = call.params.number("mtime");
    if (!mtime)
        throw ApiError::badRequest("Missing parameter mtime");
    call.space.setMtime(call.params.path("filepath"), *mtime);
    reply::success(call.response);
}

void FileOperationsApi::rename(ApiCall& call)
{
    call.space.rename(call.params.path("source"), call.params.path("destination"));
    reply::success(call.response);
}

void FileOperationsApi::checksum(ApiCall& call, ServerContext& context, bool sha1)
{
    const RemotePath path = call.params.path("filepath");
    std::optional<Version> version;
    {
        std::lock_guard lock(context.lock);
        const auto item = call.space.find(path);
        version = item && item->isFile() ? call.space.currentVersion(*item) : std::nullopt;
    }
    if (!version) {
        // The client reads the SHA-1 refusal as "not uploaded yet": status 500
        // with the path between "File " and " not found".
        reply::failure(call.response, sha1 ? kStatusChecksumMissing : kStatusNotFound, "File " + path.str() + " not found");
        return;
    }
    ensureDigests(context, *version);
    reply::success(call.response, QJsonObject {{"checksum", fields::text(sha1 ? version->sha1 : version->md5)}});
}

void FileOperationsApi::createSymlink(ApiCall& call)
{
    const auto mtime = call.params.number("mtime");
    call.space.createSymlink(call.params.path("source"), call.params.requireText("link_destination"), mtime);
    reply::success(call.response);
}

void FileOperationsApi::readSymlink(ApiCall& call)
{
    const RemotePath path = call.params.path("filepath");
    const Item item = call.space.require(path);
    if (!item.linkTarget)
        throw ApiError::notFound(path.str() + " is not a symbolic link");
    reply::success(call.response, QJsonObject {{"symlink_destination", fields::text(*item.linkTarget)}});
}

void FileOperationsApi::setDeletedMark(ApiCall& call, bool marked)
{
    const RemotePath path = call.params.path("filepath");
    replyWithVersion(call, path, call.space.setDeletedMark(path, marked));
}

} // namespace devserver
