/*
 * Drives the account API through its task list poll and its start-up levels against a scripted
 * service that records the requests it gets. A test queues tasks or answers first, then builds the
 * API, goes online and sets the level, because these decide what is sent. Requests, pending
 * delayed calls and stored settings are then compared with what the level allows. Log lines are
 * collected through a process-wide sink, so one capture at a time can be active.
 */
#include "app/account/QVAccountApiManagers.h"
#include "app/account/QVAccountSettings.h"
#include "app/account/QVDelayedCalls.h"
#include "app/account/QVRemoteTaskList.h"
#include "app/account/tests/AccountFixture.h"

#include "platform/log/Log.h"

#include <QMutex>

namespace {

const QString kTaskListPath = QStringLiteral("api/2/qss/task_list");
const QString kTaskResultPath = QStringLiteral("api/2/qss/task_result");

// Guards logLines and the list it points to, since a line may be logged on a thread other than the
// test's.
QMutex logMutex;
// Points into the living LogCapture and is null when there is none.
QStringList* logLines = nullptr;

// The sink takes a plain function, so the target list is found through logLines. A line that
// arrives while the pointer is null is dropped.
void collectLine(const QString& line)
{
    QMutexLocker lock(&logMutex);
    if (logLines)
        logLines->append(line);
}

// Keeps every log line written while it lives.
class LogCapture {
public:
    // The list is in place before the sink is set, so the first line that reaches collectLine
    // already has somewhere to go.
    LogCapture()
    {
        QMutexLocker lock(&logMutex);
        logLines = &m_lines;
        platform::log::setSink(&collectLine);
    }
    // Takes the sink away first and then clears the pointer under the lock. A call still inside
    // collectLine either finishes its append before the pointer is cleared or finds null, and
    // m_lines is destroyed only after this body.
    ~LogCapture()
    {
        platform::log::setSink(nullptr);
        QMutexLocker lock(&logMutex);
        logLines = nullptr;
    }
    // Returns a copy made under the lock, so the caller can loop over it while other threads go on
    // logging.
    QStringList lines() const
    {
        QMutexLocker lock(&logMutex);
        return m_lines;
    }

private:
    QStringList m_lines;
};

using TaskList = AccountFixture;
using LevelWalk = AccountFixture;

// An answer gives tasks only when its body has the status "success" and a list of tasks; otherwise
// the result is an empty list, not an error.
TEST(TaskListAnswer, OnlyNamedEntriesOfASuccessfulAnswerAreTasks)
{
    const QVariantMap named{{QStringLiteral("task_name"), QStringLiteral("get_backup_status")}};
    const auto answer = [&](const QVariant& status, const QVariant& tasks) {
        return QVariantMap{{QStringLiteral("body"), QVariantMap{{QStringLiteral("status"), status}, {QStringLiteral("tasks"), tasks}}}};
    };
    // Of the three entries one survives: 5 is not a map, and the last map has a number where the
    // name should be text.
    EXPECT_EQ(QVRemoteTaskList::tasksOfAnswer(answer(QStringLiteral("success"),
                                                      QVariantList{named, 5, QVariantMap{{QStringLiteral("task_name"), 3}}})),
              QVariantList{named});
    EXPECT_TRUE(QVRemoteTaskList::tasksOfAnswer(answer(QStringLiteral("error"), QVariantList{named})).isEmpty());
    // Here tasks is a single map instead of a list, and even a well-named one is not taken.
    EXPECT_TRUE(QVRemoteTaskList::tasksOfAnswer(answer(QStringLiteral("success"), named)).isEmpty());
    EXPECT_TRUE(QVRemoteTaskList::tasksOfAnswer(QVariantList{named}).isEmpty());
}

// Three tasks are queued and two results come back: the unknown one in the middle is neither
// reported nor allowed to stop the one after it.
TEST_F(TaskList, UnknownTaskIsPassedOverAndTheOthersRun)
{
    setBackupSettings({});
    service.queueTask(QStringLiteral("change_max_parallel_upload"), QStringLiteral("4"));
    service.queueTask(QStringLiteral("format_disk"));
    service.queueTask(QStringLiteral("change_max_version_num"), QStringLiteral("7"));
    makeApi();
    goOnline();
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelTaskList);
    api->retrieveTaskList();
    const QList<ScriptedAccountService::Seen> results = service.requests(kTaskResultPath);
    // An assertion, because the lines below index the list.
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].parameters.value(QStringLiteral("task_name")), QStringLiteral("change_max_parallel_upload"));
    EXPECT_EQ(results[1].parameters.value(QStringLiteral("task_name")), QStringLiteral("change_max_version_num"));
    // The argument was queued as the text "4" and is compared here as a number.
    EXPECT_EQ(backupSettings().value(QStringLiteral("maxParallelUpload")), qint64(4));
    EXPECT_EQ(backupSettings().value(QStringLiteral("maxVersionNum")), qint64(7));
    // value(0) gives an empty record when nothing was requested, so the checks below fail instead
    // of reading past the end.
    const auto request = service.requests(kTaskListPath).value(0);
    EXPECT_TRUE(request.contentType.startsWith("application/json"));
    EXPECT_EQ(request.parameters.value(QStringLiteral("uuid")), kDevice);
}

