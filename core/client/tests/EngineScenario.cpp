/*
 * Runs a whole sync client against a development server and lets a test compare the local folder
 * with the server's tree. The suite starts the server and shortens the engine's delays once; each
 * test then gets its own server object and remote root, calls startClient() and drives passes with
 * runPass(), which waits for the engine to come to rest. Changes on the remote side are made by
 * direct HTTP requests, apart from the client under test. Both sides are read into a Tree keyed by
 * relative path, so they compare directly.
 */
#include "core/client/tests/EngineScenario.h"

#include "core/net/QVCurlTransport.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/util/FileUtilities.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <thread>

#include <unistd.h>

using devserver::testing::HttpParams;
using devserver::testing::HttpResponse;

namespace {

// Engine delays (settle checks, stream latency, retry pauses) at a hundredth.
constexpr double kDelayScale = 0.01;
// A real sleep between checks; the delay scale does not apply to it.
constexpr std::chrono::milliseconds kPollInterval{5};
constexpr qint32 kOverwrite = 1;

std::string text(const QString& value)
{
    return value.toStdString();
}

} // namespace

void EngineScenario::SetUpTestSuite()
{
    // The scale is static and so shared by the whole process, which is why TearDownTestSuite()
    // puts it back to 1.0.
    platform::DispatchQueue::setDelayScale(kDelayScale);
    devServer.start();
}

void EngineScenario::TearDownTestSuite()
{
    devServer.stop();
    platform::DispatchQueue::setDelayScale(1.0);
}

void EngineScenario::SetUp()
{
    // A start that failed in SetUpTestSuite() is reported here, because a fatal failure in SetUp()
    // makes GoogleTest skip the test body.
    ASSERT_TRUE(devServer.error().isEmpty()) << qPrintable(devServer.error());
    ASSERT_TRUE(devServer->resetHooks());
    server = QSSRemoteServer::initWithAPIURL(devServer->baseUrl(), {}, {}, {}, {}, {});
    parameters = std::make_shared<TestParametersDelegate>(devServer->userName(), devServer->password());
    server->setDelegate(parameters);
    // The tests of a suite share one server, so each works below a folder with its own name: a
    // test called Renames gets "/Renames".
    remoteRoot = QLatin1Char('/')
        + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    service.uploading = serviceFolder.filePath(QStringLiteral("Uploading"));
    service.cache = serviceFolder.filePath(QStringLiteral("Cache"));
    service.cachedSnapshotPath = serviceFolder.filePath(QStringLiteral("remote_snap.db"));
}

void EngineScenario::TearDown()
{
    // The client goes first: its queues end before the delegate and the folders.
    client.reset();
}

// Call it before using the remote helpers, since backup mode replaces the remote root chosen in
// SetUp(): a backup keeps the local path on the server, so a folder "/tmp/a" is also "/tmp/a"
// there.
void EngineScenario::startClient(bool backupMode)
{
    service.localRoot = folder.path();
    if (backupMode) {
        remoteRoot = folder.path();
        service.backupRoots = QStringList{folder.path()};
    }
    service.remoteRoot = remoteRoot;
    client = std::make_unique<QVSyncClient>(server, QString(), backupMode, true);
    client->setDelegate(&service);
}

// The pass's path is its source and the additional path its target, so the two swap with the
// direction. Failures are recorded without ending the function, as it has to return the pass; the
// caller gets it even when it did not finish.
QVSyncOperation::Ptr EngineScenario::runPass(qint32 direction, const QVariantMap& options)
{
    auto pass = QVSyncOperation::create(QVSyncOperation::kTypeSync, direction);
    const bool upload = direction == QVSyncOperation::kDirectionUpload;
    pass->setPath(upload ? folder.path() : remoteRoot);
    pass->setAdditionalPath(upload ? remoteRoot : folder.path());
    pass->setPreferredConfilctReolutionMode(kOverwrite);
    pass->setOptions(options);
    client->scheduleSync(pass);
    EXPECT_TRUE(pass->waitUntilFinished(kWaitLimit)) << "the pass did not end";
    // The end of the pass (its status) is written after the operation finished,
    // by the last child's ending; that chain holds the operation until then.
    EXPECT_TRUE(waitFor([&] { return pass.use_count() == 1; })) << "the pass is still held";
    EXPECT_TRUE(waitUntilIdle()) << "the engine did not come to rest";
    return pass;
}

