// The service program, started by the test bus, backing a folder up to a real
// devserver: the first pass copies the tree, and later changes (additions,
// modifications, deletions, renames) follow, through repeated passes or
// through file system events; after an orderly close the next call starts a
// fresh process that resumes from its cached remote snapshot.
#include "interfaces/QBackupServiceName.h"
#include "interfaces/QBackupXPCClient.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "devserver/testsupport/ServerItemState.h"
#include "devserver/testsupport/SuiteServer.h"
#include "platform/settings/SettingsDomain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <signal.h>

namespace {

using devserver::testing::HttpParams;
using devserver::testing::ServerItemState;
using servicebus::serviceRuns;

// Keys of the settings domain the service reads its account and server from.
const QString kAccountInfoKey = QStringLiteral("QuarnVask Account Info");
const QString kBackupSettingsKey = QStringLiteral("QBackupD");
// The extra CA the service's connections trust: devserver's test CA.
const QString kExtraCAFileVariable = QStringLiteral("QV_EXTRA_CA_FILE");
// An upper bound only: a pass that follows at once ends the wait at once, and
// a machine busy with other test programs can take a while to start a service.
constexpr auto kServerFollowLimit = std::chrono::seconds(90);
constexpr auto kPollInterval = std::chrono::milliseconds(100);
const QString kBackupIncomplete = QStringLiteral("qbackupdStatusBackupIncomplete");
const QString kBackupCompleted = QStringLiteral("qbackupdStatusBackupCompleted");
constexpr int kGatewayTimeout = 504;
constexpr int kBadRequest = 400;
constexpr int kUntilReset = -1;
// Slows every chunk so that a pass is still sending when a fault strikes.
constexpr int kSlowChunkMilliseconds = 500;
constexpr int kFilesOfALongPass = 24;

// How the service notices later changes: by repeated passes over the sets (a
// short pause between them), or by file system events alone (one pass, and a
// pause too long for a pass to stand in for a lost event). Only events tell a
// rename from a deletion and an addition: a pass sees the old name gone (kept
// on the server, marked as deleted) and the new name added.
struct FollowMode {
    const char* name;
    bool repeatPasses;
    qint64 passPauseSeconds;
    bool renamesMoveTheServerCopy;
};
const FollowMode kFollowModes[] = {{"RepeatedPasses", true, 1, false}, {"FileSystemEvents", false, 900, true}};

using Tree = std::map<QString, QByteArray>; // relative path -> contents

// Polls with the event loop running (bus replies arrive through it) until the
// condition holds or the limit passes.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(kPollInterval.count());
    }
    return true;
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(contents), contents.size());
}

// A service started by the bus gets the bus daemon's environment, not ours.
bool passToActivatedServices(const QString& name, const QString& value)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(QMap<QString, QString>{{name, value}});
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

