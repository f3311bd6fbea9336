// File-system events on real folders (inotify), turned into operations.
#include "core/client/QVSyncClient.h"
#include "core/client/tests/RecordingClientDelegate.h"
#include "core/sync/QVDeleteJob.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/fsevents/OwnWriteMarks.h"
#include "platform/volumes/MountTable.h"
#include "platform/volumes/Volume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <thread>

namespace {

using Op = QVSyncOperation;
using namespace std::chrono_literals;

// Settle delays run at a tenth of their length.
constexpr double kDelayScale = 0.1;
constexpr auto kDeadline = 5s;
const QString kMarker = QStringLiteral("marker.txt");
const QByteArray kMarkerContent = "marker";

void writeFile(const QString& path, const QByteArray& data, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    ASSERT_TRUE(file.open(mode));
    file.write(data);
}

std::string describe(const std::vector<Op::Ptr>& operations)
{
    std::string text;
    for (const auto& operation : operations)
        text += QStringLiteral("[%1/%2 %3 -> %4] ")
                    .arg(operation->type())
                    .arg(operation->direction())
                    .arg(operation->path(), operation->additionalPath())
                    .toStdString();
    return text;
}

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::DispatchQueue::setDelayScale(kDelayScale);
        ASSERT_TRUE(folder.isValid() && outside.isValid());
        root = QDir(folder.path()).canonicalPath();
        delegate.localRoot = root;
    }

    void TearDown() override
    {
        client.reset();
        platform::DispatchQueue::setManualTime(false);
        platform::DispatchQueue::setDelayScale(1.0);
    }

    // The delay of one settle at the tests' scale.
    static std::chrono::milliseconds settleAtScale()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(QVSyncClient::kSettleDelay * kDelayScale);
    }

    // Time moves only when a test moves it.
    static std::chrono::milliseconds takeOverTheClock()
    {
        platform::DispatchQueue::setManualTime(true);
        return settleAtScale();
    }

    // Waits while the taken-over clock runs on, a settle every ten looks. The
    // events of one burst may come in two deliveries, each after the stream's
    // latency in real time; a settle passes no faster than twice that latency,
    // as in the service, so a check never runs before the rest of its burst is read.
    bool waitAsTimeRuns(const std::function<bool(const std::vector<Op::Ptr>&)>& done)
    {
        static_assert(QVSyncClient::kSettleDelay >= 2 * QVSyncClient::kStreamLatency);
        const auto step = settleAtScale() / 10;
        return waitFor([&](const std::vector<Op::Ptr>& operations) {
            platform::DispatchQueue::advanceTime(step);
            return done(operations);
        });
    }

    // The remote snapshot comes from the delegate's cache, never from a server.
    void startWatching(const QStringList& remoteItems = {}, bool backup = true)
    {
        QTemporaryDir remote;
        QDir(remote.path()).mkpath("R");
        // An item ending in '/' is an empty folder.
        for (const QString& item : remoteItems) {
            QDir(remote.path()).mkpath(QFileInfo(item.mid(1)).path());
            if (!item.endsWith(u'/'))
                writeFile(remote.filePath(item.mid(1)), "x");
        }
        delegate.cachedSnapshot = std::make_unique<DirSnapshot>(remote.path());
        delegate.cachedCursor = 5;
        client = std::make_unique<QVSyncClient>(nullptr, QString(), backup, true);
        client->setDelegate(&delegate);
        client->operationQueue()->setSuspended(true);
        client->addFSEventStreamOnPath(root);
    }

    std::vector<Op::Ptr> queued() const { return client->operationQueue()->syncOperations(); }

    bool waitFor(const std::function<bool(const std::vector<Op::Ptr>&)>& done)
    {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            if (done(queued()))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    static std::function<bool(const std::vector<Op::Ptr>&)> has(qint32 type, const QString& path,
                                                                const QString& additionalPath)
    {
        return [=](const std::vector<Op::Ptr>& operations) {
            return std::any_of(operations.begin(), operations.end(), [&](const Op::Ptr& operation) {
                return operation->type() == type && operation->path() == path
                    && operation->additionalPath() == additionalPath;
            });
        };
    }

    QString local(const QString& name) const { return root + "/" + name; }

    // Writes a file and waits for its upload: the events of everything done
    // before it have then been handled, so what is not queued never will be.
    bool writeMarker()
    {
        writeFile(local(kMarker), kMarkerContent);
        return waitFor(has(Op::kTypeSync, local(kMarker), QStringLiteral("/R/") + kMarker));
    }
    // The queued operations other than the marker's upload.
    std::vector<Op::Ptr> queuedBesidesMarker()
    {
        std::vector<Op::Ptr> operations = queued();
        std::erase_if(operations, [&](const Op::Ptr& operation) { return operation->path() == local(kMarker); });
        return operations;
    }

    QTemporaryDir folder;
    QTemporaryDir outside;
    QString root;
    RecordingClientDelegate delegate;
    std::unique_ptr<QVSyncClient> client;
};

