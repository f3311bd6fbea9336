/*
 * Runs the service against a real server for the tests built on this fixture. One server is shared
 * by the suite, while settings, token, folder and client belong to a single test. SetUp checks
 * that nothing is left from an earlier test, saves the settings, writes new ones and hands over
 * the CA before a test's first call can start the service. The remaining helpers write local files
 * and read back what the server stored or which requests it saw. TearDown closes the service
 * before it restores the settings.
 */
#include "services/backup/tests/BackupServiceFixture.h"

#include "services/backup/tests/ServiceBusReplies.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace backupe2e {

namespace {

using devserver::testing::HttpParams;
using devserver::testing::ServerItemState;
using servicebus::passToActivatedServices;
using servicebus::serviceRuns;

// Keys of the settings domain the service reads its account and server from.
const QString kAccountInfoKey = QStringLiteral("QuarnVask Account Info");
const QString kBackupSettingsKey = QStringLiteral("QBackupD");
// The extra CA the service's connections trust: devserver's test CA.
const QString kExtraCAFileVariable = QStringLiteral("QV_EXTRA_CA_FILE");
constexpr auto kCloseLimit = std::chrono::seconds(20);

// A reply without that key yields an empty array, so the callers' loops simply find nothing.
QJsonArray requestsSeen(const devserver::testing::SuiteServer& server)
{
    return server->admin(QStringLiteral("requests"), {}, false).json().value(QStringLiteral("requests")).toArray();
}

} // namespace

void writeFile(const QString& path, const QByteArray& contents)
{
    // Tree keys may name folders that do not exist yet, such as "d/1"; open() would not create
    // them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(contents), contents.size());
}

void BackupServiceFixture::SetUpTestSuite() { s_server.start(); }

void BackupServiceFixture::TearDownTestSuite()
{
    // An empty value trusts no extra CA: services started later by this bus
    // do not keep trusting a test CA that is gone.
    passToActivatedServices(kExtraCAFileVariable, QString());
    s_server.stop();
}

void BackupServiceFixture::SetUp()
{
    // A fatal failure here skips the test body, but gtest still runs TearDown.
    ASSERT_TRUE(s_server.error().isEmpty()) << qPrintable(s_server.error());
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test needs a session bus";
    // The CA variable reaches only services started after it is passed on, so a service already
    // running would lack it.
    ASSERT_FALSE(serviceRuns()) << "another test holds the service";
    ASSERT_TRUE(m_folder.isValid());
    ASSERT_TRUE(s_server->resetHooks());
    // Must come before writeAccountSettings(), or TearDown would restore the test's own values.
    m_savedDomain.save();
    m_token = requestToken();
    ASSERT_FALSE(m_token.isEmpty());
    writeAccountSettings();
    ASSERT_TRUE(passToActivatedServices(kExtraCAFileVariable, s_server->caFile()));
}

void BackupServiceFixture::TearDown()
{
    // Calls held by a hook are let go, so the service can close.
    s_server->resetHooks();
    // The order matters: the path is removed while the service still answers, and the wait for its
    // exit lets the next SetUp find no service running.
    if (serviceRuns()) {
        m_client.removeBackupPath(m_folder.path());
        m_client.close();
        pollUntil([] { return !serviceRuns(); }, kCloseLimit);
    }
    m_savedDomain.restore();
}

