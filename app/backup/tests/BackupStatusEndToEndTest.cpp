// The status panel over the real backup service, started by the test bus and
// backing a folder up to a real devserver: the files in flight show in the
// upload list, and the finished session shows in the backup history.
#include "app/backup/BackupHistoryModel.h"
#include "app/backup/QNeoBackupDClient.h"
#include "app/backup/QVBackupDNeoController.h"
#include "app/backup/QVBackupHistoryViewController.h"
#include "app/backup/QVBackupNeoStatus.h"
#include "app/backup/QVCloudBackupPane.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "devserver/testsupport/SuiteServer.h"
#include "platform/settings/SettingsDomain.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <set>

namespace {

constexpr int kFollowLimitMs = 60000;
constexpr int kChunkDelayMs = 2000;
constexpr int kDelayedChunks = 8;
// Small chunks: each file takes several slow requests.
constexpr int kChunkSize = 100000;
const QString kUploadChunkPath = QStringLiteral("api/2/qss/upload_chunk");

// Services started by the bus get the daemon's environment: the test CA goes there.
bool trustInActivatedServices(const QString& caFile)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("QV_EXTRA_CA_FILE"), caFile}});
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

class BackupStatusEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server.start(); }
    static void TearDownTestSuite()
    {
        trustInActivatedServices(QString());
        s_server.stop();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_server.error().isEmpty()) << qPrintable(s_server.error());
        ASSERT_FALSE(servicebus::serviceRuns()) << "another test holds the service";
        ASSERT_TRUE(m_folder.isValid());
        m_domainExisted = m_domain.exists();
        m_savedDomain = m_domain.dictionary();
        const auto reply = s_server->client().postForm("api/1/client_account_info",
            {{"username", s_server->userName().toStdString()}, {"password", s_server->password().toStdString()}});
        const QString token = reply.json().value(QStringLiteral("authentication_token")).toString();
        ASSERT_FALSE(token.isEmpty()) << reply.body;
        const QString url = s_server->baseUrl().toString();
        // One pass, then only file system events: the session ends and is recorded.
        const QVariantMap backup{{QStringLiteral("qBackupDUrl"), url}, {QStringLiteral("loopPathsInDevices"), false},
                                 {QStringLiteral("baseTime"), 900},
                                 {QStringLiteral("chunkSize"), kChunkSize}};
        const QVariantMap account{{QStringLiteral("Quarn Token"), token},
                                  {QStringLiteral("Quarn Username"), s_server->userName()},
                                  {QStringLiteral("uuid"), QStringLiteral("status-e2e-computer")}};
        ASSERT_TRUE(m_domain.update([&](QVariantMap& domain) {
            domain.insert(QStringLiteral("VaskAPIURL"), url);
            domain.insert(QStringLiteral("QuarnVask Account Info"), account);
            domain.insert(QStringLiteral("QBackupD"), backup);
        }));
        ASSERT_TRUE(trustInActivatedServices(s_server->caFile()));
    }

    void TearDown() override
    {
        if (servicebus::serviceRuns()) {
            m_service->removeBackupPath(m_folder.path());
            m_service->close();
            EXPECT_TRUE(QTest::qWaitFor([] { return !servicebus::serviceRuns(); }, 20000));
        }
        // The next test on this bus finds the settings as they were.
        if (m_domainExisted)
            m_domain.update([this](QVariantMap& domain) { domain = m_savedDomain; });
        else
            QFile::remove(m_domain.filePath());
    }

    static inline devserver::testing::SuiteServer s_server;
    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    bool m_domainExisted = false;
    QVariantMap m_savedDomain;
    QTemporaryDir m_folder;
    std::shared_ptr<QBackupXPCClient> m_service = std::make_shared<QBackupXPCClient>();
};

TEST_F(BackupStatusEndToEnd, UploadingFilesShowInTheListAndTheFinishedSessionInTheHistory)
{
    const QStringList names{QStringLiteral("report.pdf"), QStringLiteral("photo.jpg")};
    for (const QString& name : names) {
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300000, 'x'));
    }
    // Slow chunks keep the files in flight for a few refreshes.
    ASSERT_TRUE(s_server->setDelay(kUploadChunkPath, kChunkDelayMs, kDelayedChunks));

    QNeoBackupDClient client(m_service);
    QVBackupDNeoController::Context context;
    context.level = [] { return 11; };
    context.cloudReachability = [] { return 4; };
    context.spaceLimit = [] { return false; };
    auto* panel = new QVBackupDNeoController(&client, QVCloudBackupPane::withHistoryStore(context));
    QVCloudBackupPane pane(panel);
    std::set<QString> seenUploading;
    QObject::connect(panel, &QVBackupDNeoController::stateChanged, [&](const BackupStatusViewState& state) {
        for (auto it = state.uploads.begin(); it != state.uploads.end(); ++it)
            seenUploading.insert(it.key());
    });
    panel->setPauseRefreshInterfaceWithPauseRefreshInterface(true);

    EXPECT_TRUE(m_service->preliminiaryTaskIsDone());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return panel->viewState().view == BackupStatusView::FirstBackup; }, kFollowLimitMs));
    m_service->addBackupPath(m_folder.path(), m_folder.path());

    ASSERT_TRUE(QTest::qWaitFor([&] { return seenUploading.size() > 0 && panel->uploads()->rowCount() > 0; },
                                kFollowLimitMs));
    EXPECT_TRUE(seenUploading.count(m_folder.filePath(names.front())) || seenUploading.count(m_folder.filePath(names.back())));

    const auto historyHoldsTheFolder = [&] {
        const BackupHistoryModel* model = pane.history()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, BackupHistoryModel::PathCellID).data().toString() == m_folder.path())
                return true;
        return false;
    };
    // The user looks at the history while the pass ends.
    pane.tabs()->setCurrentWidget(pane.history());
    EXPECT_TRUE(QTest::qWaitFor(historyHoldsTheFolder, kFollowLimitMs));
    panel->setPauseRefreshInterfaceWithPauseRefreshInterface(false);
}

} // namespace