TEST_F(EventsTest, ACreatedFileBecomesOneUpload)
{
    startWatching();
    writeFile(local("new.txt"), "hello");
    ASSERT_TRUE(waitFor(has(Op::kTypeSync, local("new.txt"), "/R/new.txt"))) << describe(queued());
    ASSERT_TRUE(writeMarker()) << describe(queued());
    EXPECT_EQ(queuedBesidesMarker().size(), 1u) << describe(queued());
    const QVariantMap info = delegate.info("qbackupdStatusUploading");
    // The marker's upload counts too.
    EXPECT_EQ(info.value("diffSize").toULongLong(), 5u + kMarkerContent.size());
    EXPECT_EQ(delegate.info("qbackupdStatusEnqueueing").value("FSEvent").toMap().value("added_or_mod").toInt(), 2);
}

TEST_F(EventsTest, AGrowingFileWaitsUntilItsSizeSettles)
{
    // Settle delays pass only as the test moves the time on, however slow the machine.
    const auto settle = takeOverTheClock();
    startWatching();
    const QString path = local("growing.bin");
    writeFile(path, "start");
    // Keeps growing for several settle periods, never quiet for a whole one.
    for (int round = 0; round < 12; ++round) {
        platform::DispatchQueue::advanceTime(settle / 2);
        writeFile(path, QByteArray(1000, 'g'), QIODevice::Append);
    }
    platform::DispatchQueue::advanceTime(settle / 2);
    EXPECT_FALSE(has(Op::kTypeSync, path, "/R/growing.bin")(queued())) << describe(queued());
    // Quiet from now on: a settle period later it is taken.
    EXPECT_TRUE(waitAsTimeRuns([&](const std::vector<Op::Ptr>& operations) {
        return has(Op::kTypeSync, path, "/R/growing.bin")(operations);
    })) << describe(queued());
}

TEST_F(EventsTest, ARenameInsideBecomesARenameWhenTheServerKnowsTheItem)
{
    writeFile(local("old.txt"), "x");
    writeFile(local("fresh.txt"), "y");
    startWatching({"/R/old.txt"});
    ASSERT_TRUE(QFile::rename(local("old.txt"), local("new.txt")));
    ASSERT_TRUE(QFile::rename(local("fresh.txt"), local("fresher.txt")));
    EXPECT_TRUE(waitFor(has(Op::kTypeRename, "/R/old.txt", "/R/new.txt"))) << describe(queued());
    // Unknown to the server: uploaded under its new name.
    EXPECT_TRUE(waitFor(has(Op::kTypeSync, local("fresher.txt"), "/R/fresher.txt"))) << describe(queued());
    const auto renames = client->takeRenamedPaths();
    EXPECT_TRUE(renames.contains(qMakePair(local("old.txt"), local("new.txt"))));
}

