// The Space pane over a scripted sync service: the transfer count as
// operations are submitted and end (also out of order and after a reset),
// the live table's rows, the folder list, the status heartbeat and when the
// pane polls at all.
#include "app/space/tests/FakeSyncService.h"

#include "app/space/FileManagerListenerWatch.h"
#include "app/space/QSyncClient.h"
#include "app/space/QVSpaceNeoController.h"
#include "app/space/QVSpaceNeoStatus.h"
#include "app/space/QVSpaceNeoTextField.h"
#include "app/space/SpaceOperationModel.h"
#include "app/space/SpaceTransferCounters.h"

#include "interfaces/FileManagerContract.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEnterEvent>
#include <QFile>
#include <QSignalSpy>
#include <QListView>
#include <QScrollBar>

namespace {

// Limits the client's calls. The test of a silent service has to sit through it, and it stays well
// below the 5000 ms the signal waits allow.
constexpr std::chrono::milliseconds kShortLimit{300};
constexpr quint32 kUp = SpaceTransferCounters::kUpload;
constexpr quint32 kDown = SpaceTransferCounters::kDownload;

// ---- The counters ----------------------------------------------------------------------

struct CountStep {
    // Submit alone uses the count; Stop uses neither the count nor the direction, so {S::Stop} can
    // leave both at their defaults.
    enum Kind { Submit, Start, Complete, Stop } kind;
    quint64 count = 0;
    quint32 direction = kUp;
};

TEST(SpaceTransferCounters, CountsWhatRemainsAndNeverUnderflows)
{
    using S = CountStep;
    // The text reads "remaining of total" over both directions together, and is empty once nothing
    // remains. In the out-of-order case 2 uploads and 1 download make 3, two completions leave "1
    // of 3". A finished batch is not carried over: after one download is done, submitting 2 gives
    // "2 of 2", not "2 of 3".
    const struct {
        const char* name;
        std::vector<CountStep> steps;
        QString text;
    } cases[] = {
        {"three submitted, one done", {{S::Submit, 3, kUp}, {S::Complete, 0, kUp}}, "2 of 3"},
        {"the last one done", {{S::Submit, 1, kUp}, {S::Complete, 0, kUp}}, ""},
        {"out of order across directions",
         {{S::Submit, 2, kUp}, {S::Submit, 1, kDown}, {S::Complete, 0, kDown}, {S::Complete, 0, kUp}},
         "1 of 3"},
        {"a completion nobody expected", {{S::Complete, 0, kUp}, {S::Complete, 0, kDown}}, ""},
        {"completions after a stop count nothing",
         {{S::Submit, 3, kUp}, {S::Stop}, {S::Complete, 0, kUp}, {S::Submit, 2, kUp}, {S::Complete, 0, kUp}},
         "1 of 2"},
        {"more completions than submissions", {{S::Submit, 1, kDown}, {S::Complete, 0, kDown}, {S::Complete, 0, kDown},
                                               {S::Submit, 2, kDown}}, "2 of 2"},
        {"another kind of direction counts as a download", {{S::Submit, 2, 0}, {S::Complete, 0, kDown}}, "1 of 2"},
        {"announced transfers count once as they start",
         {{S::Submit, 2, kUp}, {S::Start, 0, kUp}, {S::Start, 0, kUp}, {S::Complete, 0, kUp}}, "1 of 2"},
        {"transfers nobody announced count as they start",
         {{S::Start, 0, kUp}, {S::Start, 0, kDown}, {S::Complete, 0, kDown}}, "1 of 2"},
        {"a start beyond the announced batch",
         {{S::Submit, 1, kDown}, {S::Start, 0, kDown}, {S::Start, 0, kDown}, {S::Start, 0, kUp}}, "3 of 3"},
        {"what was announced before a stop is forgotten",
         {{S::Submit, 2, kUp}, {S::Stop}, {S::Start, 0, kUp}}, "1 of 1"},
    };
    for (const auto& c : cases) {
        SpaceTransferCounters counters;
        // A start first uses up what was announced for its direction and adds to the total when
        // nothing is left. Take the start beyond the batch: one download announced makes 1, the
        // first download start uses it, the second makes 2, and the upload start, never announced,
        // makes 3, so the text is "3 of 3".
        for (const CountStep& step : c.steps) {
            if (step.kind == S::Submit)
                counters.submitted(step.count, step.direction);
            else if (step.kind == S::Start)
                counters.started(step.direction);
            else if (step.kind == S::Complete)
                counters.completed(step.direction);
            else
                counters.reset();
        }
        EXPECT_EQ(counters.countingText(), c.text) << c.name;
        // An unsigned count taken below zero would wrap to a huge number; comparing it with the
        // total catches that even where the text happens to look right.
        EXPECT_LE(counters.remaining(), counters.total()) << c.name;
    }
}

// ---- The live table --------------------------------------------------------------------

// The rows are drawn from the first paint after they change, and they fit
// the view's width once the vertical scroll bar takes its share (no
// horizontal scroll bar, the activity ring in sight).
TEST(SpaceLiveTable, DrawsItsRowsAtOnceAcrossTheViewsWidth)
{
    QVSpaceNeoStatus status([](const QString&) { return std::optional<quint64>(10); });
    // The height is chosen too small for the eight rows added below, so the vertical scroll bar
    // has to appear.
    status.resize(400, 170);
    status.show();
    QImage firstPaint;
    // grab() renders the widget on the spot, so the image holds the state right after the change,
    // before later layout or paint events could repair it. The null check keeps the first image
    // when the signal comes again.
    QObject::connect(status.model(), &SpaceOperationModel::elementsChanged, [&] {
        if (firstPaint.isNull())
            firstPaint = status.grab().toImage();
    });
    for (int i = 0; i < 8; ++i)
        status.addOperationPath(QStringLiteral("/tmp/file%1.bin").arg(i), {}, SpaceOperationModel::kUpload);
    ASSERT_TRUE(platform::testing::waitUntil([&] { return !firstPaint.isNull(); }));

    QListView* view = status.tableView();
    // visualRect() is in the viewport's coordinates while the image shows the whole status widget,
    // so the row is moved by the viewport's offset before its pixels are read.
    const QRect row = view->visualRect(status.model()->index(0)).translated(view->viewport()->mapTo(&status, QPoint()));
    const QColor base = view->palette().color(QPalette::Base);
    // Counting pixels that differ from the base colour proves that something was drawn without
    // depending on fonts or style.
    int drawn = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            drawn += firstPaint.pixelColor(x, y) != base ? 1 : 0;
    EXPECT_GT(drawn, 0) << "the first row is drawn in the first paint";
    // right() is the last column inside the rectangle, so a row that fits a viewport 380 wide ends
    // at 379 at most. The wait allows for the scroll bar, whose arrival narrows the viewport after
    // the rows were first laid out.
    EXPECT_TRUE(platform::testing::waitUntil([&] {
        return view->verticalScrollBar()->isVisible()
               && view->visualRect(status.model()->index(0)).right() < view->viewport()->width();
    }));
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
}

TEST(SpaceOperationModel, OneRowPerPathReloadedOncePerPass)
{
    platform::testing::TemporaryHome home;
    const QString present = home.filePath("present.bin");
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 1536 bytes are 1.5 times 1024, which gives the "1.5 KB" expected below; the 3 * 1024 * 1024
    // of the remote file gives "3 MB" in the same way.
    file.write(QByteArray(1536, 'x'));
    file.close();
    std::atomic_int asked{0};
    // Stands in for the remote size lookup. An empty optional means the size is not known, and
    // such a row reads "File not found".
    SpaceOperationModel model([&](const QString& remote) -> std::optional<quint64> {
        ++asked;
        if (remote == "/known.zip")
            return 3 * 1024 * 1024;
        return std::nullopt;
    });
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Five additions with one path given twice make four rows. Removing a path that was never
    // added must change nothing.
    model.addOperationPath(present, "", kDown);
    model.addOperationPath(present, "", kUp);   // the same path: one row, the later direction
    model.addOperationPath(home.filePath("gone.txt"), "", kUp);
    model.addOperationPath("/known.zip", "", kDown);
    model.addOperationPath("/unknown.zip", "", kDown);
    model.removeOperationPath("/never-there");
    EXPECT_EQ(model.rowCount(), 0);   // nothing before the pass ends
    ASSERT_TRUE(platform::testing::waitUntil([&] { return model.rowCount() == 4; }));
    // The six calls above are gathered into one pass, so views are reset once and not per call.
    EXPECT_EQ(resets.size(), 1);

    // Rows are found by path, since their order is not part of what is tested. A missing path
    // gives an invalid index whose data is empty, so the comparison fails instead of reading a
    // wrong row.
    const auto row = [&](const QString& path) {
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.index(r).data(SpaceOperationModel::PathRole).toString() == path)
                return model.index(r);
        return QModelIndex();
    };
    EXPECT_EQ(row(present).data(SpaceOperationModel::DirectionRole).toUInt(), kUp);
    EXPECT_EQ(row(present).data(Qt::DisplayRole).toString(), "present.bin");
    EXPECT_EQ(row(present).data(SpaceOperationModel::SizeTextRole).toString(), "1.5 KB");
    EXPECT_EQ(row(home.filePath("gone.txt")).data(SpaceOperationModel::SizeTextRole).toString(), "File not found");
    // Remote sizes arrive after the rows are already listed, unlike those of local files, which
    // are checked above without a further wait.
    ASSERT_TRUE(platform::testing::waitUntil([&] {
        return row("/known.zip").data(SpaceOperationModel::SizeTextRole).toString() == "3 MB" &&
               row("/unknown.zip").data(SpaceOperationModel::SizeTextRole).toString() == "File not found";
    }));
    EXPECT_EQ(model.flags(row("/known.zip")) & Qt::ItemIsSelectable, Qt::NoItemFlags);

