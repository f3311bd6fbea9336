// The chunked upload end to end, the real service program against a real
// devserver: a resumed upload goes on only from the same content and survives
// failed connections; a file counts as stored only with the version the server
// made; what the server took of a refused file does not stay there; the
// records that make a resume possible are the user's alone and go with their
// upload.
#include "services/backup/tests/BackupServiceFixture.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "platform/paths/Paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <tuple>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

namespace {

using namespace backupe2e;
using servicebus::serviceRuns;

const QString kUploadPath = QStringLiteral("api/2/qss/upload_chunk");
const QString kUploadCall = QStringLiteral("/api/2/qss/upload_chunk");
constexpr qint64 kChunkSize = 64 * 1024;
constexpr int kChunks = 10;
// The server answers this many chunks of the file and holds the next one
// unanswered: the killed process has had exactly these acknowledged.
constexpr int kChunksBeforeTheKill = 6;
constexpr int kUntilReset = -1;
constexpr int kOK = 200;
constexpr int kBadRequest = 400;
constexpr auto kKillLimit = std::chrono::seconds(20);
const QFileDevice::Permissions kOthersPermissions = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                    | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                    | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Files of several small chunks, sent by the service and read back from the server.
class ChunkedUploadFixture : public BackupServiceFixture {
protected:
    QVariantMap extraBackupSettings() const override { return {{QStringLiteral("chunkSize"), kChunkSize}}; }

    QString remotePathOf(const QString& relativePath) const { return m_folder.path() + u'/' + relativePath; }

    // The chunks of the file the server was sent since its hooks were last reset.
    int uploadCallsFor(const QString& relativePath, bool unhookedOnly = false) const
    {
        int count = 0;
        const QJsonArray requests =
            s_server->admin(QStringLiteral("requests"), {}, false).json().value(QStringLiteral("requests")).toArray();
        for (const auto& entry : requests) {
            const QJsonObject request = entry.toObject();
            count += request.value(QStringLiteral("path")) == kUploadCall
                     && request.value(QStringLiteral("filepath")) == remotePathOf(relativePath)
                     && (!unhookedOnly || request.value(QStringLiteral("hook")).toString().isEmpty());
        }
        return count;
    }

    // The server answers `answered` chunks of the file, then holds every
    // later one unanswered until its hooks are reset (which cuts them).
    void holdChunksFrom(const QString& relativePath, int answered)
    {
        const QJsonObject hold{{"path", kUploadPath},
                               {"filepath", remotePathOf(relativePath)},
                               {"skip", answered},
                               {"count", kUntilReset}};
        ASSERT_EQ(s_server->admin(QStringLiteral("hang"), hold).status, kOK);
    }

    // Sends most of the file and kills the service (no close, nothing saved
    // on the way out) while it waits for the answer to the chunk the server
    // holds: however long a busy machine takes the test to notice, the upload
    // cannot have ended before the kill.
    void killWhileSending(const QString& relativePath)
    {
        holdChunksFrom(relativePath, kChunksBeforeTheKill);
        m_client.addBackupPath(m_folder.path(), m_folder.path());
        ASSERT_TRUE(pollUntil([&] { return uploadCallsFor(relativePath) > kChunksBeforeTheKill; },
                              kServerFollowLimit));
        const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kQBackupServiceName).value();
        ASSERT_GT(pid, 0U);
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
        ASSERT_TRUE(pollUntil([] { return !serviceRuns(); }, kKillLimit));
        ASSERT_TRUE(s_server->resetHooks());
    }

    void restartService()
    {
        EXPECT_TRUE(m_client.preliminiaryTaskIsDone());
        ASSERT_TRUE(serviceRuns());
    }

    // The uploads the server holds unfinished (of every test of the program).
    QStringList partialUploads() const
    {
        return QDir(s_server->dataFolder() + QStringLiteral("/partial")).entryList(QDir::Files);
    }