// A file moved into a folder whose watch was just set is reported twice: as
// the rename's destination, and as an item the new watch found, which may
// come first. The rename still goes first and the upload waits for it: sent
// first, the file would take the name the rename is to give it.
TEST_F(EventsTest, AFileReportedBesideItsRenameGoesUpAfterTheRename)
{
    writeFile(local("new.txt"), "edited");
    startWatching({"/R/old.txt"});
    using Event = platform::FileSystemEvent;
    client->handleFileSystemEvents({Event{local("new.txt"), {}, Event::Created | Event::IsFile},
                                    Event{local("new.txt"), local("old.txt"), Event::Renamed | Event::IsFile}});
    ASSERT_TRUE(waitFor([&](const std::vector<Op::Ptr>& operations) {
        return has(Op::kTypeRename, "/R/old.txt", "/R/new.txt")(operations)
            && has(Op::kTypeSync, local("new.txt"), "/R/new.txt")(operations);
    })) << describe(queued());
    const auto find = [&](qint32 type) {
        const std::vector<Op::Ptr> operations = queued();
        return *std::find_if(operations.begin(), operations.end(), [&](const Op::Ptr& op) { return op->type() == type; });
    };
    const Op::Ptr rename = find(Op::kTypeRename);
    const Op::Ptr upload = find(Op::kTypeSync);
    const auto waitsFor = [](const Op::Ptr& operation, const Op::Ptr& other) {
        const auto dependencies = operation->dependencies();
        return std::find(dependencies.begin(), dependencies.end(), other) != dependencies.end();
    };
    EXPECT_FALSE(waitsFor(rename, upload)) << describe(queued());
    EXPECT_TRUE(waitsFor(upload, rename)) << describe(queued());
}

TEST_F(EventsTest, MovesOutOfTheTreeAndDeletionsBecomeMarkedDeletes)
{
    writeFile(local("leaving.txt"), "x");
    writeFile(local("doomed.txt"), "x");
    startWatching();
    ASSERT_TRUE(QFile::rename(local("leaving.txt"), outside.filePath("leaving.txt")));
    ASSERT_TRUE(QFile::remove(local("doomed.txt")));
    ASSERT_TRUE(waitFor(has(Op::kTypeDelete, "/R/leaving.txt", ""))) << describe(queued());
    ASSERT_TRUE(waitFor(has(Op::kTypeDelete, "/R/doomed.txt", ""))) << describe(queued());
    for (const auto& operation : queued())
        EXPECT_EQ(operation->options().value("delete_type").toString(), "mark_as_deleted");
}

// In sync mode a delete names the item as the server had it (an empty
// folder too, so that what the other computer put in it meanwhile stays), and
// tells a file removed alone (its folder still here) from the files of a
// folder removed as a whole.
TEST_F(EventsTest, ASyncDeleteTellsAFileRemovedAloneFromTheFilesOfARemovedFolder)
{
    ASSERT_TRUE(QDir(root).mkpath("kept") && QDir(root).mkpath("gone") && QDir(root).mkpath("empty"));
    writeFile(local("kept/a.txt"), "x");
    writeFile(local("gone/b.txt"), "x");
    startWatching({"/R/kept/a.txt", "/R/gone/b.txt", "/R/empty/"}, false);
    ASSERT_TRUE(QFile::remove(local("kept/a.txt")));
    ASSERT_TRUE(QDir(local("gone")).removeRecursively());
    ASSERT_TRUE(QDir(root).rmdir("empty"));
    ASSERT_TRUE(waitFor([](const std::vector<Op::Ptr>& operations) {
        return has(Op::kTypeDelete, "/R/kept/a.txt", "")(operations) && has(Op::kTypeDelete, "/R/gone/b.txt", "")(operations)
            && has(Op::kTypeDelete, "/R/gone", "")(operations) && has(Op::kTypeDelete, "/R/empty", "")(operations);
    })) << describe(queued());
    for (const auto& operation : queued()) {
        if (operation->type() != Op::kTypeDelete)
            continue;
        SCOPED_TRACE(operation->path().toStdString());
        EXPECT_TRUE(operation->options().contains(kQVOperationOptionKnownItems));
        // The removed folder itself went alone from its own folder.
        EXPECT_EQ(operation->options().value(kQVOperationOptionItemAlone).toBool(), operation->path() != "/R/gone/b.txt");
    }
}