class BackupServiceEndToEnd : public ::testing::TestWithParam<FollowMode> {
protected:
    static void SetUpTestSuite() { s_server.start(); }
    static void TearDownTestSuite()
    {
        // An empty value trusts no extra CA: services started later by this bus
        // do not keep trusting a test CA that is gone.
        passToActivatedServices(kExtraCAFileVariable, QString());
        s_server.stop();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_server.error().isEmpty()) << qPrintable(s_server.error());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test needs a session bus";
        ASSERT_FALSE(serviceRuns()) << "another test holds the service";
        ASSERT_TRUE(m_folder.isValid());
        m_domainExisted = m_domain.exists();
        m_savedDomain = m_domain.dictionary();
        m_token = requestToken();
        ASSERT_FALSE(m_token.isEmpty());
        writeAccountSettings();
        ASSERT_TRUE(passToActivatedServices(kExtraCAFileVariable, s_server->caFile()));
    }

    void TearDown() override
    {
        if (serviceRuns()) {
            m_client.removeBackupPath(m_folder.path());
            m_client.close();
            pollUntil([] { return !serviceRuns(); }, std::chrono::seconds(20));
        }
        // Later tests on this bus find the settings as they were: a service
        // started on an existing domain behaves differently from a first start.
        if (m_domainExisted)
            m_domain.update([this](QVariantMap& domain) { domain = m_savedDomain; });
        else
            QFile::remove(m_domain.filePath());
    }

    QString requestToken() const
    {
        const auto reply = s_server->client().postForm("api/1/client_account_info",
            {{"username", s_server->userName().toStdString()}, {"password", s_server->password().toStdString()}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json().value(QStringLiteral("authentication_token")).toString();
    }

    void writeAccountSettings()
    {
        const QString url = s_server->baseUrl().toString();
        platform::Error error;
        const bool written = m_domain.update(
            [&](QVariantMap& domain) {
                domain.insert(QStringLiteral("VaskAPIURL"), url);
                domain.insert(kAccountInfoKey, QVariantMap{{QStringLiteral("Quarn Token"), m_token},
                                                          {QStringLiteral("Quarn Username"), s_server->userName()},
                                                          {QStringLiteral("uuid"), QStringLiteral("e2e-test-computer")}});
                QVariantMap backup = domain.value(kBackupSettingsKey).toMap();
                backup.insert(QStringLiteral("qBackupDUrl"), url);
                backup.insert(QStringLiteral("loopPathsInDevices"), GetParam().repeatPasses);
                backup.insert(QStringLiteral("baseTime"), GetParam().passPauseSeconds);
                domain.insert(kBackupSettingsKey, backup);
            },
            &error);
        ASSERT_TRUE(written) << qPrintable(error.description());
    }

    // The server's copy of a local file; nothing when it has none.
    std::optional<QByteArray> serverContents(const QString& relativePath) const
    {
        const QString remotePath = m_folder.path() + QLatin1Char('/') + relativePath;
        auto client = s_server->client();
        client.addHeader("Authorization: Bearer " + m_token.toStdString());
        const auto reply = client.get("api/2/qss/download", HttpParams{{"filepath", remotePath.toStdString()}});
        if (reply.status != 200)
            return std::nullopt;
        return QByteArray::fromStdString(reply.body);
    }

    // The target of the server's link; empty when it holds none there.
    QString serverLinkTarget(const QString& relativePath) const
    {
        auto client = s_server->client();
        client.addHeader("Authorization: Bearer " + m_token.toStdString());
        const auto reply = client.get("api/1/qss/symlink",
                                      HttpParams{{"filepath", (m_folder.path() + u'/' + relativePath).toStdString()}});
        return reply.json().value(QStringLiteral("body")).toObject().value(QStringLiteral("symlink_destination")).toString();
    }

    ServerItemState serverItem(const QString& relativePath) const
    {
        return ServerItemState::read(s_server->dataFolder(), m_folder.path() + QLatin1Char('/') + relativePath);
    }

    // Kept on the server and marked as deleted in the backup.
    bool serverMarkedDeleted(const QStringList& relativePaths) const
    {
        return std::all_of(relativePaths.begin(), relativePaths.end(), [this](const QString& path) {
            const ServerItemState state = serverItem(path);
            return state.exists && state.deletedMark;
        });
    }

    // The service paths the server has been asked for since the last reset of its hooks.
    QStringList requestedPaths() const
    {
        QStringList paths;
        const QJsonArray requests = s_server->admin(QStringLiteral("requests"), {}, false).json().value(QStringLiteral("requests")).toArray();
        for (const auto& request : requests)
            paths << request.toObject().value(QStringLiteral("path")).toString();
        return paths;
    }

    // Many small files under one folder, each with its own contents.
    static Tree manyFiles()
    {
        Tree tree;
        for (int index = 0; index < kFilesOfALongPass; ++index)
            tree[QStringLiteral("many/f%1.txt").arg(index)] = "file " + QByteArray::number(index) + '\n';
        return tree;
    }

    QString remotePathOf(const QString& relativePath) const { return m_folder.path() + u'/' + relativePath; }

    // The chunks of one file the server was sent since its hooks were last reset.
    int uploadsOf(const QString& relativePath) const
    {
        int count = 0;
        const QJsonArray requests = s_server->admin(QStringLiteral("requests"), {}, false).json().value(QStringLiteral("requests")).toArray();
        for (const auto& entry : requests) {
            const QJsonObject request = entry.toObject();
            count += request.value(QStringLiteral("path")) == QStringLiteral("/api/2/qss/upload_chunk")
                     && request.value(QStringLiteral("filepath")) == remotePathOf(relativePath);
        }
        return count;
    }

    bool serverHoldsAnyOf(const Tree& tree) const
    {
        return std::any_of(tree.begin(), tree.end(), [this](const auto& entry) { return serverItem(entry.first).exists; });
    }

    // Every file is on the server with its contents, stored once.
    void expectServerHoldsOnce(const Tree& tree)
    {
        expectServerFollows(tree);
        for (const auto& [path, contents] : tree)
            EXPECT_EQ(serverItem(path).versions, 1) << qPrintable(path) << " is stored once";
    }

    bool serverHolds(const Tree& tree) const
    {
        for (const auto& [path, contents] : tree) {
            if (serverContents(path) != contents)
                return false;
        }
        return true;
    }

    void writeTree(const Tree& tree)
    {
        for (const auto& [path, contents] : tree)
            writeFile(m_folder.filePath(path), contents);
    }

    void expectServerFollows(const Tree& tree)
    {
        EXPECT_TRUE(pollUntil([&] { return serverHolds(tree); }, kServerFollowLimit));
        for (const auto& [path, contents] : tree)
            EXPECT_EQ(serverContents(path).value_or("<missing>"), contents) << qPrintable(path);
    }

    static inline devserver::testing::SuiteServer s_server;
    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    bool m_domainExisted = false;
    QVariantMap m_savedDomain;
    QString m_token;
    QTemporaryDir m_folder;
    QBackupXPCClient m_client;
};

} // namespace