    model.removeOperationPath(present);
    model.removeAllOperations();
    ASSERT_TRUE(platform::testing::waitUntil([&] { return model.rowCount() == 0; }));
    // Both removals share one pass, which makes the second reset. It also shows that the remote
    // sizes coming in did not reset the model.
    EXPECT_EQ(resets.size(), 2);
}

// ---- The pane --------------------------------------------------------------------------

class SpacePane : public ::testing::Test {
protected:
    // Builds the pane on a real client over the fake service, with two sync folders. The client is
    // connected before the pane is made.
    SpacePane()
    {
        service->syncFolders = {{"/Work", home.filePath("Work")}, {"/Photos", home.filePath("Photos")}};
        QSyncClient::Options options;
        options.callTimeout = kShortLimit;
        options.serviceName.clear();
        client = std::make_unique<QSyncClient>(service, options);
        client->connect();
        QVSpaceNeoController::Dependencies dependencies;
        dependencies.client = client.get();
        // Read through a lambda at the time of use, so a test can change the level of a pane that
        // already exists.
        dependencies.startOperationLevel = [this] { return level.load(); };
        dependencies.postRefresh = [this](const QVariantMap& userInfo) { posted << userInfo; };
        dependencies.listeners = &listeners;
        // With notifications off, the pane hears of operations only through the handlers the tests
        // call, so the tests decide the order of events.
        dependencies.observeNotifications = false;
        pane = std::make_unique<QVSpaceNeoController>(dependencies);
    }