// An item renamed here and then removed, before its rename reached the
// server: the delete names the item as the server and the records of its
// last transfer know it, under its old path (else it would take whatever
// the server holds by the time it runs, another computer's edit included).
struct RemovalAfterARename {
    const char* name;
    const char* from;
    const char* to;
    const char* removed;
    const char* knownAs;
    // The rename is in the queue before the removal; else its check is still to come.
    bool renameQueuedFirst;
    // A file below a removed folder, known as last transferred here too (its digest tells
    // it from a copy of the other computer's that kept its size and time).
    const char* fileBelow = nullptr;
    // The folder goes back to its old name before the events are read: its
    // rename never reaches the server, and the delete names the item there.
    bool renamedBack = false;
};

void PrintTo(const RemovalAfterARename& race, std::ostream* out) { *out << race.name; }

class RemovalsAfterARename : public EventsTest, public ::testing::WithParamInterface<RemovalAfterARename> {};

TEST_P(RemovalsAfterARename, NameTheItemAsTheServerKnowsIt)
{
    const RemovalAfterARename& race = GetParam();
    constexpr double kTransferredTime = 1700000000;
    const QString digest = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    takeOverTheClock();
    ASSERT_TRUE(QDir(root).mkpath("P") && QDir(root).mkpath("S"));
    for (const char* name : {"P/a.txt", "b.txt", "S/d.txt"})
        writeFile(local(name), "x");
    startWatching({"/R/P/a.txt", "/R/b.txt", "/R/S/d.txt"}, false);
    const QString knownAs = QString::fromUtf8(race.knownAs);
    client->setMtimeOfFile(local(knownAs), kTransferredTime, digest);
    QVariantMap expected = QVDeleteJob::knownItemsAt(*delegate.cachedSnapshot, "/R/" + knownAs);
    ASSERT_FALSE(expected.isEmpty());
    QVDeleteJob::noteTransferredVersion(&expected, qint64(kTransferredTime), digest);
    if (race.fileBelow) {
        const QString below = QString::fromUtf8(race.fileBelow);
        client->setMtimeOfFile(local(below), kTransferredTime, digest);
        const QString relative = below.mid(knownAs.size());
        QVariantList file = expected.value(relative).toList();
        ASSERT_FALSE(file.isEmpty()) << qPrintable(relative);
        file[QVDeleteJob::kKnownTime] = qint64(kTransferredTime);
        expected.insert(relative, file << digest);
    }

    ASSERT_TRUE(QDir(root).rename(race.from, race.to));
    if (race.renameQueuedFirst) {
        ASSERT_TRUE(waitAsTimeRuns([&](const std::vector<Op::Ptr>& operations) {
            return has(Op::kTypeRename, QStringLiteral("/R/") + race.from, QStringLiteral("/R/") + race.to)(operations);
        })) << describe(queued());
    }
    const QString removed = local(QString::fromUtf8(race.removed));
    ASSERT_TRUE(QFileInfo(removed).isDir() ? QDir(removed).removeRecursively() : QFile::remove(removed));
    if (race.renamedBack) {
        ASSERT_TRUE(QDir(root).rename(race.to, race.from));
    }
    const QString deleted = QStringLiteral("/R/") + (race.renamedBack ? race.knownAs : race.removed);
    ASSERT_TRUE(waitAsTimeRuns([&](const std::vector<Op::Ptr>& operations) {
        return has(Op::kTypeDelete, deleted, "")(operations);
    })) << describe(queued());
    EXPECT_FALSE(race.renamedBack && has(Op::kTypeDelete, QStringLiteral("/R/") + race.removed, "")(queued()))
        << describe(queued());
    for (const auto& operation : queued()) {
        if (operation->type() == Op::kTypeDelete && operation->path() == deleted) {
            EXPECT_EQ(operation->options().value(kQVOperationOptionKnownItems).toMap(), expected);
        }
    }
}

