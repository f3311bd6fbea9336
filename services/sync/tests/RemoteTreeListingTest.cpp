/*
 * Checks how RemoteTreeListing lays queued operations over a remote snapshot, so that a listing
 * shows uploads, new folders, renames and deletes that are still waiting. The fixture supplies the
 * snapshot, local files to serve as upload sources, the synced folders and a fixed time; each test
 * builds a listing from these and its own queue. Whole listings are compared as short text lines,
 * single items by their attributes.
 */
#include "services/sync/RemoteTreeListing.h"

#include "services/common/ServiceOperations.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVSyncOperation.h"
#include "services/sync/tests/OperationCodes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Operation = std::shared_ptr<QVSyncOperation>;
using namespace operationcodes;

// Handed to each listing as the current time. A folder that exists only as a queued operation
// takes it as its modification date, so that date can be compared exactly.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

Operation op(qint32 type, qint32 direction, const QString& path, const QString& additionalPath = QString())
{
    return serviceoperations::makeOperation(type, direction, path, additionalPath);
}

// Cancelled before it starts, so the operation comes to its end without doing its work. Listings
// must then ignore it.
Operation finished(Operation operation)
{
    operation->cancel();
    operation->start();
    return operation;
}

// A remote tree
//   /Docs/{a.txt, B.txt, c.txt, Sub/{deep.txt, Deeper/}}, /Photos/, /Trash/, /Trashcan/, /Synced/inner/
// and a local folder of items being uploaded.
class RemoteTreeListingTest : public ::testing::Test {
protected:
    RemoteTreeListingTest()
    {
        // Only the root and the items themselves are added; parents such as "/Docs" and "/Synced"
        // come into being with the paths below them.
        remote.setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
        for (const char* file : {"/Docs/a.txt", "/Docs/B.txt", "/Docs/c.txt", "/Docs/Sub/deep.txt"})
            remote.addItemAtPath(file, {{NSFileType, NSFileTypeRegular}, {NSFileSize, 5}});
        for (const char* folder : {"/Docs/Sub/Deeper", "/Photos", "/Trash", "/Trashcan", "/Synced/inner"})
            remote.addItemAtPath(folder, {{NSFileType, NSFileTypeDirectory}, {NSFileSize, 0}});
        // Gives upfolder two entries, x and one.txt, which is the [2] shown for it in listings.
        QDir(local.path()).mkpath("upfolder/x");
        writeLocal("upfolder/one.txt");
        writeLocal("up.txt");
    }

    void writeLocal(const QString& name)
    {
        QFile file(local.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Five bytes, the size expected later for the pending "/Docs/up.txt".
        file.write("local");
    }

    // A null snapshot here means the fixture's remote tree. A listing that really has no snapshot
    // must be built with the constructor directly.
    RemoteTreeListing listing(std::vector<Operation> pending, const DirSnapshot* snapshot = nullptr) const
    {
        return RemoteTreeListing(snapshot ? snapshot : &remote, std::move(pending), syncFolders, kNow);
    }

    // "path [size] <operation type>" of each listed item, in listing order.
    static QStringList lines(const QVariantList& items)
    {
        QStringList out;
        for (const QVariant& value : items) {
            const QVariantMap item = value.toMap();
            QString line = item.value(DirSnapshotNodePathKey).toString();
            // The size is printed for folders only, where it is a number of entries. A folder of
            // two entries with a queued upload reads "/Docs/upfolder [2] <1>"; uploads and
            // downloads both print <1>, as the direction is left out.
            if (item.value(NSFileType) == NSFileTypeDirectory)
                line += QStringLiteral(" [%1]").arg(item.value(NSFileSize).toLongLong());
            if (item.contains(RemoteTreeListing::kQVOperation))
                line += QStringLiteral(" <%1>").arg(item.value(RemoteTreeListing::kQVOperation).toMap().value("type").toUInt());
            out << line;
        }
        return out;
    }

    DirSnapshot remote;
    QTemporaryDir local;
    QVariantMap syncFolders{{"/Synced", "/home/u/Synced"}};
};

} // namespace