    // Wraps the values in the nested map the pane's start and completion handlers take. In these
    // tests type 1 is the transfer that counts; type 2 is used for an operation that must not.
    static QVariantMap operation(const QString& path, int type, int direction)
    {
        return {{"operation", QVariantMap{{"path", path}, {"type", type}, {"direction", direction}}}};
    }
    static QVariantMap submitted(quint64 count, quint32 direction)
    {
        return {{"submit_operation", QVariantMap{{"count", count}, {"direction", direction}, {"type", 1}}}};
    }
    bool onePass()
    {
        // wait() reports only signals that arrive while it runs. The helper thus relies on the
        // poll's answer coming through the event loop, not from inside refreshInterfaceLoop().
        QSignalSpy applied(pane.get(), &QVSpaceNeoController::statusApplied);
        pane->refreshInterfaceLoop();
        return applied.wait(5000);
    }
    // The pending count includes changes the model has not shown yet, so a test can check it right
    // after a handler; rowCount() follows when the model's pass ends.
    int rows() const { return pane->liveTable()->model()->pendingRowCount(); }

    platform::testing::TemporaryHome home;
    std::shared_ptr<FakeSyncService> service = std::make_shared<FakeSyncService>();
    std::unique_ptr<QSyncClient> client;
    // Six is the lowest level at which the pane polls, so tests that do not care about the level
    // get a polling pane.
    std::atomic_int level{6};
    QList<QVariantMap> posted;
    FileManagerListenerWatch listeners{QDBusConnection::sessionBus(), "com.veltranic.QuarnDrive-Vask.PaneTestListener"};
    // Declared last and so destroyed first, while the listeners, the level and the client it was
    // given still exist.
    std::unique_ptr<QVSpaceNeoController> pane;
};

