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

INSTANTIATE_TEST_SUITE_P(Modes, BackupServiceIntegrity, ::testing::ValuesIn(kFollowModes),
                         [](const auto& info) { return std::string(info.param.name); });