TEST_F(RemoteTreeListingTest, ListingsMergePendingUploadsFoldersRenamesAndDeletes)
{
    // An upload names its local source first and the remote target second; the other operations
    // start with the remote path.
    const std::vector<Operation> pending{
        op(kSync, kUp, local.filePath("up.txt"), "/Docs/up.txt"),
        op(kSync, kUp, local.filePath("upfolder"), "/Docs/upfolder"),
        op(kMkdir, kUp, "/Docs/New"),
        op(kRename, kUp, "/Docs/a.txt", "/Docs/renamed.txt"),
        op(kDelete, kUp, "/Docs/B.txt"),
        op(kSync, kDown, "/Docs/B.txt"),   // a second operation on B.txt leaves the first one shown
        op(kSync, kDown, "/Docs/c.txt"),
        op(kRename, kUp, "/Docs/ghost.txt", "/Docs/ghost2.txt"),   // unknown to the snapshot
        op(kSync, kUp, local.filePath("gone.txt"), "/Docs/gone.txt"),   // its source has disappeared
        op(kMkdir, kUp, "/Other/New"),
    };
    // A rename inside the folder keeps the old name, so a.txt is listed with <2> and renamed.txt
    // is not. The ghost rename, the upload without a source and "/Other/New" add no line. Asking
    // for files only drops Sub and upfolder but keeps the queued New folder. Recursion goes into
    // the snapshot's Sub, not into the local contents of upfolder. Order ignores case: a.txt,
    // B.txt, c.txt.
    const struct {
        const char* name;
        bool onlyFile, recursive;
        QStringList expected;
    } cases[] = {
        {"folder", false, false,
         {"/Docs/a.txt <2>", "/Docs/B.txt <3>", "/Docs/c.txt <1>", "/Docs/New [0] <4>", "/Docs/Sub [2]",
          "/Docs/up.txt <1>", "/Docs/upfolder [2] <1>"}},
        {"only files", true, false,
         {"/Docs/a.txt <2>", "/Docs/B.txt <3>", "/Docs/c.txt <1>", "/Docs/New [0] <4>", "/Docs/up.txt <1>"}},
        {"only files, recursive", true, true,
         {"/Docs/a.txt <2>", "/Docs/B.txt <3>", "/Docs/c.txt <1>", "/Docs/New [0] <4>", "/Docs/Sub/deep.txt",
          "/Docs/up.txt <1>"}},
        {"recursive", false, true,
         {"/Docs/a.txt <2>", "/Docs/B.txt <3>", "/Docs/c.txt <1>", "/Docs/New [0] <4>", "/Docs/Sub [2]",
          "/Docs/Sub/deep.txt", "/Docs/Sub/Deeper [0]", "/Docs/up.txt <1>", "/Docs/upfolder [2] <1>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(listing(pending).contentOfDirectoryAtPath("/Docs", c.onlyFile, c.recursive)), c.expected);
    }

    // The trailing slash must make no difference: the keys are still full paths such as
    // "/Docs/New", without a doubled slash.
    const QVariantMap merged = listing(pending).mergedContentsOfDirectoryAtPath("/Docs/", false, false);
    const QVariantMap made = merged.value("/Docs/New").toMap();
    EXPECT_EQ(made.value(NSFileModificationDate).toDateTime(), kNow);
    EXPECT_EQ(merged.value("/Docs/up.txt").toMap().value(NSFileSize).toLongLong(), 5);
    EXPECT_EQ(merged.value("/Docs/B.txt").toMap().value(RemoteTreeListing::kQVOperation).toMap().value("path"),
              "/Docs/B.txt");
}

TEST_F(RemoteTreeListingTest, ARenameIntoTheFolderShowsTheIncomingItemOnceAndNoSnapshotShowsPendingWorkOnly)
{
    // Before and after the snapshot learnt of the rename.
    DirSnapshot moved = remote;
    moved.moveItemAtPath("/Photos", "/Docs/Photos");
    // With the first snapshot the item has to be brought in from "/Photos"; with the second it
    // already sits in "/Docs" and must not be listed twice. Both give the same single line.
    for (const DirSnapshot* snapshot : {&remote, &moved}) {
        const auto in = listing({op(kRename, kUp, "/Photos", "/Docs/Photos")}, snapshot);
        EXPECT_EQ(lines(in.contentOfDirectoryAtPath("/Docs", false, false)).filter("Photos"),
                  QStringList{"/Docs/Photos [0] <2>"});
    }
    // The old folder shows the item under its old name until the rename is done.
    EXPECT_EQ(lines(listing({op(kRename, kUp, "/Photos", "/Docs/Photos")}).contentOfDirectoryAtPath("/", false, false))
                  .filter("Photos"),
              QStringList{"/Photos [0] <2>"});

    // Without a snapshot the listing consists of queued work alone.
    const RemoteTreeListing empty(nullptr, {op(kMkdir, kUp, "/Docs/New")}, syncFolders, kNow);
    EXPECT_EQ(lines(empty.contentOfDirectoryAtPath("/Docs", false, true)), QStringList{"/Docs/New [0] <4>"});
    EXPECT_EQ(empty.directoriesAtPath("/Docs"), QStringList{"/Docs/New"});
    // No operation names "/Docs" itself. It counts as pending because nothing is known of it, as
    // an unknown path does when there is a snapshot.
    EXPECT_TRUE(empty.pendingOperationOnRemotePath("/Docs"));
}

TEST_F(RemoteTreeListingTest, FolderListsCountsAndTheFoldersOutsideSync)
{
    const std::vector<Operation> pending{
        op(kSync, kUp, local.filePath("upfolder"), "/Docs/upfolder"),
        op(kSync, kUp, local.filePath("up.txt"), "/Docs/up.txt"),
        op(kMkdir, kUp, "/Docs/New"),
        op(kMkdir, kUp, "/Docs/Sub"),   // already known: listed once
        op(kMkdir, kUp, "/Made"),
        op(kMkdir, kUp, "/Synced/more"),
    };
    QStringList folders = listing(pending).directoriesAtPath("/Docs");
    // Sorted here so that the comparison does not depend on the order in which folders are
    // returned.
    folders.sort();
    // upfolder counts as a folder because its local source is one, while up.txt is left out. Sub
    // is both in the snapshot and queued, and appears once.
    EXPECT_EQ(folders, (QStringList{"/Docs/New", "/Docs/Sub", "/Docs/upfolder"}));
    EXPECT_EQ(listing(pending).directoriesAtPath("/Docs").size(), 3);

    // "/Synced" is left out as a synced folder and "/Trash" by its name, which must match whole,
    // since "/Trashcan" stays. The queued "/Made" is included.
    EXPECT_EQ(listing(pending).directoriesNotInSyncAtRemoteDirecory("/"),
              (QStringList{"/Docs", "/Made", "/Photos", "/Trashcan"}));
    // Both the known "inner" and the queued "more" lie inside a synced folder, so nothing remains.
    EXPECT_TRUE(listing(pending).directoriesNotInSyncAtRemoteDirecory("/Synced").isEmpty());
}

TEST_F(RemoteTreeListingTest, SyncFolderMembershipComparesWholeComponents)
{
    // The entry for "/" must cover nothing, or "/a" and "/a/bc" would count as synced. "/a/bc"
    // also shows that sharing the prefix "/a/b" is not enough, and "/x/../a/b/y" that a path is
    // resolved to "/a/b/y" before it is compared.
    const QVariantMap folders{{"/a/b", "/l/b"}, {"/", "/l/root"}};
    const struct {
        const char* path;
        bool inSync;
    } cases[] = {{"/a/b", true}, {"/a/b/c/d", true}, {"/a/b/", true}, {"/a/bc", false},
                 {"/a", false}, {"/", false}, {"", false}, {"/x/../a/b/y", true}};
    for (const auto& c : cases)
        EXPECT_EQ(RemoteTreeListing::isRemotePathInSyncFolder(c.path, folders), c.inSync) << c.path;
}

TEST_F(RemoteTreeListingTest, ItemInformationAndThePendingTest)
{
    const Operation mkdir = op(kMkdir, kUp, "/Docs/New");
    const Operation upload = op(kSync, kUp, local.filePath("upfolder"), "/Docs/upfolder");
    const std::vector<Operation> pending{mkdir, upload, finished(op(kDelete, kUp, "/Docs/c.txt")),
                                         op(kSync, kDown, "/Docs/a.txt")};
    const RemoteTreeListing tree = listing(pending);

    const QVariantMap sub = tree.remoteFileInfo("/Docs/Sub");
    // Counts direct entries only: deep.txt and Deeper.
    EXPECT_EQ(sub.value(NSFileSize).toLongLong(), 2);
    EXPECT_EQ(sub.value(DirSnapshotNodePathKey), "/Docs/Sub");
    EXPECT_FALSE(sub.contains(RemoteTreeListing::kQVOperation));

    // The snapshot has no such folder, so all of these attributes are made up from the queued
    // operation.
    const QVariantMap made = tree.remoteFileInfo("/Docs/New");
    EXPECT_EQ(made.value(NSFileType), NSFileTypeDirectory);
    EXPECT_EQ(made.value(NSFileSize).toLongLong(), 0);
    EXPECT_EQ(made.value(NSFileModificationDate).toDateTime(), kNow);
    EXPECT_EQ(made.value(RemoteTreeListing::kQVOperation).toMap().value("type").toUInt(), 4u);

    const QVariantMap uploading = tree.remoteFileInfo("/Docs/upfolder");
    EXPECT_EQ(uploading.value(NSFileSize).toLongLong(), 2) << "a local folder's size is its number of entries";
    // The path is the remote target, not the local folder the size was taken from.
    EXPECT_EQ(uploading.value(DirSnapshotNodePathKey), "/Docs/upfolder");

    EXPECT_TRUE(tree.remoteFileInfo("/Docs/none").isEmpty());
    EXPECT_TRUE(tree.remoteFileInfo("").isEmpty());
    // The item itself is still in the snapshot, but its finished delete is no longer attached to
    // it.
    EXPECT_FALSE(tree.remoteFileInfo("/Docs/c.txt").contains(RemoteTreeListing::kQVOperation));

    // A path known to the snapshot is pending only while an unfinished operation concerns it; an
    // unknown path is pending even with no operation at all, as "/Docs/none" shows.
    const struct {
        const char* path;
        bool pending;
    } cases[] = {{"/Docs/a.txt", true},      // a download waits
                 {"/Docs/c.txt", false},     // its delete is over
                 {"/Docs/B.txt", false},     // nothing concerns it
                 {"/Docs/New", true},        // unknown to the snapshot
                 {"/Docs/none", true}};
    for (const auto& c : cases)
        EXPECT_EQ(tree.pendingOperationOnRemotePath(c.path), c.pending) << c.path;
}