TEST_F(SpacePane, FollowsTransfersFromSubmissionToTheLastCompletion)
{
    // The upload needs a real file on disk: the pane lists a row for a file but none for a folder,
    // and the start of the home folder below shows the difference.
    const QString file = home.filePath("a.txt");
    QFile made(file);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    EXPECT_EQ(pane->state(), QVSpaceNeoController::State::Fresh);
    pane->didSubmittedOperations(submitted(3, kUp));
    pane->didStartOperation(operation(file, 1, kUp));
    pane->didStartOperation(operation(home.path(), 1, kUp));   // a folder upload: no row
    // Both starts belong to the three announced uploads, so they leave the total alone. The folder
    // counts like the file although it gets no row.
    EXPECT_EQ(pane->countingText(), "3 of 3");
    EXPECT_EQ(pane->state(), QVSpaceNeoController::State::Active);
    EXPECT_EQ(rows(), 1);

    // Another kind of operation ending meanwhile leaves the count alone.
    pane->didCompletedOperation(operation("/Work/x", 2, 0));
    EXPECT_EQ(pane->countingText(), "3 of 3");
    pane->didCompletedOperation(operation(file, 1, kUp));
    EXPECT_EQ(pane->countingText(), "2 of 3");
    EXPECT_EQ(rows(), 0);
    // These two never reported a start, yet their completions count: 2 of 3 falls to 1 of 3 and
    // then to nothing, which ends the batch.
    pane->didCompletedOperation(operation("/b", 1, kUp));
    pane->didCompletedOperation(operation("/c", 1, kUp));
    EXPECT_EQ(pane->countingText(), "");
    EXPECT_EQ(pane->state(), QVSpaceNeoController::State::Completed);
    // A late completion does not wrap the count around.
    pane->didCompletedOperation(operation("/d", 1, kUp));
    EXPECT_EQ(pane->counters().remaining(), 0u);
    EXPECT_EQ(pane->countingText(), "");
}

// A file changed in a synced folder is sent without an announced batch: the
// pane shows it from its start all the same.
TEST_F(SpacePane, ShowsATransferThatWasNotAnnouncedFromItsStart)
{
    const QString file = home.filePath("changed.txt");
    QFile made(file);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    const QVariantMap inSync{{"status", "syncStatusCompleted"}};
    ASSERT_TRUE(onePass());   // the service says all is in sync throughout
    // No batch was submitted before, so the start itself has to raise the count to "1 of 1".
    pane->didStartOperation(operation(file, 1, kUp));
    EXPECT_EQ(pane->countingText(), "1 of 1");
    EXPECT_EQ(pane->state(), QVSpaceNeoController::State::Active);
    EXPECT_EQ(rows(), 1);
    // The service's last word is still "completed"; the second argument tells statusText() that
    // transfers are open, which turns the text into that of a transfer.
    EXPECT_EQ(pane->shownStatusText(), QVSpaceNeoController::statusText(inSync, true));
    pane->didCompletedOperation(operation(file, 1, kUp));
    EXPECT_EQ(pane->countingText(), "");
    EXPECT_EQ(pane->state(), QVSpaceNeoController::State::Completed);
    // No further poll happens in between: the pane goes back to the status it already had once the
    // count is empty.
    EXPECT_EQ(pane->shownStatusText(), QVSpaceNeoController::statusText(inSync));
}

TEST_F(SpacePane, ListsADownloadOnlyWhenTheServiceSaysItIsAFile)
{
    service->remoteInfo = {{"/Work/file.bin", QVariantMap{{"NSFileType", "NSFileTypeRegular"}, {"NSFileSize", 10}}},
                           {"/Work/quick.bin", QVariantMap{{"NSFileType", "NSFileTypeRegular"}}},
                           {"/Work/folder", QVariantMap{{"NSFileType", "NSFileTypeDirectory"}}}};
    // All four downloads are announced here, so the starts below add nothing and the one
    // completion gives "3 of 4". The folder and the unknown path stay in the count although
    // neither gets a row.
    pane->didSubmittedOperations(submitted(4, kDown));
    // Ends before the service's answer is in: its row never appears.
    pane->didStartOperation(operation("/Work/quick.bin", 1, kDown));
    pane->didCompletedOperation(operation("/Work/quick.bin", 1, kDown));
    pane->didStartOperation(operation("/Work/folder", 1, kDown));
    pane->didStartOperation(operation("/Work/unknown", 1, kDown));
    pane->didStartOperation(operation("/Work/file.bin", 1, kDown));
    // The answers come in the order asked: the last one listed means all are in.
    ASSERT_TRUE(platform::testing::waitUntil([&] { return pane->liveTable()->model()->rowCount() == 1; }));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(pane->liveTable()->model()->index(0).data(SpaceOperationModel::PathRole), "/Work/file.bin");
    EXPECT_EQ(pane->countingText(), "3 of 4");
}

