// The backup's integrity end to end: the real service program against a real
// devserver, and after each change the server's copy compared with the local
// tree. An item that changed kind takes its new form on the server.
#include "services/backup/tests/BackupServiceFixture.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include <QDir>
#include <QFile>

#include <string>

namespace {

using namespace backupe2e;
using servicebus::serviceRuns;

constexpr auto kCloseLimit = std::chrono::seconds(20);
constexpr int kGatewayTimeout = 504;
constexpr int kUntilReset = -1;
// Looks at the status after the pass that carried a later file ended.
constexpr int kSamplesAfterThePass = 20;
// Longer than the server's limit of 1023 bytes, in names each within the file system's.
constexpr int kLongNameLength = 250;
constexpr int kLongPathDepth = 5;
const QString kUploadPath = QStringLiteral("api/2/qss/upload_chunk");
const QString kServerUnreachable = QStringLiteral("qbackupdStatusServerUnreachable");
const QString kExtraCAFileVariable = QStringLiteral("QV_EXTRA_CA_FILE");
// Statuses looked at while the service keeps trying the server, a little apart.
constexpr int kUntrustedSamples = 40;
constexpr auto kUntrustedSampleInterval = std::chrono::milliseconds(250);

class BackupServiceIntegrity : public BackupServiceFixture, public ::testing::WithParamInterface<FollowMode> {
protected:
    const FollowMode& followMode() const override { return GetParam(); }

    void makeLink(const QString& target, const QString& relativePath)
    {
        ASSERT_TRUE(QFile::link(target, m_folder.filePath(relativePath))) << qPrintable(relativePath);
    }

    void removeItem(const QString& relativePath)
    {
        const QString path = m_folder.filePath(relativePath);
        const QFileInfo item(path);
        const bool removed = item.isDir() && !item.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        ASSERT_TRUE(removed) << qPrintable(relativePath);
    }

    // The server's trash holds an item of that name with a version (a later
    // one of the same name takes a number).
    static bool trashKeepsVersionOf(const QString& name)
    {
        for (const QString& trashed : {name, name + QStringLiteral(" 2"), name + QStringLiteral(" 3")}) {
            const auto item = devserver::testing::ServerItemState::read(s_server->dataFolder(),
                                                                      QStringLiteral("/Trash/") + trashed);
            if (item.exists && item.versions > 0)
                return true;
        }
        return false;
    }

    QString remotePathOf(const QString& relativePath) const { return m_folder.path() + u'/' + relativePath; }

    QVariantMap statusReply()
    {
        return servicebus::replyOf<QVariantMap>([&](auto done) { m_client.getBackupStatus(done); });
    }

    // The full status reply once a pass has ended. With repeated passes the
    // next pass starts within a second, so status and info come from one reply.
    QVariantMap endedPassReply()
    {
        QVariantMap reply;
        pollUntil(
            [&] {
                reply = statusReply();
                const QString shown = reply.value(QStringLiteral("status")).toString();
                return shown == kBackupIncomplete || shown == kBackupCompleted;
            },
            kServerFollowLimit);
        return reply;
    }

    static QVariantMap infoOf(const QVariantMap& reply)
    {
        return reply.value(QStringLiteral("info")).toMap().value(reply.value(QStringLiteral("status")).toString()).toMap();
    }

    // Every status seen until the pass that follows a change has ended, and a while after.
    QStringList statusesUntilPassEnd(const std::function<bool()>& changeFollowed)
    {
        QStringList seen;
        int afterThePass = 0;
        pollUntil(
            [&] {
                seen << status();
                const bool ended = seen.last() == kBackupIncomplete || seen.last() == kBackupCompleted;
                if (ended && changeFollowed())
                    ++afterThePass;
                return afterThePass >= kSamplesAfterThePass;
            },
            kServerFollowLimit);
        return seen;
    }