TEST_P(BackupServiceEndToEnd, CopiesAFolderThenFollowsEveryKindOfChange)
{
    Tree tree{{QStringLiteral("a.txt"), "first file\n"},
              {QStringLiteral("b.bin"), QByteArray(70000, 'b')},
              {QStringLiteral("sub/c.txt"), "in a subfolder\n"},
              {QStringLiteral("sub/deeper/d.txt"), "two levels down\n"}};
    writeTree(tree);
    const QString excluded = QStringLiteral("private/secret.txt");
    writeFile(m_folder.filePath(excluded), "never leaves this computer\n");

    // A call with a reply: the bus has started the service when it returns.
    // The folder is handed over once start-up is done, as a user adds one.
    EXPECT_TRUE(m_client.preliminiaryTaskIsDone());
    ASSERT_TRUE(serviceRuns());
    ASSERT_TRUE(pollUntil([this] { return servicebus::statusOf(m_client) == QStringLiteral("qbackupdStatusIdle"); }, kServerFollowLimit));
    m_client.excludeBackupPath(m_folder.filePath(QStringLiteral("private")));
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    expectServerFollows(tree);

    const Tree changes{{QStringLiteral("a.txt"), "first file, changed\n"},
                       {QStringLiteral("sub/new.txt"), "added later\n"}};
    writeTree(changes);
    for (const auto& [path, contents] : changes)
        tree[path] = contents;
    expectServerFollows(tree);

    // Deletions are kept on the server, marked; a rename moves the server's copy.
    ASSERT_TRUE(QFile::remove(m_folder.filePath(QStringLiteral("b.bin"))));
    ASSERT_TRUE(QDir(m_folder.filePath(QStringLiteral("sub/deeper"))).removeRecursively());
    const QString renamedFrom = QStringLiteral("sub/c.txt");
    const QString renamedTo = QStringLiteral("sub/renamed c.txt");
    ASSERT_TRUE(QFile::rename(m_folder.filePath(renamedFrom), m_folder.filePath(renamedTo)));
    QStringList deleted{QStringLiteral("b.bin"), QStringLiteral("sub/deeper")};
    if (!GetParam().renamesMoveTheServerCopy)
        deleted << renamedFrom;
    const auto followed = [&] {
        const bool renamed = !GetParam().renamesMoveTheServerCopy || !serverItem(renamedFrom).exists;
        return serverMarkedDeleted(deleted) && renamed && serverContents(renamedTo).has_value();
    };
    EXPECT_TRUE(pollUntil(followed, kServerFollowLimit));
    for (const QString& path : deleted)
        EXPECT_TRUE(serverItem(path).deletedMark) << qPrintable(path) << " is kept, marked as deleted";
    if (GetParam().renamesMoveTheServerCopy)
        EXPECT_FALSE(serverItem(renamedFrom).exists) << "renamed on the server, not copied";
    EXPECT_EQ(serverContents(renamedTo).value_or("<missing>"), QByteArray("in a subfolder\n"));
    EXPECT_FALSE(serverItem(renamedTo).deletedMark);
    EXPECT_EQ(serverItem(QStringLiteral("a.txt")).versions, 2) << "the earlier version is kept";
    EXPECT_FALSE(serverItem(excluded).exists) << "inside an excluded folder";
}

