// The restore application on the real restore service (started by the test
// bus), restoring what the real backup service backed up to a real devserver:
// start-up with the snapshot, a file, a folder and a file deleted here into a
// chosen folder, a restore into the origin beside an existing file, a delete
// from the dialog, and the service killed in the middle of a restore.
#include "interfaces/QRestoreServiceName.h"
#include "interfaces/QRestoreXPCClient.h"
#include "app/browserkit/ApplicationAnalysis.h"
#include "app/browserkit/ApplicationModels.h"
#include "app/browserkit/ApplicationsView.h"
#include "app/browserkit/SnapshotTreeModel.h"
#include "restore/QNeoRestoreClient.h"
#include "restore/QRBackupSharedConfig.h"
#include "restore/QRFolderSizes.h"
#include "restore/QRNeoApplicationViewController.h"
#include "restore/QRNeoTreeViewController.h"
#include "restore/QRNeoAppDelegate.h"
#include "restore/QRNeoDeleteController.h"
#include "restore/QRNeoRestoreController.h"
#include "restore/tests/SelectItems.h"
#include "services/restore/tests/BackedUpFolder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusConnectionInterface>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

#include <csignal>

using namespace std::chrono_literals;
using namespace restoree2e;

namespace {

// Serves both as the input of the backup and as the expected contents when files are read back;
// the keys are paths relative to the backed-up folder. The tests share one backup, so each file
// that a test changes or deletes (lost.txt, kept.txt, delete-me.txt) is used by that test alone,
// apart from the view test, which runs first.
const BackedUpFolder::Tree kBackedUp{
    {"report.txt", "the report, as backed up\n"},
    {"photos/a.jpg", QByteArray(70000, 'a')},
    {"photos/b.jpg", "b\n"},
    {"photos/deep/c.txt", "two levels down\n"},
    {"lost.txt", "deleted here after the backup\n"},
    {"kept.txt", "the backed-up text\n"},
    {"delete-me.txt", "all of it goes\n"},
    {"big.bin", QByteArray(300000, 'b')},
};

// The backup and its server live for the whole suite, while the application, its client and the
// target folder are made anew for each test. What one test removes from the server therefore stays
// gone for the tests after it.
class RestoreAppEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_backup.setUp(); }
    static void TearDownTestSuite() { s_backup.tearDown(); }

    void SetUp() override
    {
        // An error from the suite's set-up is only stored there; checking it here makes each test
        // fail with its text instead of with a puzzling later symptom.
        ASSERT_TRUE(s_backup.error().isEmpty()) << qPrintable(s_backup.error());
        // The server outlives the single test, so a hang set by an earlier one has to be cleared.
        ASSERT_TRUE(s_backup.server->resetHooks());
        ASSERT_TRUE(m_into.isValid());
        // The first prompt is answered with yes and the second is only counted, so no dialog
        // blocks the test.
        QRNeoAppDelegate::Prompts prompts{[](QWidget*) { return true; }, [this](QWidget*) { ++m_notReadyAlerts; }};
        m_delegate = std::make_unique<QRNeoAppDelegate>(
            m_client, [this]() -> QRBackupSharedConfig& { return config(); }, prompts);
        // Has to be connected before start(), or an early signal would go unnoticed.
        QSignalSpy ready(m_delegate.get(), &QRNeoAppDelegate::ready);
        m_delegate->start();
        ASSERT_TRUE(ready.wait(int(std::chrono::milliseconds(BackedUpFolder::kFollowLimit).count())));
        // The wait only shows that the signal came; its argument tells whether the start
        // succeeded.
        ASSERT_TRUE(ready.first().first().toBool());
        ASSERT_NE(m_delegate->currentSnapshot(), nullptr);
    }

    void TearDown() override
    {
        // The application goes first, since it works on the client that is used below to close the
        // service.
        m_delegate.reset();
        // A call to a name that nobody owns would make the bus start the service merely to close
        // it.
        if (serviceRuns(kQRestoreServiceName))
            m_client.service().close();
        // Waits for the name to leave the bus, so that the next test does not meet a service that
        // is still shutting down.
        pollUntil([] { return !serviceRuns(kQRestoreServiceName); }, BackedUpFolder::kStopLimit);
    }

    QRBackupSharedConfig& config()
    {
        // Made on the first request rather than in SetUp, because the cache folder has to be asked
        // of the client; later calls return the same object.
        if (!m_config)
            m_config = std::make_unique<QRBackupSharedConfig>(m_client.cacheDir());
        return *m_config;
    }

    // Opens the backed-up folder and selects the items of these names; the names shown.
    QStringList select(const QStringList& names) { return selectItems(*m_delegate, s_backup.folder.path(), names); }

    // Restores the selection, into `into` when given, else where the sheet proposes.
    bool restore(const QString& into = QString())
    {
        // Opens the sheet. When none opens there is nothing to restore with, and the result is
        // false.
        m_delegate->restoreAction();
        QRNeoRestoreController* sheet = m_delegate->restoreController();
        if (!sheet)
            return false;
        if (!into.isEmpty()) {
            // Takes the place of the folder dialog: onChangePath() receives `into` as the folder
            // the user picked.
            sheet->setFolderChooser([&](QWidget*, const QString&) { return into; });
            sheet->onChangePath();
        }
        QSignalSpy sent(m_delegate.get(), &QRNeoAppDelegate::restoreRequested);
        sheet->accept();
        // The signal may already have come during accept(). QSignalSpy::wait() only notices
        // signals that arrive while it waits, so the spy is checked first.
        return !sent.isEmpty() || sent.wait(int(std::chrono::milliseconds(BackedUpFolder::kStopLimit).count()));
    }

    bool idle()
    {
        return pollUntil([&] { return !m_delegate->isBusy(); }, BackedUpFolder::kFollowLimit);
    }

    QString statusLine() const { return m_delegate->window().controls().textRestoreAdvancing->text(); }

    static inline BackedUpFolder s_backup{kBackedUp, {}, QString()};

    QNeoRestoreClient m_client{std::make_shared<QRestoreXPCClient>(), {10s, 60s}};
    std::unique_ptr<QRBackupSharedConfig> m_config;
    std::unique_ptr<QRNeoAppDelegate> m_delegate;
    QTemporaryDir m_into;
    int m_notReadyAlerts = 0;
};

} // namespace