TEST_F(SpacePane, AServiceThatStopsResetsThePane)
{
    pane->didSubmittedOperations(submitted(2, kDown));
    // An empty map must leave the total at 2 and neither raise it nor fail.
    pane->didSubmittedOperations({});   // no user information: nothing more to count
    EXPECT_EQ(pane->countingText(), "2 of 2");
    // The connection's end clears the total along with what remains, so the completion below,
    // which belongs to the lost batch, finds nothing to lower.
    pane->onSyncVaskDConnectionDies();
    EXPECT_EQ(pane->counters().total(), 0u);
    EXPECT_EQ(pane->state(), QVSpaceNeoController::State::Completed);
    pane->didCompletedOperation(operation("/x", 1, kDown));
    EXPECT_EQ(pane->countingText(), "");
}

TEST_F(SpacePane, PostsTheHeartbeatAfterEachPollFromLevelSixOn)
{
    // One below the level from which the pane polls: the loop must neither ask the service nor
    // post anything.
    level = 5;
    pane->refreshInterfaceLoop();
    QCoreApplication::processEvents();
    EXPECT_EQ(service->statusRequests.load(), 0);
    EXPECT_TRUE(posted.isEmpty());

    level = 6;
    const QVariantMap status{{"status", "syncStatusTransfer"}, {"info", QVariantMap{{"paths", QVariantList{}}}}};
    service->setStatus(status);
    ASSERT_TRUE(onePass());
    ASSERT_EQ(posted.size(), 1);
    // QVariantMap keeps its keys sorted, so the comparison does not depend on the order in which
    // they were put in.
    EXPECT_EQ(posted[0].keys(), QStringList({"allPathsInSync", "statusInfo"}));
    EXPECT_EQ(posted[0].value("allPathsInSync").toMap(), service->syncFolders);
    // The service's status goes out unchanged, nested values included.
    EXPECT_EQ(posted[0].value("statusInfo").toMap(), status);
    EXPECT_FALSE(pane->syncFoldersShown());   // only a completed pass shows the folders

    service->silent = true;
    QSignalSpy missing(pane.get(), &QVSpaceNeoController::statusMissing);
    // onePass() would not do here, as it waits for statusApplied; a call that runs out of time is
    // reported by statusMissing instead.
    pane->refreshInterfaceLoop();
    ASSERT_TRUE(missing.wait(5000));
    EXPECT_EQ(posted.size(), 1);   // no status, no heartbeat
    EXPECT_EQ(pane->shownStatusText(), QVSpaceNeoController::statusText(std::nullopt));
}

TEST_F(SpacePane, ShowsTheSyncFoldersOfACompletedPassAsTheyAre)
{
    service->setStatus({{"status", "syncStatusCompleted"}});
    ASSERT_TRUE(onePass());
    EXPECT_TRUE(pane->syncFoldersShown());
    QStringList shown = pane->shownSyncFolders();
    // The order of the folders is left open by this test, so both sides are compared sorted;
    // Photos comes before Work under the same home.
    shown.sort();
    EXPECT_EQ(shown, QStringList({home.filePath("Photos"), home.filePath("Work")}));

    // One folder replaced by another: the list follows, though the count is the same.
    client->onSyncPathRemoved({{"remotePath", "/Photos"}});
    client->onSyncPathAdded({{"remotePath", "/Music"}, {"localPath", home.filePath("Music")}});
    ASSERT_TRUE(onePass());
    EXPECT_TRUE(pane->shownSyncFolders().contains(home.filePath("Music")));
    EXPECT_FALSE(pane->shownSyncFolders().contains(home.filePath("Photos")));

    client->onSyncPathRemoved({{"remotePath", "/Music"}});
    client->onSyncPathRemoved({{"remotePath", "/Work"}});
    ASSERT_TRUE(onePass());
    EXPECT_FALSE(pane->syncFoldersShown());
    // value() gives an empty map for a missing key too, so the second check is needed to show that
    // the heartbeat still carries the key when no folder is left.
    EXPECT_TRUE(posted.last().value("allPathsInSync").toMap().isEmpty());
    EXPECT_TRUE(posted.last().contains("allPathsInSync"));
}