// The second call finds the poll already running: it neither fetches again nor adds a second
// waiting call, so a level that is entered again cannot multiply the polling.
TEST_F(TaskList, OnePollerWhateverTheReruns)
{
    makeApi();
    goOnline();
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelTaskList);
    api->retrieveTaskList();
    api->retrieveTaskList();
    EXPECT_EQ(service.count(kTaskListPath), 1);
    EXPECT_EQ(api->delayedCalls().pendingCount(), 1);
}

// goOnline() is left out on purpose. The call for the next round is still scheduled, so the poll
// can pick up once the network is there.
TEST_F(TaskList, OfflineSendsNothingAndThePollGoesOn)
{
    makeApi();
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelTaskList);
    api->retrieveTaskList();
    EXPECT_EQ(service.count(kTaskListPath), 0);
    EXPECT_EQ(api->delayedCalls().pendingCount(), 1);
}

TEST_F(TaskList, PollEndsBelowLevel9AndTheNextLevel9StartsIt)
{
    // A short interval lets several rounds pass within the wait below.
    makeApi([](QVAccountApi::Dependencies& d) { d.timings.taskListInterval = std::chrono::milliseconds(10); });
    goOnline();
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelTaskList);
    api->retrieveTaskList();
    // The first fetch comes from the call above; reaching three shows that the poll renews itself.
    ASSERT_TRUE(waitFor([&] { return service.count(kTaskListPath) >= 3; }));
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelInstall);
    // The poll has ended once no call waits and the last one, which found the level low, has returned.
    ASSERT_TRUE(waitFor([&] { return api->delayedCalls().pendingCount() == 0; }));
    api->delayedCalls().waitUntilIdle();
    // Read after the poll has gone quiet, so the one extra fetch below can only come from the new
    // call.
    const int fetched = service.count(kTaskListPath);
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelTaskList);
    api->retrieveTaskList();
    EXPECT_EQ(service.count(kTaskListPath), fetched + 1);
}

