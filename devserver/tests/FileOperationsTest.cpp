// The single-request operations: versions and delete types, trash and restore,
// folders, rename, attributes, checksums, links and deleted-in-backup marks.
#include "ApiSession.h"
#include "SharedServer.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace devserver::testing {
namespace {

// A missing or non-string value turns into an empty string here, so a reply without the field
// shows up as a failed comparison and not as a crash.
std::string text(const QJsonValue& value)
{
    return value.toString().toStdString();
}

// GoogleTest builds a new fixture object for each test, so each test works on an account of its
// own while the server behind it is shared. That is why tests can reuse paths such as
// "/docs/report.txt" and why one of them can count the exact number of items in the tree.
class FileOperations : public ::testing::Test {
protected:
    ApiSession session = ApiSession::newAccount(sharedServer());

    // Uploads and returns the version path the server gave the new content. A bad status is only
    // recorded by EXPECT, so the test runs on, with an empty path if the reply has none. Callers
    // that just need the file to exist ignore the result.
    std::string versionPathOfUpload(const std::string& path, const std::string& content)
    {
        const HttpResponse reply = session.upload(path, content);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return text(reply.envelopeBody().value("version_path"));
    }
    // Reads as false when the reply has no boolean "exists" field.
    bool exists(const std::string& path) { return session.exists(path).value("exists").toBool(); }
    // Sends the JSON form of delete, which carries a type. "versions_paths" goes along in each
    // call, as an empty array for the types that do not list versions.
    HttpResponse deleteTyped(const std::string& path, const char* type, QJsonArray versions = {})
    {
        return session.json("api/1/qss/delete",
            {{"filepath", QString::fromStdString(path)}, {"delete_type", type}, {"versions_paths", versions}});
    }
};

TEST_F(FileOperations, replacingAFileKeepsTheOldContentAsAVersion)
{
    const std::string first = versionPathOfUpload("/v.txt", "first");
    const std::string second = versionPathOfUpload("/v.txt", "second");
    // The version downloads below tell the two contents apart only if the paths differ, so equal
    // paths end the test here.
    ASSERT_NE(first, second);
    EXPECT_EQ(session.download("/v.txt").body, "second");
    // The second argument true makes the download take its first argument as a version path and
    // not as a file path.
    EXPECT_EQ(session.download(first, true).body, "first");
    EXPECT_EQ(session.download(second, true).body, "second");
}

TEST_F(FileOperations, deleteTypesDropVersionsOrTheWholeFile)
{
    const std::string first = versionPathOfUpload("/d.txt", "one");
    const std::string second = versionPathOfUpload("/d.txt", "two");
    // Its version path is not kept: the "last" delete below removes this version, and the checks
    // after it refer only to the first two.
    versionPathOfUpload("/d.txt", "three");

    // "last": the previous version becomes current, and the reply names it.
    HttpResponse reply = deleteTyped("/d.txt", "last");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(text(reply.envelopeBody().value("version_path")), second);
    EXPECT_EQ(session.download("/d.txt").body, "two");
    // The size has to follow the content back: "three" was 5 bytes, "two" is 3.
    EXPECT_EQ(session.exists("/d.txt").value("size").toInt(), 3);

    // "versions": only the listed ones go.
    ASSERT_EQ(deleteTyped("/d.txt", "versions", {QString::fromStdString(first)}).status, 200);
    // The listed version can no longer be fetched by its version path, while the current content
    // "two" is untouched.
    EXPECT_EQ(session.download(first, true).status, 404);
    EXPECT_EQ(session.download("/d.txt").body, "two");

    // A version of another file is refused.
    const std::string other = versionPathOfUpload("/other.txt", "x");
    EXPECT_EQ(deleteTyped("/d.txt", "versions", {QString::fromStdString(other)}).status, 400);

    // "all": the file and every version.
    ASSERT_EQ(deleteTyped("/d.txt", "all").status, 200);
    EXPECT_FALSE(exists("/d.txt"));
    // This was the current version until the delete, so its version path has to stop working along
    // with the file path.
    EXPECT_EQ(session.download(second, true).status, 404);
    // "/other.txt" still exists here, so the 400 comes from the unknown delete type and not from a
    // missing file, which gives 404.
    EXPECT_EQ(deleteTyped("/other.txt", "sideways").status, 400);
}

TEST_F(FileOperations, lastVersionGoneMeansTheFileIsGone)
{
    // One upload makes one version, so deleting the "last" leaves nothing to fall back to and the
    // file itself has to go.
    versionPathOfUpload("/single.txt", "only");
    ASSERT_EQ(deleteTyped("/single.txt", "last").status, 200);
    EXPECT_FALSE(exists("/single.txt"));
}

TEST_F(FileOperations, plainDeleteAndFolderContents)
{
    versionPathOfUpload("/box/a.txt", "a");
    versionPathOfUpload("/box/sub/b.txt", "b");
    versionPathOfUpload("/loose.txt", "c");
    ASSERT_EQ(session.form("api/1/qss/delete", {{"filepath", "/box/*"}}).status, 200);
    EXPECT_TRUE(session.exists("/box").value("directory").toBool());
    EXPECT_FALSE(exists("/box/a.txt"));
    EXPECT_FALSE(exists("/box/sub"));

    ASSERT_EQ(session.form("api/1/qss/delete", {{"filepath", "/loose.txt"}}).status, 200);
    EXPECT_FALSE(exists("/loose.txt"));
    // Deleting is not idempotent: the second request for the same path answers 404.
    EXPECT_EQ(session.form("api/1/qss/delete", {{"filepath", "/loose.txt"}}).status, 404);
    EXPECT_EQ(session.form("api/1/qss/delete", {{"filepath", "/"}}).status, 400);
    EXPECT_EQ(session.form("api/1/qss/delete", {{"filepath", "/Trash"}}).status, 400);
}

TEST_F(FileOperations, trashAndRestoreKeepContentsAndFindFreeNames)
{
    versionPathOfUpload("/docs/report.txt", "v1");
    HttpResponse reply = session.form("api/1/qss/delete", {{"filepath", "/docs/report.txt"}, {"trash", "1"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Only the last component is kept in the trash: "/docs/report.txt" becomes
    // "/Trash/report.txt". The folder it came from shows again when it is restored.
    EXPECT_EQ(text(reply.envelopeBody().value("destination_path")), "/Trash/report.txt");

    versionPathOfUpload("/docs/report.txt", "v2");
    reply = session.form("api/1/qss/delete", {{"filepath", "/docs/report.txt"}, {"trash", "1"}});
    // The name is taken by the first trashed file, so a number is put before the extension:
    // "report.txt" gives "report 2.txt".
    EXPECT_EQ(text(reply.envelopeBody().value("destination_path")), "/Trash/report 2.txt");
    EXPECT_EQ(session.download("/Trash/report 2.txt").body, "v2");

    // Restoring goes back to where the item came from, beside what is there now.
    versionPathOfUpload("/docs/report.txt", "v3");
    reply = session.form("api/1/qss/restore", {{"filepath", "/Trash/report.txt"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(text(reply.envelopeBody().value("destination_path")), "/docs/report 2.txt");
    // The content "v1" proves that the first trashed file came back, not "v2", which lies in the
    // trash under the very name this one now has in "/docs".
    EXPECT_EQ(session.download("/docs/report 2.txt").body, "v1");

    // A trashed folder comes back whole, its parents made again if needed.
    versionPathOfUpload("/deep/er/inner.txt", "in");
    ASSERT_EQ(session.form("api/1/qss/delete", {{"filepath", "/deep/er"}, {"trash", "1"}}).status, 200);
    // Removes the folder that held "er", so that the restore below has to make "/deep" again.
    ASSERT_EQ(session.form("api/1/qss/delete", {{"filepath", "/deep"}}).status, 200);
    reply = session.form("api/1/qss/restore", {{"filepath", "/Trash/er"}});
    EXPECT_EQ(text(reply.envelopeBody().value("destination_path")), "/deep/er");
    EXPECT_EQ(session.download("/deep/er/inner.txt").body, "in");

    // "/docs/report.txt" exists, with "v3" in it, so it is refused for lying outside the trash.
    EXPECT_EQ(session.form("api/1/qss/restore", {{"filepath", "/docs/report.txt"}}).status, 400);
    // An item already in the trash cannot be trashed again.
    EXPECT_EQ(session.form("api/1/qss/delete", {{"filepath", "/Trash/report 2.txt"}, {"trash", "1"}}).status, 400);
    // A plain delete of the contents empties the trash, and the folder itself is still there
    // afterwards.
    ASSERT_EQ(session.form("api/1/qss/delete", {{"filepath", "/Trash/*"}}).status, 200);
    EXPECT_FALSE(exists("/Trash/report 2.txt"));
    EXPECT_TRUE(session.exists("/Trash").value("directory").toBool());
}

TEST_F(FileOperations, mkdirInFormAndJsonForms)
{
    // "/a" does not exist yet, and without "with_parents" the missing parent is an error.
    EXPECT_EQ(session.form("api/1/qss/mkdir", {{"dirpath", "/a/b"}, {"with_parents", "false"}}).status, 404);
    // Form values are text, so this call and the one before it also check that "false" and "1" are
    // both read as booleans.
    ASSERT_EQ(session.form("api/1/qss/mkdir", {{"dirpath", "/a/b"}, {"with_parents", "1"}, {"mtime", "1600000000.5"}})
                  .status,
        200);
    // Half a second has an exact binary form, so the fraction must come back unchanged and not cut
    // to whole seconds.
    EXPECT_DOUBLE_EQ(session.exists("/a/b").value("mtime").toDouble(), 1600000000.5);
    // Three folders are asked for in one call, but four must exist afterwards, because "/y/z"
    // needs its parent "/y".
    ASSERT_EQ(session.json("api/1/qss/mkdir",
                         {{"dirpath", "/x"}, {"more_paths", QJsonArray {"/y/z", "/x/w"}}, {"with_parents", true}})
                  .status,
        200);
    for (const char* path : {"/x", "/y", "/y/z", "/x/w"})
        EXPECT_TRUE(session.exists(path).value("directory").toBool()) << path;
    // Existing folders are fine; a file in the way is not.
    EXPECT_EQ(session.mkdir("/a/b").status, 200);
    versionPathOfUpload("/f", "x");
    EXPECT_EQ(session.mkdir("/f").status, 409);
}

TEST_F(FileOperations, renameMovesSubtreesAndRefusesClashes)
{
    versionPathOfUpload("/src/one.txt", "1");
    versionPathOfUpload("/taken.txt", "2");
    // "/moved" does not exist beforehand: a rename makes the missing parents of its destination.
    ASSERT_EQ(session.form("api/1/qss/rename", {{"source", "/src"}, {"destination", "/moved/dst"}}).status, 200);
    EXPECT_EQ(session.download("/moved/dst/one.txt").body, "1");
    EXPECT_FALSE(exists("/src"));
    // The three refusals have separate codes: 409 for a destination that is taken, 400 for moving
    // a folder into itself, 404 for a missing source.
    EXPECT_EQ(session.form("api/1/qss/rename", {{"source", "/moved"}, {"destination", "/taken.txt"}}).status, 409);
    EXPECT_EQ(session.form("api/1/qss/rename", {{"source", "/moved"}, {"destination", "/moved/in"}}).status, 400);
    EXPECT_EQ(session.form("api/1/qss/rename", {{"source", "/none"}, {"destination", "/n"}}).status, 404);
}

TEST_F(FileOperations, movesThatWouldMakeAPathTooLongAreRefusedAndLeaveTheTreeAlone)
{
    // Each move below would put some stored path past the 1023-byte limit.
    const std::string longName(1016, 'n');
    // "/d/" and 1016 bytes make 1019, which fits. Under "/longer-folder-name/" the same file would
    // need 20 + 1016 = 1036 bytes, and under "/Trash/d/" 9 + 1016 = 1025.
    versionPathOfUpload("/d/" + longName, "deep");
    // 1021 bytes as it stands, but "/Trash/" and 1020 bytes would make 1027.
    versionPathOfUpload("/" + std::string(1020, 't'), "top");
    // The name is 1016 bytes with its extension, so in the trash it takes 7 + 1016 = 1023 bytes,
    // exactly the limit. This first move therefore succeeds and occupies the name that the last
    // case below runs into.
    versionPathOfUpload("/" + std::string(1012, 's') + ".txt", "first");
    ASSERT_EQ(session.form("api/1/qss/delete", {{"filepath", "/" + std::string(1012, 's') + ".txt"}, {"trash", "1"}})
                  .status,
        200);
    // A second file of the same name would have to become "<stem> 2.txt" in the trash, two bytes
    // more: 1025.
    versionPathOfUpload("/" + std::string(1012, 's') + ".txt", "second");
    // One refused request: the label printed on failure, the form fields, and the call they are
    // sent to.
    struct Case {
        const char* name;
        HttpParams params;
        const char* path;
    };
    const std::vector<Case> cases {
        {"folder rename", {{"source", "/d"}, {"destination", "/longer-folder-name"}}, "api/1/qss/rename"},
        {"trash of a long name", {{"filepath", "/" + std::string(1020, 't')}, {"trash", "1"}}, "api/1/qss/delete"},
        {"trash of a folder", {{"filepath", "/d"}, {"trash", "1"}}, "api/1/qss/delete"},
        // The free name "<stem> 2.txt" is what grows past the limit.
        {"trash beside a namesake", {{"filepath", "/" + std::string(1012, 's') + ".txt"}, {"trash", "1"}},
            "api/1/qss/delete"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(session.form(c.path, c.params).status, 400) << c.name;
    // The sources must still be readable at their old paths, so a refusal may not leave a move
    // half done.
    EXPECT_EQ(session.download("/d/" + longName).body, "deep");
    EXPECT_EQ(session.download("/" + std::string(1020, 't')).body, "top");
    EXPECT_EQ(session.download("/" + std::string(1012, 's') + ".txt").body, "second");
    // The server is still whole: a snapshot of the tree lists every item.
    const HttpResponse job = session.form("api/2/qss/job_status", {{"job_name", "snapshot_qbackupd"}});
    ASSERT_EQ(job.status, 200) << job.body;
    // The six are "/d", the file in it, the two long names at the top, "/Trash" and the first
    // trashed file. The root is not among them.
    EXPECT_EQ(parseTextSnapshot(decodeJobResult(text(job.envelopeBody().value("job_result")))).order.size(), 6u);
}

TEST_F(FileOperations, attributesAndChecksums)
{
    versionPathOfUpload("/sum.txt", "checksum me");
    ASSERT_EQ(session.form("api/1/qss/set_item_attributes", {{"filepath", "/sum.txt"}, {"mtime", "1234.500000"}})
                  .status,
        200);
    EXPECT_DOUBLE_EQ(session.exists("/sum.txt").value("mtime").toDouble(), 1234.5);

    // The same bytes as the upload, hashed here by Qt. toHex() gives lower-case digits, so the
    // server has to answer in lower case as well.
    const QByteArray data("checksum me");
    const auto md5 = session.form("api/1/qss/md5", {{"filepath", "/sum.txt"}}).envelopeBody();
    const auto sha1 = session.form("api/1/qss/sha1", {{"filepath", "/sum.txt"}}).envelopeBody();
    EXPECT_EQ(md5.value("checksum").toString(), QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    EXPECT_EQ(sha1.value("checksum").toString(), QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());

    // A missing file: 500, "success" false, the path between "File " and " not found".
    const HttpResponse missing = session.form("api/1/qss/sha1", {{"filepath", "/none.txt"}});
    EXPECT_EQ(missing.status, 500);
    EXPECT_FALSE(missing.json().value("success").toBool());
    EXPECT_EQ(text(missing.envelopeBody().value("error")), "File /none.txt not found");
}

TEST_F(FileOperations, symbolicLinksAreStoredNotFollowed)
{
    // The destination climbs out of the tree and names nothing in the account. The server has to
    // keep it as plain text and give it back letter for letter.
    ASSERT_EQ(session.form("api/1/qss/symlink",
                         {{"source", "/link"}, {"link_destination", "../../etc/passwd"}, {"mtime", "1500000000"}})
                  .status,
        200);
    const HttpResponse read = session.get("api/1/qss/symlink", {{"filepath", "/link"}});
    EXPECT_EQ(text(read.envelopeBody().value("symlink_destination")), "../../etc/passwd");
    const QJsonObject info = session.exists("/link");
    EXPECT_TRUE(info.value("symlink").toBool());
    EXPECT_FALSE(info.value("directory").toBool());
    EXPECT_EQ(text(info.value("symlink_destination")), "../../etc/passwd");
    EXPECT_EQ(info.value("mtime").toDouble(), 1500000000.0);
    // Downloading the link is refused outright; neither the destination's content nor its text is
    // served as a file.
    EXPECT_EQ(session.download("/link").status, 400);
    EXPECT_EQ(session.get("api/1/qss/symlink", {{"filepath", "/none"}}).status, 404);
}

TEST_F(FileOperations, deletedInBackupMarksReturnTheCurrentVersion)
{
    const std::string version = versionPathOfUpload("/marked.txt", "kept");
    const HttpResponse mark = session.json("api/2/qss/mark_as_deleted_in_backup", {{"filepath", "/marked.txt"}});
    ASSERT_EQ(mark.status, 200) << mark.body;
    // Marking makes no new version: the path returned is the one the upload got.
    EXPECT_EQ(text(mark.envelopeBody().value("version_path")), version);
    EXPECT_TRUE(mark.envelopeBody().contains("version_timestamp"));
    // "kept" is 4 bytes long.
    EXPECT_EQ(mark.envelopeBody().value("version_size").toInt(), 4);
    const HttpResponse unmark = session.form("api/2/qss/unmark_as_deleted_in_backup", {{"filepath", "/marked.txt"}});
    ASSERT_EQ(unmark.status, 200);
    EXPECT_EQ(text(unmark.envelopeBody().value("version_path")), version);
    // Neither the mark nor its removal touches the content.
    EXPECT_EQ(session.download("/marked.txt").body, "kept");
    EXPECT_EQ(session.json("api/2/qss/mark_as_deleted_in_backup", {{"filepath", "/none"}}).status, 404);
}

} // namespace
} // namespace devserver::testing