// A failed login is recorded without stopping, since a fatal gtest assertion cannot be used in a
// function that returns a value; SetUp stops on the empty token.
QString BackupServiceFixture::requestToken() const
{
    const auto reply = s_server->client().postForm("api/1/client_account_info",
        {{"username", s_server->userName().toStdString()}, {"password", s_server->password().toStdString()}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json().value(QStringLiteral("authentication_token")).toString();
}

void BackupServiceFixture::writeAccountSettings()
{
    const QString url = s_server->baseUrl().toString();
    platform::Error error;
    const bool written = m_domain.update(
        [&](QVariantMap& domain) {
            domain.insert(QStringLiteral("VaskAPIURL"), url);
            domain.insert(kAccountInfoKey, QVariantMap{{QStringLiteral("Quarn Token"), m_token},
                                                      {QStringLiteral("Quarn Username"), s_server->userName()},
                                                      {QStringLiteral("uuid"), QStringLiteral("e2e-test-computer")}});
            // This is a copy of the nested map, so the changes count only once it is inserted
            // again below. Keys not named here keep their values.
            QVariantMap backup = domain.value(kBackupSettingsKey).toMap();
            backup.insert(QStringLiteral("qBackupDUrl"), url);
            backup.insert(QStringLiteral("loopPathsInDevices"), followMode().repeatPasses);
            backup.insert(QStringLiteral("baseTime"), followMode().passPauseSeconds);
            // Merged last, so an extra setting replaces one of the same key: {"maxParallelUpload":
            // 1} is added beside baseTime, while an extra baseTime would win over the follow
            // mode's.
            backup.insert(extraBackupSettings());
            domain.insert(kBackupSettingsKey, backup);
        },
        &error);
    ASSERT_TRUE(written) << qPrintable(error.description());
}

QString BackupServiceFixture::status() { return servicebus::statusOf(m_client); }

// An empty file gives an empty array, not nullopt, so callers can tell it from a missing one.
std::optional<QByteArray> BackupServiceFixture::serverContents(const QString& relativePath) const
{
    // The server files items under their full local path: folder "/tmp/t" and "d/1" give
    // "/tmp/t/d/1".
    const QString remotePath = m_folder.path() + QLatin1Char('/') + relativePath;
    auto client = s_server->client();
    client.addHeader("Authorization: Bearer " + m_token.toStdString());
    const auto reply = client.get("api/2/qss/download", HttpParams{{"filepath", remotePath.toStdString()}});
    if (reply.status != 200)
        return std::nullopt;
    return QByteArray::fromStdString(reply.body);
}

QString BackupServiceFixture::serverLinkTarget(const QString& relativePath) const
{
    auto client = s_server->client();
    client.addHeader("Authorization: Bearer " + m_token.toStdString());
    const auto reply = client.get("api/1/qss/symlink",
                                  HttpParams{{"filepath", (m_folder.path() + u'/' + relativePath).toStdString()}});
    return reply.json().value(QStringLiteral("body")).toObject().value(QStringLiteral("symlink_destination")).toString();
}

ServerItemState BackupServiceFixture::serverItem(const QString& relativePath) const
{
    return ServerItemState::read(s_server->dataFolder(), m_folder.path() + QLatin1Char('/') + relativePath);
}

// An item the server never had does not count as deleted, and an empty list gives true.
bool BackupServiceFixture::serverMarkedDeleted(const QStringList& relativePaths) const
{
    return std::all_of(relativePaths.begin(), relativePaths.end(), [this](const QString& path) {
        const ServerItemState state = serverItem(path);
        return state.exists && state.deletedMark;
    });
}

QStringList BackupServiceFixture::requestedPaths() const
{
    QStringList paths;
    for (const auto& request : requestsSeen(s_server))
        paths << request.toObject().value(QStringLiteral("path")).toString();
    return paths;
}

// Calls without a hook are skipped, so positions here do not match those in requestedPaths().
QStringList BackupServiceFixture::hooksThatActed() const
{
    QStringList hooks;
    for (const auto& request : requestsSeen(s_server)) {
        const QString hook = request.toObject().value(QStringLiteral("hook")).toString();
        if (!hook.isEmpty())
            hooks << hook;
    }
    return hooks;
}

// A missing file differs even from empty expected contents, because nullopt never equals a value.
// Server files outside the tree go unnoticed, and an empty tree is held at once.
bool BackupServiceFixture::serverHolds(const Tree& tree) const
{
    return std::all_of(tree.begin(), tree.end(),
                       [this](const auto& entry) { return serverContents(entry.first) == entry.second; });
}

void BackupServiceFixture::writeTree(const Tree& tree)
{
    for (const auto& [path, contents] : tree)
        writeFile(m_folder.filePath(path), contents);
}

void BackupServiceFixture::expectServerFollows(const Tree& tree)
{
    // The poll ends at the first moment all files match; the loop then reads each again, so that a
    // timeout names the files that differ.
    EXPECT_TRUE(pollUntil([&] { return serverHolds(tree); }, kServerFollowLimit));
    for (const auto& [path, contents] : tree)
        EXPECT_EQ(serverContents(path).value_or("<missing>"), contents) << qPrintable(path);
}

// Checks at once without waiting, so call it after expectServerFollows(). A count of 0 fails as
// well as 2.
void BackupServiceFixture::expectStoredOnce(const Tree& tree) const
{
    for (const auto& [path, contents] : tree)
        EXPECT_EQ(serverItem(path).versions, 1) << qPrintable(path) << " is stored once";
}

} // namespace backupe2e