// A signed-in device walks from the account information to the end of the
// start-up, registers, reports its backup information and runs its tasks,
// and no secret shows in a log line or a URL.
TEST_F(LevelWalk, SignedInDeviceWalksLevels3To11)
{
    // With the stored token gone, a later request can carry "token-from-service" only if the
    // account information answer supplied it.
    data.updateAccountInfo([](QVariantMap& info) { info.remove(QStringLiteral("Quarn Token")); });
    setBackupSettings({});
    service.queueTask(QStringLiteral("change_chunk_size"), QStringLiteral("4096"));
    service.queueTask(QStringLiteral("get_backup_status"));
    services.status = QVariantMap{{QStringLiteral("status"), QStringLiteral("qbackupdStatusIdle")}};
    LogCapture log;
    std::vector<int> levels;
    QMutex levelsMutex;
    // The direct connection runs the lambda on whichever thread emits the signal, hence the mutex.
    // It is made before the level is set, so that level 3 is recorded too.
    QObject::connect(machine.get(), &QVNeoAppDelegate::levelChanged, machine.get(), [&](int level) {
        QMutexLocker lock(&levelsMutex);
        levels.push_back(level);
    }, Qt::DirectConnection);
    makeApi();
    // Set before going online: the walk starts from this level once the network and the cloud are
    // reported.
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelAccountInfo);
    goOnline(kCloudOn);
    ASSERT_TRUE(waitForLevel(QVNeoAppDelegate::kLevelDone));
    {
        QMutexLocker lock(&levelsMutex);
        // Level 6 is not part of this walk: 5 is followed directly by 7.
        EXPECT_EQ(levels, (std::vector<int>{3, 4, 5, 7, 8, 9, 10, 11}));
    }
    for (const char* path : {"api/1/client_account_info", "api/2/user_device_presence",
                             "api/2/qss/register_access_and_update", "api/2/backup_status", "api/2/qss/task_list"})
        EXPECT_EQ(service.count(QString::fromLatin1(path)), 1) << path;
    // Waited for separately, because this request may still be on its way when the last level is
    // reached.
    ASSERT_TRUE(waitFor([&] { return service.count(QStringLiteral("api/1/used_size_info")) == 1; }));
    const QList<ScriptedAccountService::Seen> results = service.requests(kTaskResultPath);
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[1].parameters.value(QStringLiteral("task_name")), QStringLiteral("get_backup_status"));
    // The task's value is multiplied by 1000 before it is stored: 4096 becomes 4096000.
    EXPECT_EQ(backupSettings().value(QStringLiteral("chunkSize")), qint64(4096000));
    // The account information's token is what later requests carry.
    EXPECT_EQ(results[0].parameters.value(QStringLiteral("auth_token")), QStringLiteral("token-from-service"));

    // The password is looked for in its percent-encoded form as well, since a line that quotes
    // encoded form data would not hold the plain text.
    const QStringList secrets = {kPassword, QStringLiteral("token-from-service"),
                                 api->managers().clientSecret(), QString::fromUtf8(QUrl::toPercentEncoding(kPassword))};
    for (const QString& line : log.lines()) {
        for (const QString& secret : secrets)
            EXPECT_FALSE(line.contains(secret)) << qPrintable(line);
    }
    for (const ScriptedAccountService::Seen& request : service.requests()) {
        // Parameters belong in the request body; a query would put them into the URL.
        EXPECT_FALSE(request.url.hasQuery()) << qPrintable(request.url.toString());
        EXPECT_TRUE(request.url.scheme() == u"https") << qPrintable(request.url.toString());
    }
    // Without this, a capture that collected nothing would pass the search for secrets above.
    EXPECT_FALSE(log.lines().isEmpty());
}

TEST_F(LevelWalk, NewDeviceStopsAtTheWelcome)
{
    // Replaces the presence answer, so the service says it does not know the device. The walk then
    // halts at the welcome level and no registration is sent.
    service.answer(QStringLiteral("api/2/user_device_presence"), 200,
                   {{QStringLiteral("body"), QVariantMap{{QStringLiteral("present"), false}}}});
    makeApi();
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelAccountInfo);
    goOnline(kCloudOn);
    ASSERT_TRUE(waitForLevel(QVNeoAppDelegate::kLevelWelcome));
    EXPECT_EQ(service.count(QStringLiteral("api/2/qss/register_access_and_update")), 0);
}

} // namespace

namespace {

using LevelSteps = AccountFixture;

// The steps may be called before a machine is attached; they then send nothing. After attaching, a
// repeated cloud check joins the running poll.
TEST_F(LevelSteps, StepsWaitForTheMachineAndTheCloudPollStartsOnce)
{
    // Built by hand instead of with makeApi(), so the API can be tried while it has no machine.
    QVAccountApi::Dependencies dependencies;
    dependencies.data = &data;
    dependencies.transport = service.transport();
    QVAccountApi steps(dependencies);
    AccountLevelSteps& asSteps = steps;
    asSteps.setupApiManagers();
    asSteps.retrieveTaskList();
    asSteps.checkCloudStatus();
    EXPECT_FALSE(steps.isAttached());
    EXPECT_EQ(service.requests().size(), 0);

    steps.attach(*machine);
    goOnline();
    asSteps.setupApiManagers();
    asSteps.checkCloudStatus();
    asSteps.checkCloudStatus();
    ASSERT_TRUE(waitFor([&] { return machine->cloudReachability() == kCloudOn; }));
    // Once the answer is in, exactly one call waits for the next round; two would mean that the
    // second check had started its own poll.
    ASSERT_TRUE(waitFor([&] { return steps.delayedCalls().pendingCount() == 1; }));
    EXPECT_EQ(service.count(QStringLiteral("api/2/qss/cloud_status")), 1);
    steps.stop();
}

} // namespace