const RemovalAfterARename kRemovalsAfterARename[] = {
    {"FileInAFolderRenamedJustBefore", "P", "Q", "Q/a.txt", "P/a.txt", false},
    {"FileInAFolderWhoseRenameWaits", "P", "Q", "Q/a.txt", "P/a.txt", true},
    {"FileWhoseRenameWaits", "b.txt", "c.txt", "c.txt", "b.txt", true},
    {"FolderWhoseRenameWaits", "S", "T", "T", "S", true, "S/d.txt"},
    {"FileInAFolderRenamedBackBeforeTheEventsAreRead", "P", "Q", "Q/a.txt", "P/a.txt", false, nullptr, true},
};

std::string removalName(const ::testing::TestParamInfo<RemovalAfterARename>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Renamed, RemovalsAfterARename, ::testing::ValuesIn(kRemovalsAfterARename), removalName);

TEST_F(EventsTest, AnItemPutBackBeforeItsRemovalIsCheckedIsNotDeletedOnTheServer)
{
    takeOverTheClock();
    writeFile(local("saved.txt"), "old");
    writeFile(local("now-a-folder"), "file");
    writeFile(local("fetched-again.txt"), "old");
    writeFile(local("never-sent.txt"), "made here");
    startWatching({"/R/saved.txt", "/R/now-a-folder", "/R/fetched-again.txt"});
    // An editor's save: the old file removed and the new one written in its place.
    ASSERT_TRUE(QFile::remove(local("saved.txt")));
    writeFile(local("saved.txt"), "new");
    // Back as the other kind: still a removal of the file.
    ASSERT_TRUE(QFile::remove(local("now-a-folder")));
    ASSERT_TRUE(QDir(root).mkdir("now-a-folder"));
    // Never on the server as far as this computer knows: moved away and another file put in its
    // place; a delete would take only what another computer sent there since.
    ASSERT_TRUE(QFile::rename(local("never-sent.txt"), outside.filePath("never-sent.txt")));
    writeFile(local("never-sent.txt"), "another file");
    // Back only because the engine wrote the server's copy there: the user's removal stands.
    ASSERT_TRUE(QFile::remove(local("fetched-again.txt")));
    {
        const platform::OwnWriteMarks::Guard guard(*client->sharedOwnWriteMarks(), {local("fetched-again.txt")});
        writeFile(local("fetched-again.txt"), "from the server");
    }
    EXPECT_TRUE(waitAsTimeRuns([&](const std::vector<Op::Ptr>& operations) {
        return has(Op::kTypeSync, local("saved.txt"), "/R/saved.txt")(operations)
            && has(Op::kTypeSync, local("never-sent.txt"), "/R/never-sent.txt")(operations)
            && has(Op::kTypeDelete, "/R/now-a-folder", "")(operations)
            && has(Op::kTypeDelete, "/R/fetched-again.txt", "")(operations);
    })) << describe(queued());
    EXPECT_FALSE(has(Op::kTypeDelete, "/R/saved.txt", "")(queued())) << describe(queued());
    EXPECT_FALSE(has(Op::kTypeDelete, "/R/never-sent.txt", "")(queued())) << describe(queued());
}

// A file moved out of a folder that was renamed and renamed back before the
// events were read: the folder's renames never reach the server, which knows
// the file under the folder's name. Its move is a rename from there, not a
// new file beside the old one. One whose old name holds a file here again
// is another item: the moved one goes up as new.
TEST_F(EventsTest, AFileMovedOutOfAFolderRenamedBackBeforeTheEventsAreReadIsARename)
{
    takeOverTheClock();
    ASSERT_TRUE(QDir(root).mkpath("P"));
    writeFile(local("P/a.txt"), "x");
    writeFile(local("P/c.txt"), "x");
    startWatching({"/R/P/a.txt", "/R/P/c.txt"}, false);
    ASSERT_TRUE(QDir(root).rename("P", "Q"));
    ASSERT_TRUE(QFile::rename(local("Q/a.txt"), local("b.txt")));
    ASSERT_TRUE(QFile::rename(local("Q/c.txt"), local("d.txt")));
    writeFile(local("Q/c.txt"), "another");
    ASSERT_TRUE(QDir(root).rename("Q", "P"));
    ASSERT_TRUE(waitAsTimeRuns([&](const std::vector<Op::Ptr>& operations) {
        return has(Op::kTypeRename, "/R/P/a.txt", "/R/b.txt")(operations)
            && has(Op::kTypeSync, local("d.txt"), "/R/d.txt")(operations);
    })) << describe(queued());
    EXPECT_FALSE(has(Op::kTypeSync, local("b.txt"), "/R/b.txt")(queued())) << describe(queued());
}