// Before anything is deleted: each view shows every file the backup service uploaded.
TEST_F(RestoreAppEndToEnd, TheViewsShowWhatTheBackupServiceUploaded)
{
    const auto& c = m_delegate->window().controls();
    const QString folder = s_backup.folder.path();
    m_delegate->switchView(QRMainWindow::ListView);
    m_delegate->rootPathChanged(folder);
    EXPECT_EQ(c.folderTree->selectedPaths(), QStringList{folder});
    SnapshotTreeModel* list = c.listView->model();
    // A folder's rows are listed on demand, hence the fetch before counting. Sorting keeps the
    // comparison independent of the order in which the view shows them.
    const auto names = [list](const QModelIndex& parent) {
        if (list->canFetchMore(parent))
            list->fetchMore(parent);
        QStringList shown;
        for (int row = 0; row < list->rowCount(parent); ++row)
            shown << list->index(row, 0, parent).data().toString();
        shown.sort();
        return shown;
    };
    EXPECT_EQ(names({}), (QStringList{"big.bin", "delete-me.txt", "kept.txt", "lost.txt", "photos", "report.txt"}));
    const QModelIndex photos = list->indexForPath(folder + "/photos");
    EXPECT_EQ(names(photos), (QStringList{"a.jpg", "b.jpg", "deep"}));

    QRFolderSizes& sizes = m_delegate->window().folderSizes();
    QSignalSpy arrived(&sizes, &QRFolderSizes::arrived);
    // Folders near the top get no size, so this makes sure that the temporary folder lies deep
    // enough for the wait below to end.
    ASSERT_TRUE(QRFolderSizes::isSized(folder + "/photos"));
    // Reading the cell is what asks for the size; the value returned now is of no interest.
    photos.siblingAtColumn(SnapshotTreeModel::SizeColumn).data();
    ASSERT_TRUE(arrived.wait(int(std::chrono::milliseconds(BackedUpFolder::kStopLimit).count())));
    // Files at every depth count: 70000 + 2 + 16 = 70018 bytes.
    const qint64 photosSize = kBackedUp.at("photos/a.jpg").size() + kBackedUp.at("photos/b.jpg").size()
                              + kBackedUp.at("photos/deep/c.txt").size();
    EXPECT_EQ(sizes.sizeOfFolder(folder + "/photos"), std::optional<qint64>(photosSize));

    m_delegate->switchView(QRMainWindow::ApplicationsView);
    QSignalSpy grouped(c.applicationsView->analysis(), &ApplicationAnalysis::finished);
    ASSERT_TRUE(grouped.wait(int(std::chrono::milliseconds(BackedUpFolder::kStopLimit).count())));
    QStringList groupedFiles;
    // Collects the files of all groups, with the backed-up folder and its slash cut off to match
    // the keys of kBackedUp. A file missing from the groups or listed in two of them makes the
    // lists differ.
    for (const auto& group : c.applicationsView->applicationsView()->gridModel()->groups())
        for (const BrowserItem& file : group.files)
            groupedFiles << file.path.mid(folder.size() + 1);
    groupedFiles.sort();
    QStringList expected;
    for (const auto& [file, contents] : kBackedUp)
        expected << file;
    expected.sort();
    EXPECT_EQ(groupedFiles, expected);
}

