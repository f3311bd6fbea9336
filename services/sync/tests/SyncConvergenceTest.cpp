// Two computers of one account, each with its own home and its own sync
// service on its own private bus, against one devserver: whatever changes on
// one side reaches the other (added, modified, renamed, moved into a
// sub-folder, deleted), and a file edited on both at once ends with both
// versions on both computers.
#include "interfaces/SyncContract.h"
#include "services/sync/tests/LocalTree.h"
#include "services/sync/tests/SyncMachine.h"

#include "devserver/testsupport/SuiteServer.h"

#include <QDateTime>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>

namespace {

constexpr auto kFollowLimit = std::chrono::seconds(90);
constexpr int kChangeListDelaySeconds = 1;
const QString kLocalFolder = QStringLiteral("Shared");

class SyncConvergence : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        devserver::testing::DevServerProcess::Options options;
        options.nextRequestDelaySeconds = kChangeListDelaySeconds;
        s_server.start(options);
    }
    static void TearDownTestSuite() { s_server.stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_server.error().isEmpty()) << qPrintable(s_server.error());
        const auto reply = s_server->client().postForm("api/1/client_account_info",
            {{"username", s_server->userName().toStdString()}, {"password", s_server->password().toStdString()}});
        ASSERT_EQ(reply.status, 200) << reply.body;
        const QString token = reply.json().value("authentication_token").toString();
        m_token = token;
        for (const char* name : {"first", "second"}) {
            const QVariantMap settings{
                {"VaskAPIURL", s_server->baseUrl().toString()},
                {"QuarnVask Account Info",
                 QVariantMap{{"Quarn Token", token}, {"Quarn Username", s_server->userName()}, {"uuid", QString("computer-") + name}}},
                // Nobody is there to answer a question: both versions of a conflict are kept.
                {"QSyncVaskD", QVariantMap{{"conflictResolutionMode", "kQVKeepBoth"}}}};
            m_machines.push_back(std::make_unique<SyncMachine>(name, s_server->caFile(), settings));
            ASSERT_TRUE(m_machines.back()->error().isEmpty()) << qPrintable(m_machines.back()->error());
        }
        // The account outlives the test: each test syncs a remote folder of its own.
        m_remoteFolder = '/' + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (auto& machine : m_machines) {
            ASSERT_TRUE(platform::testing::waitUntil(
                [&] { return machine->menuBarStatus() == qsyncstatus::syncStatusCompleted; }, kFollowLimit));
            machine->send("addSyncPath", {m_remoteFolder, machine->folder(kLocalFolder)});
        }
    }

    SyncMachine& first() { return *m_machines[0]; }
    SyncMachine& second() { return *m_machines[1]; }
    QString local(SyncMachine& machine, const QString& relative) { return machine.folder(kLocalFolder + '/' + relative); }
    Tree tree(SyncMachine& machine) { return localTree(machine.folder(kLocalFolder)); }

    // Both computers hold exactly this tree.
    void expectBothHold(const Tree& expected, const char* step)
    {
        const bool converged = platform::testing::waitUntil(
            [&] { return tree(first()) == expected && tree(second()) == expected; }, kFollowLimit);
        EXPECT_TRUE(converged) << step;
        if (!converged)
            std::fprintf(stderr, "---- first computer:\n%s\n---- second computer:\n%s\n", qPrintable(first().serviceLog()),
                         qPrintable(second().serviceLog()));
        EXPECT_EQ(tree(first()), expected) << step << " (first computer)";
        EXPECT_EQ(tree(second()), expected) << step << " (second computer)";
    }

    std::optional<QByteArray> serverContents(const QString& name) const
    {
        auto client = s_server->client();
        client.addHeader("Authorization: Bearer " + m_token.toStdString());
        const auto reply = client.get("api/2/qss/download", devserver::testing::HttpParams{{"filepath", (m_remoteFolder + '/' + name).toStdString()}});
        return reply.status == 200 ? std::optional<QByteArray>(QByteArray::fromStdString(reply.body)) : std::nullopt;
    }

    static inline devserver::testing::SuiteServer s_server;
    std::vector<std::unique_ptr<SyncMachine>> m_machines;
    QString m_token;
    QString m_remoteFolder;
};

// Each step changes what the other computer's last step has just brought down
// to this one: the file events of a computer's own writes are left out, a
// user's change right after them is not.
TEST_F(SyncConvergence, ChangesOnEitherSideReachTheOther)
{
    writeLocal(local(first(), "a.txt"), "written on the first\n");
    expectBothHold({{"a.txt", "written on the first\n"}}, "added on the first");

    writeLocal(local(second(), "a.txt"), "changed on the second\n");
    expectBothHold({{"a.txt", "changed on the second\n"}}, "modified");

    ASSERT_TRUE(QFile::rename(local(first(), "a.txt"), local(first(), "b.txt")));
    expectBothHold({{"b.txt", "changed on the second\n"}}, "renamed");

    ASSERT_TRUE(QDir().mkpath(local(second(), "sub")));
    ASSERT_TRUE(QFile::rename(local(second(), "b.txt"), local(second(), "sub/b.txt")));
    expectBothHold({{"sub/b.txt", "changed on the second\n"}}, "moved into a sub-folder");

    ASSERT_TRUE(QFile::remove(local(first(), "sub/b.txt")));
    expectBothHold({}, "deleted");

    writeLocal(local(second(), "x.txt"), "written on the second\n");
    expectBothHold({{"x.txt", "written on the second\n"}}, "added on the second");
}

// Both computers edit the file before either has seen the other's edit (the
// second is switched off meanwhile, so the order is sure): both versions end
// on both computers. (Two uploads that reach the server within the same
// instant cannot be told apart: the server keeps the later one as a new
// version of the file.)
TEST_F(SyncConvergence, AFileEditedOnBothKeepsBothVersions)
{
    writeLocal(local(first(), "both.txt"), "the common start\n");
    expectBothHold({{"both.txt", "the common start\n"}}, "shared");

    ASSERT_TRUE(second().stopService());
    writeLocal(local(first(), "both.txt"), "edited on the first\n");
    ASSERT_TRUE(platform::testing::waitUntil([&] { return serverContents("both.txt") == QByteArray("edited on the first\n"); },
                                             kFollowLimit))
        << qPrintable(first().serviceLog());
    writeLocal(local(second(), "both.txt"), "edited on the second\n");
    QFile edited(local(second(), "both.txt"));
    ASSERT_TRUE(edited.open(QIODevice::ReadWrite));
    ASSERT_TRUE(edited.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    edited.close();
    ASSERT_FALSE(second().menuBarStatus().isEmpty()) << "the second computer does not start again";

    // Each version is kept (a version may be kept under more than one name).
    const std::set<QByteArray> bothVersions{"edited on the first\n", "edited on the second\n"};
    const auto holdsBothVersions = [&](SyncMachine& machine) {
        std::set<QByteArray> contents;
        for (const auto& [path, data] : tree(machine))
            contents.insert(data);
        return contents == bothVersions;
    };
    const bool converged = platform::testing::waitUntil(
        [&] { return holdsBothVersions(first()) && holdsBothVersions(second()) && tree(first()) == tree(second()); }, kFollowLimit);
    EXPECT_TRUE(converged);
    EXPECT_EQ(tree(first()), tree(second()));
    EXPECT_TRUE(holdsBothVersions(first()));
    if (!converged)
        std::fprintf(stderr, "---- first computer:\n%s\n---- second computer:\n%s\n", qPrintable(first().serviceLog()),
                     qPrintable(second().serviceLog()));
}

} // namespace