    void restartService()
    {
        m_client.close();
        ASSERT_TRUE(pollUntil([] { return !serviceRuns(); }, kCloseLimit));
        EXPECT_TRUE(m_client.preliminiaryTaskIsDone());
        ASSERT_TRUE(serviceRuns());
    }
};

} // namespace

// Each kind of item becomes each other kind: the old item stands in the way on
// the server (kept there, marked as deleted) until the client moves it aside.
TEST_P(BackupServiceIntegrity, AnItemThatChangedKindTakesItsNewFormOnTheServer)
{
    writeTree({{QStringLiteral("d/1"), "1\n"},
               {QStringLiteral("g"), "g\n"},
               {QStringLiteral(".profile"), "a dotfile\n"},
               {QStringLiteral("linked later.txt"), "a file before\n"},
               {QStringLiteral("f/inner.txt"), "inside a folder\n"},
               {QStringLiteral("target.txt"), "pointed at\n"}});
    makeLink(QStringLiteral("target.txt"), QStringLiteral("was a link"));
    makeLink(QStringLiteral("target.txt"), QStringLiteral("link then folder"));
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    ASSERT_TRUE(pollUntil(
        [this] {
            return serverContents(QStringLiteral("d/1")) == "1\n" && serverContents(QStringLiteral("g")) == "g\n"
                && serverLinkTarget(QStringLiteral("was a link")) == "target.txt"
                && serverLinkTarget(QStringLiteral("link then folder")) == "target.txt"
                && serverContents(QStringLiteral("f/inner.txt")).has_value()
                && serverContents(QStringLiteral("linked later.txt")).has_value();
        },
        kServerFollowLimit));

    // folder -> file, file -> folder, file -> link, link -> file, folder -> link, link -> folder
    for (const char* path : {"d", "g", ".profile", "was a link", "f", "link then folder"})
        removeItem(QString::fromLatin1(path));
    const Tree files{{QStringLiteral("d"), "now-a-file\n"},
                     {QStringLiteral("g/x"), "inner\n"},
                     {QStringLiteral("was a link"), "a file now\n"},
                     {QStringLiteral("link then folder/y"), "in the new folder\n"}};
    writeTree(files);
    makeLink(QStringLiteral("target.txt"), QStringLiteral(".profile"));
    makeLink(QStringLiteral("/elsewhere"), QStringLiteral("f"));
    const auto followed = [&] {
        return serverHolds(files) && serverLinkTarget(QStringLiteral(".profile")) == "target.txt"
            && serverLinkTarget(QStringLiteral("f")) == "/elsewhere";
    };
    EXPECT_TRUE(pollUntil(followed, kServerFollowLimit));
    expectServerFollows(files);
    EXPECT_EQ(serverLinkTarget(QStringLiteral(".profile")), QStringLiteral("target.txt"));
    EXPECT_EQ(serverLinkTarget(QStringLiteral("f")), QStringLiteral("/elsewhere"));
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit))
        << "nothing is left failing";
    EXPECT_TRUE(trashKeepsVersionOf(QStringLiteral("g"))) << "the replaced file keeps its versions in the trash";

    // The next process starts from its cache, which holds the new kinds only.
    restartService();
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
    EXPECT_NE(status(), kBackupIncomplete);
    expectServerFollows(files);
}

// An upload that fails waits for its retry; meanwhile another file goes
// through. The backup is not complete while the first is not on the server.
TEST_P(BackupServiceIntegrity, CompletedOnlyOnceEveryFileIsOnTheServer)
{
    const QString failing = QStringLiteral("failing.txt");
    ASSERT_TRUE(s_server->setFault(kUploadPath, kGatewayTimeout, {}, kUntilReset, remotePathOf(failing)));
    writeTree({{failing, "not taken yet\n"}, {QStringLiteral("taken.txt"), "taken\n"}});
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    ASSERT_TRUE(pollUntil([this] { return status() == kBackupIncomplete; }, kServerFollowLimit));

    const Tree later{{QStringLiteral("later.txt"), "sent while the other waits\n"}};
    writeTree(later);
    const QStringList seen = statusesUntilPassEnd([&] { return serverHolds(later); });
    EXPECT_TRUE(serverHolds(later));
    EXPECT_FALSE(serverContents(failing).has_value());
    EXPECT_FALSE(seen.contains(kBackupCompleted)) << "seen: " << qPrintable(seen.join(u", "));
    EXPECT_EQ(infoOf(endedPassReply()).value(QStringLiteral("failed")).toInt(), 1);

    ASSERT_TRUE(s_server->resetHooks());
    expectServerFollows({{failing, "not taken yet\n"}});
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
}

// An item the server cannot hold is left out, and the status says which and why.
TEST_P(BackupServiceIntegrity, AnItemLeftOutIsNamedWithItsReason)
{
    QString longPath;
    for (int level = 0; level < kLongPathDepth; ++level)
        longPath += QString(kLongNameLength, QLatin1Char('a' + level)) + u'/';
    longPath += QStringLiteral("deep.txt");
    const Tree tree{{QStringLiteral("fits.txt"), "fits\n"}, {longPath, "too deep for the server\n"}};
    writeTree(tree);
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    expectServerFollows({{QStringLiteral("fits.txt"), "fits\n"}});

    const QStringList seen = statusesUntilPassEnd([] { return true; });
    EXPECT_FALSE(seen.contains(kBackupCompleted)) << "seen: " << qPrintable(seen.join(u", "));
    const QVariantMap ended = endedPassReply();
    EXPECT_EQ(ended.value(QStringLiteral("status")).toString(), kBackupIncomplete);
    const QVariantMap setAside = infoOf(ended).value(QStringLiteral("set_aside")).toMap();
    EXPECT_EQ(setAside.value(m_folder.filePath(longPath)).toString(),
              QStringLiteral("the path is longer than the server allows"))
        << qPrintable(QStringList(setAside.keys()).join(u", "));

    // Once it is gone, nothing is left out.
    ASSERT_TRUE(QDir(m_folder.filePath(longPath.section(u'/', 0, 0))).removeRecursively());
    writeTree({{QStringLiteral("after.txt"), "carries a pass\n"}});
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
}

// A server whose certificate is not trusted is reported as unreachable for
// that reason, in both replies, while the service keeps trying it.
TEST_P(BackupServiceIntegrity, AnUntrustedServerIsReportedUnreachableForItsCertificate)
{
    // The service trusts no extra CA, so not the test server's.
    ASSERT_TRUE(servicebus::passToActivatedServices(kExtraCAFileVariable, QString()));
    writeTree({{QStringLiteral("a.txt"), "never reaches an untrusted server\n"}});
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    ASSERT_TRUE(pollUntil([this] { return status() == kServerUnreachable; }, kServerFollowLimit));

    QStringList menuBar;
    QStringList full;
    pollUntil(
        [&] {
            menuBar << status();
            full << statusReply().value(QStringLiteral("status")).toString();
            return menuBar.size() >= kUntrustedSamples;
        },
        kServerFollowLimit, kUntrustedSampleInterval);
    EXPECT_EQ(menuBar.count(kServerUnreachable), menuBar.size()) << qPrintable(menuBar.join(u", "));
    EXPECT_EQ(full.count(kServerUnreachable), full.size()) << qPrintable(full.join(u", "));
    const QVariantMap info = statusReply().value(QStringLiteral("info")).toMap().value(kServerUnreachable).toMap();
    EXPECT_EQ(info.value(QStringLiteral("reason")).toString(), QStringLiteral("certificate"));
    EXPECT_FALSE(serverContents(QStringLiteral("a.txt")).has_value());
}

INSTANTIATE_TEST_SUITE_P(Modes, BackupServiceIntegrity, ::testing::ValuesIn(kFollowModes),
                         [](const auto& info) { return std::string(info.param.name); });