TEST_F(RestoreAppEndToEnd, RestoresAFileAFolderAndAFileDeletedHereIntoAChosenFolder)
{
    // Goes from the local folder only; the backup was made before and still holds it.
    ASSERT_TRUE(QFile::remove(s_backup.local("lost.txt")));
    const QStringList shown = select({"report.txt", "photos", "lost.txt"});
    EXPECT_TRUE(shown.contains("lost.txt")) << "a file deleted here is still in the backup";
    const QString into = m_into.path();
    ASSERT_TRUE(restore(into));
    for (const QString& file : {QStringLiteral("report.txt"), QStringLiteral("photos/a.jpg"),
                                QStringLiteral("photos/b.jpg"), QStringLiteral("photos/deep/c.txt"),
                                QStringLiteral("lost.txt")}) {
        // The service writes from its own process, so the file is polled. Comparing the full
        // contents also rides out a file that is only partly written.
        EXPECT_TRUE(pollUntil([&] { return readFile(into + u'/' + file) == kBackedUp.at(file); },
                              BackedUpFolder::kFollowLimit))
            << qPrintable(file);
    }
    // Only the start is compared, because the line may go on with the place of the restored item.
    EXPECT_TRUE(pollUntil([&] { return statusLine().startsWith("Restore Completed."); }, BackedUpFolder::kStopLimit))
        << qPrintable(statusLine());
    EXPECT_TRUE(idle());
    EXPECT_FALSE(QFile::exists(s_backup.local("lost.txt"))) << "nothing went to the origin";
}