    // The service's resume records of the file.
    QStringList resumeRecordsOf(const QString& relativePath) const
    {
        const QString folder = platform::paths::privateTemporary() + QStringLiteral("/upload-progress/backup");
        QStringList records;
        for (const QFileInfo& record : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            QFile file(record.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QJsonObject content = QJsonDocument::fromJson(file.readAll()).object();
            if (content.value(QStringLiteral("remotePath")).toString() == remotePathOf(relativePath))
                records << record.filePath();
        }
        return records;
    }
};

class BackupServiceUpload : public ChunkedUploadFixture, public ::testing::WithParamInterface<FollowMode> {
protected:
    const FollowMode& followMode() const override { return GetParam(); }
};

// Connections to the server that fail when the service goes on with a killed
// upload: a few, which the chunk's own retries ride out, or every one for a
// while, so the upload fails and goes on once the server answers again.
struct ConnectionFault {
    const char* name;
    int dropped;
};
const ConnectionFault kConnectionFaults[] = {{"TwoCut", 2}, {"AllCutForAWhile", kUntilReset}};

class BackupServiceResume : public ChunkedUploadFixture,
                            public ::testing::WithParamInterface<std::tuple<ConnectionFault, FollowMode>> {
protected:
    const ConnectionFault& fault() const { return std::get<0>(GetParam()); }
    const FollowMode& followMode() const override { return std::get<1>(GetParam()); }
};

// Writes over the file in place, keeping its size, and puts its old
// modification time back, as rsync -t, cp -p and tar -x do.
void rewriteKeepingSizeAndTime(const QString& path, const QByteArray& contents)
{
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(contents), contents.size());
    file.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

TEST_P(BackupServiceUpload, AResumeGoesOnOnlyFromTheSameContent)
{
    const QString big = QStringLiteral("big.bin");
    writeFile(m_folder.filePath(big), QByteArray(kChunkSize * kChunks, 'a'));
    killWhileSending(big);
    const QStringList records = resumeRecordsOf(big);
    ASSERT_EQ(records.size(), 1) << "the killed upload left its record";
    EXPECT_EQ(QFile::permissions(records.first()) & kOthersPermissions, QFileDevice::Permissions())
        << "the record is the user's alone";

    const Tree rewritten{{big, QByteArray(kChunkSize * kChunks, 'b')}};
    rewriteKeepingSizeAndTime(m_folder.filePath(big), rewritten.at(big));
    restartService();
    expectServerFollows(rewritten);
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
    EXPECT_TRUE(resumeRecordsOf(big).isEmpty()) << "the record went with its upload";
}

// The file of a killed upload is deleted: its record can never be gone on
// from, and the next process removes it, with what the server received,
// before it sends anything.
TEST_P(BackupServiceUpload, TheRecordOfAFileGoneDoesNotStay)
{
    const QString big = QStringLiteral("big.bin");
    writeFile(m_folder.filePath(big), QByteArray(kChunkSize * kChunks, 'g'));
    const QStringList partialBefore = partialUploads();
    killWhileSending(big);
    ASSERT_EQ(resumeRecordsOf(big).size(), 1);
    ASSERT_GT(partialUploads().size(), partialBefore.size());
    ASSERT_TRUE(QFile::remove(m_folder.filePath(big)));

    const Tree other{{QStringLiteral("other.txt"), "sent after the restart\n"}};
    writeTree(other);
    restartService();
    expectServerFollows(other);
    EXPECT_TRUE(resumeRecordsOf(big).isEmpty());
    EXPECT_EQ(partialUploads(), partialBefore);
}

TEST_P(BackupServiceResume, AResumeOutlivesFailedConnections)
{
    const QString big = QStringLiteral("big.bin");
    const Tree tree{{big, QByteArray(kChunkSize * kChunks, 'c')}};
    writeTree(tree);
    killWhileSending(big);

    // Cut before the server sees the call: it says nothing about the part the server holds.
    ASSERT_TRUE(s_server->setDrop(kUploadPath, 0, fault().dropped));
    restartService();
    if (fault().dropped == kUntilReset) {
        ASSERT_TRUE(pollUntil([this] { return status() == kBackupIncomplete; }, kServerFollowLimit));
        EXPECT_EQ(resumeRecordsOf(big).size(), 1) << "the failed upload kept its record";
        ASSERT_TRUE(s_server->resetHooks());
    }
    expectServerFollows(tree);
    if (fault().dropped != kUntilReset) {
        EXPECT_EQ(hooksThatActed().count(QStringLiteral("drop")), fault().dropped);
    }
    EXPECT_LT(uploadCallsFor(big, true), kChunks) << "went on from where the killed process was";
    expectStoredOnce(tree);
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
    EXPECT_TRUE(resumeRecordsOf(big).isEmpty());
}

// A server that takes the last chunk without naming the version it made has
// not stored the file: it goes again, and only then counts as backed up.
TEST_P(BackupServiceUpload, ALastChunkAnsweredWithoutAVersionIsNotStored)
{
    const QString file = QStringLiteral("unversioned.txt");
    const Tree tree{{file, "stored only with a version\n"}};
    const QJsonObject noVersion{
        {"success", true}, {"body", QJsonObject{{"status", "success"}, {"written", tree.at(file).size()}}}};
    ASSERT_TRUE(s_server->setFault(kUploadPath, kOK, noVersion, 1, remotePathOf(file)));
    writeTree(tree);
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    expectServerFollows(tree);
    expectStoredOnce(tree);
    EXPECT_EQ(hooksThatActed().count(QStringLiteral("fault")), 1);
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
}

// The server refuses a later chunk for good: what it took of the file before
// is dropped, not left counting against the space.
TEST_P(BackupServiceUpload, ARefusedFileLeavesNoPartOnTheServer)
{
    const QString file = QStringLiteral("refused halfway.bin");
    writeFile(m_folder.filePath(file), QByteArray(kChunkSize * 3, 'r'));
    const QJsonObject refusal{{"success", false}, {"body", QJsonObject{{"error", "Content not allowed"}}}};
    ASSERT_EQ(s_server->admin(QStringLiteral("fault"), {{"path", kUploadPath},
                                                        {"filepath", remotePathOf(file)},
                                                        {"status", kBadRequest},
                                                        {"body", refusal},
                                                        {"skip", 1},
                                                        {"count", 1}})
                  .status,
              kOK);
    const QStringList partialBefore = partialUploads();
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    ASSERT_TRUE(pollUntil([this] { return status() == kBackupIncomplete; }, kServerFollowLimit));
    EXPECT_EQ(hooksThatActed().count(QStringLiteral("fault")), 1) << "refused for good: not tried again";
    EXPECT_EQ(partialUploads(), partialBefore);
    EXPECT_FALSE(serverItem(file).exists);
}

// Changed while it is sent: the settled content reaches the server once, and
// the file event of that very change sends nothing more. File events are acted
// on in order, so once a file written later is on the server and nothing is
// pending, the change's event has had its say.
TEST_P(BackupServiceUpload, AFileChangedWhileSentIsStoredOnceAsItSettled)
{
    const QString file = QStringLiteral("changing.bin");
    writeFile(m_folder.filePath(file), QByteArray(kChunkSize * 4, 'o'));
    // The second chunk is held unanswered until the file has changed: the
    // change comes while the file is sent, however slow the test is.
    holdChunksFrom(file, 1);
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    ASSERT_TRUE(pollUntil([&] { return uploadCallsFor(file) > 1; }, kServerFollowLimit));
    const Tree settled{{file, QByteArray(kChunkSize * 3, 'n')}};
    writeTree(settled);
    ASSERT_TRUE(s_server->resetHooks());
    expectServerFollows(settled);

    const Tree later{{QStringLiteral("written later.txt"), "after the change\n"}};
    writeTree(later);
    expectServerFollows(later);
    EXPECT_TRUE(pollUntil(
        [&] { return m_client.allPendingOperations().isEmpty() && status() == kBackupCompleted; },
        kServerFollowLimit));
    expectStoredOnce(settled);
}

INSTANTIATE_TEST_SUITE_P(Modes, BackupServiceUpload, ::testing::ValuesIn(kFollowModes),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(FaultsAndModes, BackupServiceResume,
                         ::testing::Combine(::testing::ValuesIn(kConnectionFaults), ::testing::ValuesIn(kFollowModes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });
