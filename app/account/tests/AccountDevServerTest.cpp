// The account side against the stand-in service over HTTPS.
#include "app/account/QVAccountApiManagers.h"
#include "app/account/QVAccountInfoRequests.h"
#include "app/account/QVAccountSettings.h"
#include "app/account/QVCloudStatusPoll.h"
#include "app/account/QVRemoteTaskExecutor.h"
#include "app/account/tests/AccountFixture.h"

#include "app/account/tests/DevServerSuite.h"
#include "platform/log/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace {

// Guards loggedLines, which the log sink fills and the test reads; lines may be logged from other
// threads.
QMutex logMutex;
QStringList loggedLines;

// Log sink that keeps each line, so a test can search them for credentials afterwards.
void collectLine(const QString& line)
{
    QMutexLocker lock(&logMutex);
    loggedLines << line;
}

// A device of the stand-in's account, signed in with its password (no token
// yet), the hosts all pointing at the stand-in.
class AccountDevServer : public DevServerSuiteFixture<AccountFixture> {
protected:
    // The settings have to be in place before the API is built, so makeDevServerApi comes last.
    // The account data has a user name and a device id but no token, which makes the first request
    // sign in with the password.
    void SetUp() override
    {
        AccountFixture::SetUp();
        ASSERT_TRUE(server->resetHooks());
        // A new id for each test: the server outlives a single test, and records left by an
        // earlier device must not count for this one.
        device = QStringLiteral("DEVICE-%1").arg(++deviceCount);
        data.setAccountInfo({{QStringLiteral("Quarn Username"), server->userName()}, {QStringLiteral("uuid"), device}});
        const QString base = server->baseUrl().toString();
        data.setInfoApiUrl(server->baseUrl());
        auto domain = accountsettings::domain();
        domain.setValue(accountsettings::kApiUrlKey, base);
        domain.setValue(accountsettings::kStatusUrlKey, base);
        domain.setValue(accountsettings::kDevicePresenceUrlKey, base);
        setBackupSettings({});
        makeDevServerApi(server->password());
    }

    // The account side over libcurl, with `password` in the keychain.
    void makeDevServerApi(const QString& password)
    {
        makeApi([password](QVAccountApi::Dependencies& d) {
            d.transport = nullptr;
            // Replaces the keychain lookup with one that hands out the given password for
            // whichever user is asked for and reports no error.
            d.readPassword = [password](const QString&, QString* out) {
                *out = password;
                return platform::Error();
            };
        });
    }

    // Keeps only the records whose uuid is this test's device, in the server's order.
    QJsonArray recordsOfThisDevice(const QString& kind) const
    {
        QJsonArray mine;
        for (const QJsonValue& record : server->records(kind)) {
            if (record.toObject().value("uuid").toString() == device)
                mine.append(record);
        }
        return mine;
    }

    // The "result" of each task result this device sent, by task name, in order.
    QList<QPair<QString, bool>> taskResults() const
    {
        QList<QPair<QString, bool>> results;
        for (const QJsonValue& record : recordsOfThisDevice(QStringLiteral("task_result"))) {
            const QJsonObject body = record.toObject().value("body").toObject();
            const QJsonValue result = body.value("result");
            // The result may arrive as a JSON boolean or as text. True and "true" count as
            // success; "false", other text or a missing value count as failure.
            results << qMakePair(body.value("task_name").toString(),
                                 result.isBool() ? result.toBool() : result.toString() == u"true");
        }
        return results;
    }

    // Shared by the tests of the suite and raised before use, so the first device is DEVICE-1.
    static inline int deviceCount = 0;
    QString device;
};

// Walks a new device from the account information to the last level, and checks on the way what
// the server has recorded and that no credential shows up in the log or in the recorded requests.
TEST_F(AccountDevServer, NewDeviceRegistersAndWalksToTheEnd)
{
    // Queued before the walk starts, so that both tasks are waiting when the device reaches the
    // task list.
    ASSERT_TRUE(server->queueTask(server->userName(), device, QStringLiteral("change_max_parallel_upload"), QStringLiteral("6")));
    ASSERT_TRUE(server->queueTask(server->userName(), device, QStringLiteral("get_backup_status")));
    services.status = QVariantMap{{QStringLiteral("status"), QStringLiteral("qbackupdStatusIdle")}};
    platform::log::setSink(&collectLine);
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelAccountInfo);
    goOnline(kCloudOn);
    // Unknown to the account: the welcome flow.
    ASSERT_TRUE(waitForLevel(QVNeoAppDelegate::kLevelWelcome));
    EXPECT_FALSE(data.accountInfo().value(QStringLiteral("Quarn Token")).toString().isEmpty());
    // Takes the place of the user's answer in the welcome view, where the walk would otherwise
    // stay; the network check then sets it going again.
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelRegistration);
    machine->checkNetworkStatus();
    ASSERT_TRUE(waitForLevel(QVNeoAppDelegate::kLevelDone));
    // The size can arrive after the last level has been reached, so it needs a wait of its own.
    ASSERT_TRUE(waitFor([&] { return api->accountInfo().accountSize() > 0; }));
    // The sink is removed before the checks, so the lines searched below are those of the walk.
    platform::log::setSink(nullptr);

    EXPECT_EQ(recordsOfThisDevice(QStringLiteral("registration")).size(), 1);
    EXPECT_EQ(recordsOfThisDevice(QStringLiteral("backup_status")).size(), 1);
    EXPECT_EQ(taskResults(), (QList<QPair<QString, bool>>{{QStringLiteral("change_max_parallel_upload"), true},
                                                          {QStringLiteral("get_backup_status"), true}}));
    // The argument was queued as the text "6" and must be stored as a number.
    EXPECT_EQ(backupSettings().value(QStringLiteral("maxParallelUpload")), qint64(6));

    // Known now: presence moves on to the registration.
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelDevicePresence);
    api->checkDevicePresence();
    // A lower bound and not an exact level, because the machine may already have moved past the
    // registration when the call returns.
    EXPECT_GE(machine->startOperationLevel(), QVNeoAppDelegate::kLevelRegistration);

    const QString token = data.accountInfo().value(QStringLiteral("Quarn Token")).toString();
    // Held while the lines are searched, as the sink takes the same lock to add to them.
    QMutexLocker lock(&logMutex);
    for (const QString& line : loggedLines) {
        EXPECT_FALSE(line.contains(server->password())) << qPrintable(line);
        EXPECT_FALSE(line.contains(token)) << qPrintable(line);
    }
    // No credential travelled in a URL.
    for (const QJsonValue& request : server->admin(QStringLiteral("requests"), {}, false).json().value("requests").toArray()) {
        // The whole recorded request is searched as compact JSON, so a credential's field name is
        // found wherever in the record it appears.
        const QString seen = QString::fromUtf8(QJsonDocument(request.toObject()).toJson(QJsonDocument::Compact));
        EXPECT_FALSE(seen.contains(u"password")) << qPrintable(seen);
        EXPECT_FALSE(seen.contains(u"auth_token")) << qPrintable(seen);
    }
}

// Starts from a working cloud and then lets the server answer with one status code after the
// other: 503 and 490 mean maintenance, 403 disabled and 500 off.
TEST_F(AccountDevServer, CloudStatusFollowsTheStatusCode)
{
    goOnline();
    QVCloudStatusPoll& poll = api->cloudStatus();
    poll.checkCloudStatus();
    EXPECT_EQ(machine->cloudReachability(), kCloudOn);
    for (const auto& [code, status] : {std::pair{503, kCloudMaintenance}, std::pair{490, kCloudMaintenance},
                                       std::pair{403, kCloudDisabled}, std::pair{500, kCloudOff}}) {
        // Set again before each poll, because a fault is used up by the request it answers, as the
        // registration test below shows.
        ASSERT_TRUE(server->setFault(QStringLiteral("api/2/qss/cloud_status"), code));
        poll.checkCloudStatus();
        EXPECT_EQ(machine->cloudReachability(), status) << code;
    }
}

TEST_F(AccountDevServer, AccountInformationAndUsedSizeFromTheService)
{
    // 1200 used of a quota of 1000 puts the account over its limit, which isSpaceLimitReached has
    // to report further down.
    ASSERT_TRUE(server->setAccountState(server->userName(), {{"quota", 1000}, {"used", 1200}}));
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelAccountInfo);
    goOnline();
    api->retrieveClientAccountInfo();
    ASSERT_TRUE(waitForLevel(QVNeoAppDelegate::kLevelInstall));
    const QVariantMap info = data.accountInfo();
    EXPECT_FALSE(info.value(QStringLiteral("Quarn Token")).toString().isEmpty());
    EXPECT_TRUE(info.contains(QStringLiteral("Account Status")));
    EXPECT_TRUE(info.contains(QStringLiteral("Account Type")));
    api->retrieveUsedSizeInfo();
    // Waits for the used size to arrive; the account size is then compared directly, since both
    // belong to the same information.
    ASSERT_TRUE(waitFor([&] { return api->accountInfo().usedSize() == 1200; }));
    EXPECT_EQ(api->accountInfo().accountSize(), 1000u);
    EXPECT_TRUE(QVAccountInfoRequests::isSpaceLimitReached(data.accountInfo()));
    // Sets other values again at the end, because the account is shared by the tests and would
    // otherwise stay over its quota for the next one.
    ASSERT_TRUE(server->setAccountState(server->userName(), {{"quota", 10737418240LL}, {"used", -1}}));
}

// Builds the API again with a password the server does not accept. The refusal has to show twice
// in the machine, as the level and as the reauthentication state, and the wait covers both.
TEST_F(AccountDevServer, WrongPasswordStartsTheReauthentication)
{
    makeDevServerApi(QStringLiteral("wrong"));
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelAccountInfo);
    goOnline();
    api->retrieveClientAccountInfo();
    ASSERT_TRUE(waitFor([&] {
        return machine->startOperationLevel() == QVNeoAppDelegate::kLevelReauthentication && machine->isReauthState();
    }));
}

// The first registration is refused with a 500 and leads to the failure level. The second finds
// the fault used up, succeeds and moves on to the used size.
TEST_F(AccountDevServer, RegistrationRefusedGoesTo101)
{
    goOnline();
    ASSERT_TRUE(server->setFault(QStringLiteral("api/2/qss/register_access_and_update"), 500));
    api->registerAccessAndUpdate();
    EXPECT_EQ(machine->startOperationLevel(), QVNeoAppDelegate::kLevelRegistrationFailed);
    api->registerAccessAndUpdate();
    EXPECT_EQ(machine->startOperationLevel(), QVNeoAppDelegate::kLevelUsedSize);
    // One record for two attempts: the refused one left none.
    EXPECT_EQ(recordsOfThisDevice(QStringLiteral("registration")).size(), 1);
}

// Queues good and bad tasks for one device and compares the reported results, in order, with the
// table. Each row holds the task's name, its argument and the result expected; a bad argument has
// to be reported as false without stopping the tasks after it.
TEST_F(AccountDevServer, EveryTaskReportsAsTheStandInRecordsItAndRunsOnce)
{
    accountsettings::domain().setValue(QStringLiteral("QSyncVaskD"), QVariantMap{});
    services.status = QVariantMap{{QStringLiteral("status"), QStringLiteral("qbackupdStatusIdle")}};
    services.fixList = QVariantList{};
    const QString home = this->home.path();
    // Some rows show that a list is taken or refused as a whole: "~/Documents,~/.ssh" fails
    // although its first path is fine alone. The later list with a space after the comma is
    // accepted.
    const QList<std::tuple<QString, QString, bool>> tasks = {
        {QStringLiteral("change_vaskApiUrl"), server->baseUrl().toString(), true},
        {QStringLiteral("change_vaskApiUrl"), QStringLiteral("http://evil.example"), false},
        {QStringLiteral("change_qbackupdApiUrl"), QStringLiteral("https://backup.example"), true},
        {QStringLiteral("change_qsyncApiUrl"), QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("change_max_version_num"), QStringLiteral("-3"), false},
        {QStringLiteral("change_local_file_delete"), QStringLiteral("30"), true},
        {QStringLiteral("change_chunk_size"), QStringLiteral("0"), false},
        {QStringLiteral("change_chunk_size"), QStringLiteral("4096"), true},
        {QStringLiteral("change_max_parallel_upload"), QStringLiteral("0"), false},
        {QStringLiteral("change_max_parallel_download"), QStringLiteral("3"), true},
        {QStringLiteral("change_inclusion_list"), QStringLiteral("~/Documents,~/.ssh"), false},
        {QStringLiteral("change_inclusion_list"), QStringLiteral("/a/../b"), false},
        {QStringLiteral("change_inclusion_list"), QStringLiteral("~/Documents, ~/Pictures"), true},
        {QStringLiteral("change_exclusion_list"), QStringLiteral(""), true},
        {QStringLiteral("get_backup_status"), QString(), true},
        {QStringLiteral("update_account_info"), QString(), true},
        {QStringLiteral("rebuild_qbackupd_cache"), QString(), true},
        {QStringLiteral("fix_version_zero"), QString(), true},
        {QStringLiteral("no_such_task"), QString(), true},
    };
    QList<QPair<QString, bool>> expected;
    for (const auto& [name, arguments, result] : tasks) {
        ASSERT_TRUE(server->queueTask(server->userName(), device, name, arguments));
        // These two send no task_result, so the third value in their rows is not used: 19 tasks
        // are queued and 17 results expected.
        if (name != u"fix_version_zero" && name != u"no_such_task")
            expected << qMakePair(name, result);
    }
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelDone);
    goOnline();
    // One call has to work through the entire queue, as the results are compared right after it
    // without a wait.
    api->retrieveTaskList();
    EXPECT_EQ(taskResults(), expected);
    EXPECT_EQ(recordsOfThisDevice(QStringLiteral("server_job")).size(), 1);
    // "~" has been replaced by the home folder and the space after the comma dropped. QMap returns
    // its keys sorted, so Documents comes before Pictures.
    EXPECT_EQ(backupSettings().value(QStringLiteral("backuppedPaths")).toMap().keys(),
              (QStringList{home + QStringLiteral("/Documents"), home + QStringLiteral("/Pictures")}));

    // Handed out once, run once: a fresh poller finds nothing to do.
    makeDevServerApi(server->password());
    // The new API has no memory of the tasks already run, so only the server can keep them from
    // running twice; the number of results must stay the same.
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelTaskList);
    api->retrieveTaskList();
    EXPECT_EQ(recordsOfThisDevice(QStringLiteral("task_result")).size(), expected.size());
}

} // namespace