// The queues are read one after another without a common lock, so true means rest only as long as
// nothing else is scheduling work.
bool EngineScenario::waitUntilIdle(std::chrono::milliseconds limit) const
{
    return waitFor(
        [this] {
            return client->operationQueue()->operationCount() == 0
                && client->queueForUpload()->operations().empty()
                && client->queueForDownload()->operations().empty()
                && client->queueForDelete()->operations().empty();
        },
        limit);
}

// The condition is tested before the deadline, so one that already holds succeeds even with a
// limit of zero, and it is tested once more after the last sleep. The limit does not interrupt a
// condition that blocks.
bool EngineScenario::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// ---- Local side ------------------------------------------------------------------------------

QString EngineScenario::local(const QString& relative) const
{
    return folder.path() + relative;
}

// A failed assertion leaves only this helper, and the test goes on with the failure recorded.
void EngineScenario::writeLocal(const QString& relative, const QByteArray& content, const QDateTime& date) const
{
    const QString path = local(relative);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
    // Closed before the date is set, because flushing buffered content later would give the file a
    // new modification time.
    file.close();
    ASSERT_TRUE(lutimesItemAtPath(path, date));
}

EngineScenario::Tree EngineScenario::localTree() const
{
    Tree tree;
    // Without QDir::System a link whose target is gone would be left out of the tree. Links to
    // folders are listed but not entered, since the iterator is not told to follow them.
    QDirIterator it(folder.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(folder.path().size());
        // Links must be tested first: isFile() and isDir() follow them, so a link to a folder
        // would pass for a folder.
        if (it.fileInfo().isSymLink()) {
            QByteArray target(4096, '\0');
            // readlink() writes no terminator, so the buffer is cut to the returned length; a
            // failure returns -1 and gives an empty target.
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
            tree.insert(relative, kLinkPrefix + target.left(qMax<ssize_t>(length, 0)));
        } else if (!it.fileInfo().isFile() && !it.fileInfo().isDir()) {
            continue; // fifos, sockets and devices are not backed up
        } else if (it.fileInfo().isDir()) {
            tree.insert(relative, kFolder);
        } else {
            QFile file(path);
            // The marker keeps a file that cannot be opened from looking like an empty one.
            tree.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
    }
    return tree;
}

// ---- Remote side -----------------------------------------------------------------------------

QString EngineScenario::remote(const QString& relative) const
{
    return remoteRoot + relative;
}

EngineScenario::Tree EngineScenario::remoteTree() const
{
    Tree tree;
    // The snapshot is taken from the server's root and then walked from remoteRoot, so a remote
    // root that does not exist gives an empty tree and no failure.
    const std::unique_ptr<DirSnapshot> snapshot = server->snapshotForPath(QStringLiteral("/"), {});
    if (!snapshot) {
        ADD_FAILURE() << "the server gave no snapshot";
        return tree;
    }
    collectRemote(*snapshot, remoteRoot, true, &tree);
    return tree;
}

// Files and links get empty contents here, so the result compares with another layout and not with
// remoteTree().
EngineScenario::Tree EngineScenario::layoutIn(const DirSnapshot& snapshot) const
{
    Tree tree;
    collectRemote(snapshot, remoteRoot, false, &tree);
    return tree;
}

void EngineScenario::collectRemote(const DirSnapshot& snapshot, const QString& folderPath, bool withContents,
                                   Tree* tree) const
{
    const std::optional<QVariantList> contents = snapshot.contentsOfDirectoryAtPath(folderPath);
    if (!contents)
        return;
    for (const QVariant& entry : *contents) {
        const QVariantMap item = entry.toMap();
        const QString path = item.value(DirSnapshotNodePathKey).toString();
        // With the remote root "/T", the path "/T/a/b" becomes "/a/b", the same form localTree()
        // uses.
        const QString relative = path.mid(remoteRoot.size());
        if (item.value(NSFileType).toString() == NSFileTypeDirectory) {
            tree->insert(relative, kFolder);
            collectRemote(snapshot, path, withContents, tree);
        } else if (item.value(NSFileType).toString() == NSFileTypeSymbolicLink) {
            tree->insert(relative, withContents ? kLinkPrefix + linkTargetOnServer(path) : QByteArray());
        } else {
            tree->insert(relative, withContents ? downloadFromServer(path) : QByteArray());
        }
    }
}

HttpParams EngineScenario::credentials() const
{
    return {{"username", text(devServer->userName())}, {"password", text(devServer->password())}};
}

QByteArray EngineScenario::downloadFromServer(const QString& remotePath) const
{
    HttpParams query = credentials();
    query.emplace_back("filepath", text(remotePath));
    const HttpResponse response = devServer->client().get("api/2/qss/download", query);
    // The failure becomes the file's content, so a comparison shows it, for example as "<download
    // failed 404>".
    if (response.status != 200)
        return QByteArray("<download failed ") + QByteArray::number(qint64(response.status)) + '>';
    return QByteArray::fromStdString(response.body);
}

QByteArray EngineScenario::linkTargetOnServer(const QString& remotePath) const
{
    HttpParams query = credentials();
    query.emplace_back("filepath", text(remotePath));
    const HttpResponse response = devServer->client().get("api/1/qss/symlink", query);
    // A missing field gives an empty value at each step, so an unexpected answer ends as an empty
    // link target.
    return response.json().value(QStringLiteral("body")).toObject().value(QStringLiteral("symlink_destination"))
        .toString()
        .toUtf8();
}

HttpResponse EngineScenario::postWithCredentials(const std::string& path, HttpParams params) const
{
    for (auto& credential : credentials())
        params.push_back(std::move(credential));
    return devServer->client().postForm(path, params);
}

// Sends the whole file as a single chunk, starting at offset 0 and marked as the last. The date
// travels in whole seconds, so any milliseconds in it are lost.
bool EngineScenario::uploadOnServer(const QString& relative, const QByteArray& content, const QDateTime& date) const
{
    HttpParams query = credentials();
    query.insert(query.end(), {{"filepath", text(remote(relative))},
                               {"offset", "0"},
                               {"eof", "true"},
                               {"mtime", std::to_string(date.toSecsSinceEpoch())}});
    return devServer->client().postBytes("api/2/qss/upload_chunk", query, content.toStdString()).status == 200;
}

bool EngineScenario::renameOnServer(const QString& fromRelative, const QString& toRelative) const
{
    return postWithCredentials("api/1/qss/rename",
                               {{"source", text(remote(fromRelative))}, {"destination", text(remote(toRelative))}})
               .status
        == 200;
}

bool EngineScenario::trashOnServer(const QString& relative) const
{
    return postWithCredentials("api/1/qss/delete", {{"filepath", text(remote(relative))}, {"trash", "true"}}).status
        == 200;
}

bool EngineScenario::mkdirOnServer(const QString& relative) const
{
    return postWithCredentials("api/1/qss/mkdir", {{"dirpath", text(remote(relative))}, {"with_parents", "true"}})
               .status
        == 200;
}

// Read from the server's data folder on disk, not through its API.
EngineScenario::RemoteItemState EngineScenario::remoteItemState(const QString& relative) const
{
    return RemoteItemState::read(devServer->dataFolder(), remote(relative));
}

// Meant for reading only: content that is not valid UTF-8 does not come through unchanged.
std::string EngineScenario::describe(const Tree& tree)
{
    QStringList lines;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        lines.append(it.key() + QStringLiteral(" = ") + QString::fromUtf8(it.value()));
    return lines.join(QLatin1Char(0x0a)).toStdString();
}