TEST_P(BackupServiceEndToEnd, AfterAnOrderlyCloseTheNextProcessResumesFromItsCache)
{
    Tree tree{{QStringLiteral("kept.txt"), "backed up before the close\n"}, {QStringLiteral("later.txt"), "first\n"}};
    writeTree(tree);
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    expectServerFollows(tree);
    m_client.close();
    ASSERT_TRUE(pollUntil([] { return !serviceRuns(); }, std::chrono::seconds(20)));

    // Changed while no service runs: the next process's first pass finds it.
    const Tree changes{{QStringLiteral("later.txt"), "changed while the service was stopped\n"}};
    writeTree(changes);
    tree[QStringLiteral("later.txt")] = changes.at(QStringLiteral("later.txt"));
    ASSERT_TRUE(s_server->resetHooks());
    EXPECT_TRUE(m_client.preliminiaryTaskIsDone());
    ASSERT_TRUE(serviceRuns());
    expectServerFollows(tree);

    const QStringList requested = requestedPaths();
    EXPECT_FALSE(requested.contains(QStringLiteral("/api/2/qss/job_status")))
        << "the remote snapshot comes from the cache, not from a server job: " << qPrintable(requested.join(", "));
    EXPECT_EQ(serverItem(QStringLiteral("kept.txt")).versions, 1) << "an unchanged file is not sent again";
}

TEST_P(BackupServiceEndToEnd, AFailedUploadReachesTheServerOnceItCanWithoutARestart)
{
    // An outage longer than the retries of a chunk: every upload fails until the hooks are reset.
    ASSERT_TRUE(s_server->setFault(QStringLiteral("api/2/qss/upload_chunk"), kGatewayTimeout, {}, kUntilReset));
    const Tree tree{{QStringLiteral("first.txt"), "sent once the server takes it\n"},
                    {QStringLiteral("sub/second.txt"), "and this one too\n"}};
    writeTree(tree);
    m_client.addBackupPath(m_folder.path(), m_folder.path());

    ASSERT_TRUE(pollUntil([this] { return servicebus::statusOf(m_client) == kBackupIncomplete; }, kServerFollowLimit))
        << "a pass that sent nothing does not report itself completed";
    EXPECT_FALSE(serverContents(QStringLiteral("first.txt")).has_value());

    ASSERT_TRUE(s_server->resetHooks());
    expectServerFollows(tree);
    for (const auto& [path, contents] : tree)
        EXPECT_EQ(serverItem(path).versions, 1) << qPrintable(path) << " is stored once";
    EXPECT_TRUE(pollUntil([this] { return servicebus::statusOf(m_client) == kBackupCompleted; }, kServerFollowLimit));
}