// A file made in a folder that is renamed before the file's event is
// checked goes up from the folder's new place, after the folder's rename:
// the folder's comparison by size and time cannot tell it from a file of the
// other computer's of the same size and second that the server moved along.
TEST_F(EventsTest, AFileMadeInAFolderRenamedBeforeItsCheckGoesUpFromTheNewPlace)
{
    takeOverTheClock();
    ASSERT_TRUE(QDir(root).mkpath("P"));
    writeFile(local("P/a.txt"), "x");
    startWatching({"/R/P/a.txt"}, false);
    writeFile(local("P/new.txt"), "made here");
    ASSERT_TRUE(QDir(root).rename("P", "Q"));
    ASSERT_TRUE(waitAsTimeRuns([&](const std::vector<Op::Ptr>& operations) {
        return has(Op::kTypeRename, "/R/P", "/R/Q")(operations)
            && has(Op::kTypeSync, local("Q/new.txt"), "/R/Q/new.txt")(operations);
    })) << describe(queued());
}

// A file renamed in a folder whose rename the server has just made: the
// cached tree holds the folder under its new name while the folder's rename
// is still in the queue, its end not yet reported. The file's rename is a
// rename still: sent as a new file, it would leave the old name on the
// server beside it.
TEST_F(EventsTest, AFileRenamedAsItsFoldersRenameEndsIsARename)
{
    takeOverTheClock();
    ASSERT_TRUE(QDir(root).mkpath("P"));
    writeFile(local("P/a.txt"), "x");
    startWatching({"/R/P/a.txt"}, false);
    ASSERT_TRUE(QDir(root).rename("P", "Q"));
    ASSERT_TRUE(waitAsTimeRuns(has(Op::kTypeRename, "/R/P", "/R/Q"))) << describe(queued());
    client->performBlockWithRemoteSnapshot([](DirSnapshot* snapshot) {
        ASSERT_TRUE(snapshot);
        snapshot->moveItemMadeHere("/R/P", "/R/Q");
    });
    ASSERT_TRUE(QFile::rename(local("Q/a.txt"), local("Q/b.txt")));
    ASSERT_TRUE(waitAsTimeRuns([&](const std::vector<Op::Ptr>& operations) {
        return has(Op::kTypeRename, "/R/Q/a.txt", "/R/Q/b.txt")(operations)
            || has(Op::kTypeSync, local("Q/b.txt"), "/R/Q/b.txt")(operations);
    })) << describe(queued());
    EXPECT_TRUE(has(Op::kTypeRename, "/R/Q/a.txt", "/R/Q/b.txt")(queued())) << describe(queued());
}

