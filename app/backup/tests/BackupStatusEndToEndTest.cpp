// The status panel over the real backup service, started by the test bus and
// backing a folder up to a real devserver: the files in flight show in the
// upload list, and the finished session shows in the backup history.
#include "app/backup/BackupHistoryModel.h"
#include "app/backup/QNeoBackupDClient.h"
#include "app/backup/QVBackupDNeoController.h"
#include "app/backup/QVBackupHistoryViewController.h"
#include "app/backup/QVBackupNeoStatus.h"
#include "app/backup/QVCloudBackupPane.h"
#include "app/backup/tests/BackupServiceSession.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTabWidget>
#include <QTest>

#include <set>

namespace {

constexpr int kFollowLimitMs = 60000;
constexpr int kChunkDelayMs = 2000;
constexpr int kDelayedChunks = 8;
// Small chunks: each file takes several slow requests.
constexpr int kChunkSize = 100000;
const QString kUploadChunkPath = QStringLiteral("api/2/qss/upload_chunk");

class BackupStatusEndToEnd : public BackupServiceSession {
protected:
    QString deviceName() const override { return QStringLiteral("status-e2e-computer"); }
    QVariantMap backupSettings(const QString& serverUrl) const override
    {
        QVariantMap settings = BackupServiceSession::backupSettings(serverUrl);
        settings.insert(QStringLiteral("chunkSize"), kChunkSize);
        return settings;
    }
    void beforeServiceCloses() override { m_service->removeBackupPath(m_folder.path()); }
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