TEST_P(BackupServiceEndToEnd, LinksAreBackedUpAsLinksWhenFirstScannedAndWhenAddedLater)
{
    writeTree({{QStringLiteral("target.txt"), "pointed at\n"}});
    ASSERT_TRUE(QFile::link(QStringLiteral("target.txt"), m_folder.filePath(QStringLiteral("first link"))));
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    EXPECT_TRUE(pollUntil([this] { return serverLinkTarget(QStringLiteral("first link")) == "target.txt"; },
                          kServerFollowLimit));

    ASSERT_TRUE(QFile::link(QStringLiteral("/outside/the/backup"), m_folder.filePath(QStringLiteral("later link"))));
    EXPECT_TRUE(pollUntil([this] { return serverLinkTarget(QStringLiteral("later link")) == "/outside/the/backup"; },
                          kServerFollowLimit));
}

// Killed while it sends (no close, nothing saved on the way out) and started
// again: the next process finishes the backup without losing or doubling a file.
TEST_P(BackupServiceEndToEnd, AServiceKilledMidPassFinishesTheBackupAfterItsRestart)
{
    const Tree tree = manyFiles();
    writeTree(tree);
    ASSERT_TRUE(s_server->setDelay(QStringLiteral("api/2/qss/upload_chunk"), kSlowChunkMilliseconds, kUntilReset));
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    ASSERT_TRUE(pollUntil([&] { return serverHoldsAnyOf(tree); }, kServerFollowLimit));
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kQBackupServiceName).value();
    ASSERT_GT(pid, 0U);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(pollUntil([] { return !serviceRuns(); }, kServerFollowLimit));

    // The killed process's chunks still on their way reach the server whenever they do.
    ASSERT_TRUE(s_server->resetHooks());
    EXPECT_TRUE(m_client.preliminiaryTaskIsDone());
    ASSERT_TRUE(serviceRuns());
    EXPECT_TRUE(pollUntil([this] { return servicebus::statusOf(m_client) == kBackupCompleted; }, kServerFollowLimit));
    expectServerHoldsOnce(tree);
}

// A file the server refuses for good is logged and set aside: the other files
// go through, the backup is not reported complete, and the file is not sent
// again on later passes until it changes.
TEST_P(BackupServiceEndToEnd, AFileTheServerRefusesForGoodIsSetAsideUntilItChanges)
{
    const Tree kept{{QStringLiteral("kept.txt"), "kept\n"}, {QStringLiteral("sub/also kept.txt"), "also kept\n"}};
    const QString refused = QStringLiteral("refused.txt");
    writeTree(kept);
    writeFile(m_folder.filePath(refused), "the server does not take this one\n");
    const QJsonObject refusal{{"success", false}, {"body", QJsonObject{{"error", "File name not allowed"}}}};
    ASSERT_TRUE(s_server->setFault(QStringLiteral("api/2/qss/upload_chunk"), kBadRequest, refusal, kUntilReset,
                                   remotePathOf(refused)));
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    expectServerFollows(kept);
    EXPECT_TRUE(pollUntil([this] { return servicebus::statusOf(m_client) == kBackupIncomplete; }, kServerFollowLimit));
    EXPECT_FALSE(serverItem(refused).exists);
    EXPECT_EQ(uploadsOf(refused), 1) << "refused for good: not tried again";

    // Whatever carries the next file over (a pass, or its event) passes the refused one by.
    const Tree later{{QStringLiteral("later.txt"), "added later\n"}};
    writeTree(later);
    expectServerFollows(later);
    const QString passEnd = GetParam().repeatPasses ? kBackupIncomplete : kBackupCompleted;
    EXPECT_TRUE(pollUntil([&] { return servicebus::statusOf(m_client) == passEnd; }, kServerFollowLimit));
    EXPECT_EQ(uploadsOf(refused), 1) << "not sent again while unchanged";

    // Changed, it goes again, and this time the server takes it.
    ASSERT_TRUE(s_server->resetHooks());
    const Tree changed{{refused, "changed, and now taken\n"}};
    writeTree(changed);
    expectServerFollows(changed);
    EXPECT_EQ(uploadsOf(refused), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, BackupServiceEndToEnd, ::testing::ValuesIn(kFollowModes),
                         [](const auto& info) { return std::string(info.param.name); });