// A file removed and another file the server holds renamed into its place
// before the removal is checked: the name is taken by the rename, which the
// server makes only once the removed file is gone there. An editor's save
// by way of a new file renamed into place still goes up over the old one.
TEST_F(EventsTest, AFileRemovedAndAnotherRenamedIntoItsPlaceGoesBeforeTheRename)
{
    takeOverTheClock();
    writeFile(local("x.txt"), "old");
    writeFile(local("other.txt"), "other");
    writeFile(local("saved.txt"), "old");
    startWatching({"/R/x.txt", "/R/other.txt", "/R/saved.txt"});
    ASSERT_TRUE(QFile::remove(local("x.txt")));
    ASSERT_TRUE(QFile::rename(local("other.txt"), local("x.txt")));
    ASSERT_TRUE(QFile::remove(local("saved.txt")));
    writeFile(local("saved.new"), "new");
    ASSERT_TRUE(QFile::rename(local("saved.new"), local("saved.txt")));
    ASSERT_TRUE(waitAsTimeRuns([&](const std::vector<Op::Ptr>& operations) {
        return has(Op::kTypeDelete, "/R/x.txt", "")(operations)
            && has(Op::kTypeRename, "/R/other.txt", "/R/x.txt")(operations)
            && has(Op::kTypeSync, local("saved.txt"), "/R/saved.txt")(operations);
    })) << describe(queued());
    EXPECT_FALSE(has(Op::kTypeDelete, "/R/saved.txt", "")(queued())) << describe(queued());
    const std::vector<Op::Ptr> operations = queued();
    const auto of = [&](qint32 type) {
        return *std::find_if(operations.begin(), operations.end(), [&](const Op::Ptr& op) { return op->type() == type; });
    };
    const auto dependencies = of(Op::kTypeRename)->dependencies();
    EXPECT_NE(std::find(dependencies.begin(), dependencies.end(), of(Op::kTypeDelete)), dependencies.end())
        << "the rename waits for the delete";
}

// A file made here and removed before it was sent, and the other computer's
// file of that name came down to it before the removal was read: the
// removal was not of what the server holds there, which stays. A file the
// server had for this computer, removed beside it, still goes.
TEST_F(EventsTest, ARemovalOfWhatWasNeverSentSparesTheFileThatCameDownSince)
{
    takeOverTheClock();
    writeFile(local("came-down.txt"), "made here");
    writeFile(local("known.txt"), "sent");
    startWatching({"/R/known.txt"}, false);
    ASSERT_TRUE(QFile::remove(local("came-down.txt")));
    ASSERT_TRUE(QFile::remove(local("known.txt")));
    {
        const platform::OwnWriteMarks::Guard guard(*client->sharedOwnWriteMarks(), {local("came-down.txt")});
        writeFile(local("came-down.txt"), "the other computer's");
    }
    ASSERT_TRUE(waitAsTimeRuns([&](const std::vector<Op::Ptr>& operations) {
        return has(Op::kTypeDelete, "/R/known.txt", "")(operations);
    })) << describe(queued());
    EXPECT_FALSE(has(Op::kTypeDelete, "/R/came-down.txt", "")(queued())) << describe(queued());
}

TEST_F(EventsTest, AMoveIntoADeletingAreaDeletesEverything)
{
    QDir(root).mkpath("trash-area");
    writeFile(local("going.txt"), "x");
    delegate.deleteOnMoveToExclusion = true;
    delegate.deletingAreas = {"/R/trash-area"};
    startWatching();
    ASSERT_TRUE(QFile::rename(local("going.txt"), local("trash-area/going.txt")));
    ASSERT_TRUE(waitFor(has(Op::kTypeDelete, "/R/going.txt", ""))) << describe(queued());
    EXPECT_EQ(queued().front()->options().value("delete_type").toString(), "all");
}

TEST_F(EventsTest, ANewFolderBecomesOneMakeFolder)
{
    startWatching();
    ASSERT_TRUE(QDir(root).mkdir("made"));
    ASSERT_TRUE(waitFor(has(Op::kTypeCreateDirectory, "/R/made", ""))) << describe(queued());
    ASSERT_TRUE(writeMarker()) << describe(queued());
    EXPECT_EQ(queuedBesidesMarker().size(), 1u) << describe(queued());
}