TEST_F(SpacePane, PollsOnlyWhileShownOrAFileManagerListens)
{
    EXPECT_FALSE(pane->isPolling());
    // Visibility alone is enough to start and stop the polling while nobody listens on the bus.
    pane->show();
    EXPECT_TRUE(pane->isPolling());
    pane->hide();
    EXPECT_FALSE(pane->isPolling());

    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = "com.veltranic.QuarnDrive-Vask.PaneTestListener.nautilus";
    // The spy is connected before the name is registered, so the change cannot slip by. The pane
    // is hidden from here on, which leaves the listener as the one reason to poll.
    QSignalSpy listening(&listeners, &FileManagerListenerWatch::listeningChanged);
    ASSERT_TRUE(bus.registerService(name));
    ASSERT_TRUE(listening.wait(5000));
    EXPECT_TRUE(pane->isPolling());
    ASSERT_TRUE(bus.unregisterService(name));
    ASSERT_TRUE(listening.wait(5000));
    EXPECT_FALSE(pane->isPolling());
    // A name that merely begins the same is no listener.
    const QString lookalike = "com.veltranic.QuarnDrive-Vask.PaneTestListenerX";
    ASSERT_TRUE(bus.registerService(lookalike));
    ASSERT_TRUE(bus.registerService(name));
    ASSERT_TRUE(listening.wait(5000));
    ASSERT_TRUE(bus.unregisterService(name));
    ASSERT_TRUE(listening.wait(5000));
    EXPECT_FALSE(listeners.isListening());
    EXPECT_FALSE(pane->isPolling());
    // The session bus connection is shared by the whole process, so the name would stay taken for
    // later tests.
    bus.unregisterService(lookalike);
}

TEST(SpacePaneStatus, TellsAnAbsentServiceFromAWorkingOne)
{
    const QString absent = QVSpaceNeoController::statusText(std::nullopt);
    const QString completed = QVSpaceNeoController::statusText(QVariantMap{{"status", "syncStatusCompleted"}});
    const QString incomplete = QVSpaceNeoController::statusText(QVariantMap{{"status", "syncStatusIncomplete"}});
    const QString transfer = QVSpaceNeoController::statusText(QVariantMap{{"status", "syncStatusTransfer"}});
    // A set drops duplicates, so a size of four means that no two of the texts are the same.
    EXPECT_EQ(QSet<QString>({absent, completed, incomplete, transfer}).size(), 4);
    // Files still moving: not "in sync", whatever the service's status says.
    EXPECT_EQ(QVSpaceNeoController::statusText(QVariantMap{{"status", "syncStatusCompleted"}}, true), transfer);
    // A missing status outranks open transfers: without a service nothing can be said to be
    // moving.
    EXPECT_EQ(QVSpaceNeoController::statusText(std::nullopt, true), absent);
}

// The hover labels take the strong text colour of the desktop's scheme when
// the mouse enters, unless selected, and keep it when it leaves.
TEST(SpacePaneHoverLabel, TakesTheStrongColourOfTheSchemeOnEntry)
{
    // The application's palette is shared by the whole process; it is kept here and put back after
    // the loop, so that later tests do not inherit a case's colours.
    const QPalette before = QApplication::palette();
    const struct {
        const char* name;
        QColor window;
        bool selected;
        QColor expected;
    } cases[] = {
        {"dark desktop", QColor(30, 30, 30), false, Qt::white},
        {"light desktop", QColor(240, 240, 240), false, Qt::black},
        {"selected label", QColor(30, 30, 30), true, QColor(1, 2, 3)},
    };
    for (const auto& c : cases) {
        // Starts again from the saved palette, so the cases differ in the window colour alone, by
        // which the label tells a dark scheme (30) from a light one (240).
        QPalette scheme = before;
        scheme.setColor(QPalette::Window, c.window);
        QApplication::setPalette(scheme);
        QVSpaceNeoTextField label(QStringLiteral("Uploading"));
        QPalette start = label.palette();
        // A marker colour that is neither black nor white, so a label that kept its own colour can
        // be told from one that took the scheme's.
        start.setColor(QPalette::WindowText, QColor(1, 2, 3));
        label.setPalette(start);
        label.setSelected(c.selected);
        // sendEvent() delivers the events at once and without a real pointer. The colour is read
        // after the leave event, so a label that took the strong colour but dropped it again on
        // leaving would fail as well.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&label, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&label, &leave);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), c.expected) << c.name;
    }
    QApplication::setPalette(before);
}

} // namespace