TEST_F(RestoreAppEndToEnd, ARestoreIntoTheOriginKeepsTheFileThatIsThere)
{
    const QByteArray changed("changed here after the backup\n");
    // The local text now differs from the backed-up one, so the checks below can tell the two
    // files apart.
    ASSERT_TRUE(writeFile(s_backup.local("kept.txt"), changed));
    select({"kept.txt"});
    // Without a target the sheet's own proposal stands, which here is the folder the file came
    // from.
    ASSERT_TRUE(restore());
    // The name is taken, so the restored file gets a number in front of its extension: kept.txt
    // becomes "kept 1.txt".
    const QString copy = s_backup.local("kept 1.txt");
    EXPECT_TRUE(pollUntil([&] { return readFile(copy) == kBackedUp.at("kept.txt"); }, BackedUpFolder::kFollowLimit));
    EXPECT_EQ(readFile(s_backup.local("kept.txt")), changed);
    EXPECT_TRUE(pollUntil([&] { return statusLine() == "Restore Completed. Restored as " + copy; },
                          BackedUpFolder::kStopLimit))
        << qPrintable(statusLine());
    EXPECT_TRUE(idle());
}

TEST_F(RestoreAppEndToEnd, AFileDeletedFromTheDialogLeavesTheServerAndTheViews)
{
    select({"delete-me.txt"});
    m_delegate->actionDelete();
    QRNeoDeleteController* dialog = m_delegate->deleteController();
    ASSERT_NE(dialog, nullptr);
    // So far the dialog is only open. The choice has to be made before the click, which sends the
    // delete.
    dialog->buttonAllVersions()->setChecked(true);
    dialog->buttonDelete()->click();
    EXPECT_TRUE(pollUntil([] { return !s_backup.serverContents("delete-me.txt"); }, BackedUpFolder::kFollowLimit));
    EXPECT_TRUE(pollUntil([&] { return statusLine() == "Delete Completed."; }, BackedUpFolder::kStopLimit))
        << qPrintable(statusLine());
    EXPECT_TRUE(idle());
    // With no names given, select() just opens the folder again and returns what it lists.
    EXPECT_FALSE(select({}).contains("delete-me.txt"));
    EXPECT_TRUE(s_backup.serverContents("report.txt")) << "nothing else went";
}

TEST_F(RestoreAppEndToEnd, TheServiceKilledDuringARestoreLeavesAUsableWindow)
{
    // The download hangs, so the restore is still running when the service dies.
    ASSERT_TRUE(s_backup.server->setHang(QStringLiteral("api/2/qss/download"), 1));
    select({"big.bin"});
    const QString into = m_into.path();
    ASSERT_TRUE(restore(into));
    // Without this wait the kill could hit before the restore has begun, and the test would no
    // longer cover a restore cut off midway.
    ASSERT_TRUE(pollUntil([&] { return m_delegate->hasOperationsInProgress(); }, BackedUpFolder::kFollowLimit));
    // The bus started the service, so it is no child of this process and its pid has to come from
    // the bus.
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kQRestoreServiceName).value();
    // kill() with pid 0 would signal the test's own process group.
    ASSERT_GT(pid, 0u);
    // SIGKILL cannot be caught, so the service reports no end of the operation; the application
    // has to notice the loss by itself.
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    EXPECT_TRUE(pollUntil([&] { return m_notReadyAlerts >= 1 && !m_delegate->isBusy(); }, BackedUpFolder::kStopLimit));
    EXPECT_TRUE(m_delegate->window().controls().buttonStopRestore->isHidden());
    // A restore that was cut off must not leave a partial file under the final name.
    EXPECT_FALSE(QFile::exists(into + "/big.bin"));

    // The bus starts the service again; once it is ready the next restore goes through.
    ASSERT_TRUE(s_backup.server->resetHooks());
    // The status is asked for again on each round; a call that brings no status counts as not
    // ready and the polling goes on.
    ASSERT_TRUE(pollUntil([&] { return QROperationPerformer::isServiceReady(m_client.getBackupStatus()); },
                          BackedUpFolder::kFollowLimit));
    select({"big.bin"});
    ASSERT_TRUE(restore(into));
    EXPECT_TRUE(pollUntil([&] { return readFile(into + "/big.bin") == kBackedUp.at("big.bin"); },
                          BackedUpFolder::kFollowLimit));
}