// Staged items say where they go; the service reads that when told of the
// folder. Leaving the folder (uploaded, or taken back) deletes nothing remotely.
TEST_F(EventsTest, TheUploadingFolderIsHandedToTheServiceAndNeverDeletesRemotely)
{
    QDir(root).mkpath("staging");
    delegate.uploading = local("staging");
    writeFile(local("staging/uploaded.txt"), "x");
    writeFile(local("synced.txt"), "x");
    startWatching({"/R/synced.txt"});
    writeFile(local("staging/new.txt"), "x");
    writeFile(local("staging/newer.txt"), "x");
    ASSERT_TRUE(QFile::remove(local("staging/uploaded.txt")));
    ASSERT_TRUE(QFile::rename(local("synced.txt"), local("staging/synced.txt")));
    ASSERT_TRUE(waitFor(has(Op::kTypeDelete, "/R/synced.txt", ""))) << describe(queued());
    ASSERT_TRUE(writeMarker()) << describe(queued());
    EXPECT_EQ(queuedBesidesMarker().size(), 1u) << describe(queued());
    EXPECT_FALSE(delegate.noticesNamed("localSnapshotChanged").isEmpty());
    for (const QString& path : delegate.noticesNamed("localSnapshotChanged"))
        EXPECT_EQ(path, local("staging"));
}

TEST_F(EventsTest, OwnWritesAreNotReported)
{
    startWatching();
    {
        const platform::OwnWriteMarks::Guard guard(*client->sharedOwnWriteMarks(), {local("downloaded.txt")});
        writeFile(local("downloaded.txt"), "from the server");
    }
    ASSERT_TRUE(writeMarker()) << describe(queued());
    EXPECT_TRUE(queuedBesidesMarker().empty()) << describe(queued());
}

TEST_F(EventsTest, LostEventsLeadToARescanOfTheSubtree)
{
    QDir(root).mkpath("deep");
    startWatching();
    // What the stream delivers after an inotify queue overflow or a lost watch.
    platform::FileSystemEvent notice;
    notice.path = local("deep");
    notice.flags = platform::FileSystemEvent::MustScanSubDirs;
    client->handleFileSystemEvents({notice});
    EXPECT_TRUE(waitFor(has(Op::kTypeSync, local("deep"), "/R/deep"))) << describe(queued());
}

TEST_F(EventsTest, EventsOnAVolumeCountOnlyWhileItIsMounted)
{
    const QStringList mountFolders = platform::MountTable::mountFolders();
    ASSERT_FALSE(mountFolders.isEmpty());
    const QString volumeRoot = mountFolders.first() + "/QVTestVolume";
    delegate.localRoot = volumeRoot;
    startWatching();
    platform::FileSystemEvent removal;
    removal.path = volumeRoot + "/gone.txt";
    removal.flags = platform::FileSystemEvent::Removed | platform::FileSystemEvent::IsFile;

    client->handleFileSystemEvents({removal});

    platform::Volume volume;
    volume.uuid = "1234-ABCD";
    volume.mountPoint = volumeRoot;
    client->diskAdded(volume);
    EXPECT_EQ(client->mountedVolumes().value("1234-ABCD"), volumeRoot);
    // An event of the same kind once the volume is mounted takes the same way
    // as the first: when its deletion is queued, the first one's would be too,
    // had the event of the unmounted volume counted.
    platform::FileSystemEvent later = removal;
    later.path = volumeRoot + "/later.txt";
    client->handleFileSystemEvents({later});
    ASSERT_TRUE(waitFor(has(Op::kTypeDelete, "/R/later.txt", ""))) << describe(queued());
    EXPECT_FALSE(has(Op::kTypeDelete, "/R/gone.txt", "")(queued())) << describe(queued());
    client->handleFileSystemEvents({removal});
    EXPECT_TRUE(waitFor(has(Op::kTypeDelete, "/R/gone.txt", ""))) << describe(queued());

    client->diskRemoved(volume);
    EXPECT_FALSE(client->mountedVolumes().contains("1234-ABCD"));
}

TEST_F(EventsTest, AVolumeMountedAtTheRootIsStoredUnderTheMountFolder)
{
    startWatching();
    platform::Volume volume;
    volume.uuid = "ROOT-UUID";
    volume.mountPoint = "/";
    volume.label = "System";
    client->diskAdded(volume);
    EXPECT_EQ(client->mountedVolumes().value("ROOT-UUID"), platform::MountTable::mountFolders().first() + "/System");
}

} // namespace
