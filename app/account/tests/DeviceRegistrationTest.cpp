/*
 * Checks the three exchanges that register a device: asking whether the service knows it,
 * registering its access, and reporting its backup settings. The first two decide the machine's
 * next level, so the tests set a level, make the call and read the level again. The third changes
 * no level here and is judged by its body, its requests and its timer. Most checks follow the call
 * directly, which works because the exchange is finished when the call returns; only retries have
 * to be awaited.
 */
#include "app/account/QVDelayedCalls.h"
#include "app/account/QVDeviceRegistration.h"
#include "app/account/tests/AccountFixture.h"

namespace {

using Registration = AccountFixture;
const QString kPresencePath = QStringLiteral("api/2/user_device_presence");
const QString kRegisterPath = QStringLiteral("api/2/qss/register_access_and_update");
const QString kBackupStatusPath = QStringLiteral("api/2/backup_status");

// An invalid QVariant leaves "present" out altogether, which gives an answer that succeeded but
// does not say whether the device is there.
QVariantMap presence(const QVariant& present)
{
    QVariantMap body{{QStringLiteral("status"), QStringLiteral("success")}};
    if (present.isValid())
        body.insert(QStringLiteral("present"), present);
    return {{QStringLiteral("body"), body}};
}

TEST_F(Registration, PresenceAnswerChoosesTheNextLevel)
{
    struct Case {
        QVariantMap answer;
        int level;
    };
    // Only an explicit true leads to registration. False, a missing member and a missing body all
    // lead to the welcome level.
    const QList<Case> cases = {{presence(true), QVNeoAppDelegate::kLevelRegistration},
                               {presence(false), QVNeoAppDelegate::kLevelWelcome},
                               {presence(QVariant()), QVNeoAppDelegate::kLevelWelcome},
                               {QVariantMap{{QStringLiteral("success"), true}}, QVNeoAppDelegate::kLevelWelcome}};
    makeApi();
    goOnline();
    for (const Case& c : cases) {
        service.answer(kPresencePath, 200, c.answer);
        // The round before has moved the machine on, so the level is set back before each call.
        machine->setStartOperationLevel(QVNeoAppDelegate::kLevelDevicePresence);
        api->checkDevicePresence();
        EXPECT_EQ(machine->startOperationLevel(), c.level);
    }
}

TEST_F(Registration, PresenceSendsTheCredentialsInAPostBody)
{
    // Without a stored token the request has to fall back on the password, which comes from the
    // fixture's keychain.
    data.updateAccountInfo([](QVariantMap& info) { info.remove(QStringLiteral("Quarn Token")); });
    makeApi();
    goOnline();
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelDevicePresence);
    api->checkDevicePresence();
    const auto request = service.requests(kPresencePath).value(0);
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    // The credentials belong in the body alone, so the address must carry no query.
    EXPECT_FALSE(request.url.hasQuery());
    // The password contains "&" and "=", which separate fields in a form body. It arrives whole
    // only if it was encoded; otherwise it would be cut after "pa55-word".
    EXPECT_EQ(request.parameters.value(QStringLiteral("password")), kPassword);
    EXPECT_EQ(request.parameters.value(QStringLiteral("uuid")), kDevice);
}

TEST_F(Registration, FailedPresenceExchangeStaysAtLevel5AndAsksAgain)
{
    std::atomic<int> asked{0};
    // The first request fails in transport, the second gets a 503 with a readable body, and the
    // third finds the device present.
    service.answer(kPresencePath, [&](const QVURLRequest&) {
        switch (++asked) {
        case 1: return QVScriptedReply::failure(-1001);
        case 2: return QVScriptedReply::json(503, QVariantMap{{QStringLiteral("status"), QStringLiteral("maintenance")}});
        default: return QVScriptedReply::json(200, presence(true));
        }
    });
    makeApi();
    goOnline();
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelDevicePresence);
    api->checkDevicePresence();
    // The first failure leaves the level as it was. The retries need the event loop, which runs in
    // the wait below.
    EXPECT_EQ(machine->startOperationLevel(), QVNeoAppDelegate::kLevelDevicePresence);
    ASSERT_TRUE(waitForLevel(QVNeoAppDelegate::kLevelRegistration));
    EXPECT_EQ(asked, 3);
}

TEST_F(Registration, AccessRegistrationMovesTo8OnlyOn200)
{
    // Just the backup address is configured, so the sync address must be missing from the
    // parameters, not sent empty.
    setBackupSettings({{QStringLiteral("qBackupDUrl"), QStringLiteral("https://backup.test")}});
    makeApi([](QVAccountApi::Dependencies&) {});
    goOnline();
    api->registerAccessAndUpdate();
    EXPECT_EQ(machine->startOperationLevel(), QVNeoAppDelegate::kLevelUsedSize);
    const QVariantMap parameters = service.requests(kRegisterPath).value(0).parameters;
    EXPECT_EQ(parameters.value(QStringLiteral("vask_api_url")), QStringLiteral("https://api.test:8443"));
    EXPECT_EQ(parameters.value(QStringLiteral("qbackupd_api_url")), QStringLiteral("https://backup.test"));
    EXPECT_FALSE(parameters.contains(QStringLiteral("qsync_api_url")));
    // Two dots mean a version of three parts, such as 1.2.3.
    EXPECT_EQ(parameters.value(QStringLiteral("osx_version")).toString().count(u'.'), 2);
    EXPECT_EQ(parameters.value(QStringLiteral("qv_build_version")).toString(),
              QString::number(machine->currentVersion().value_or(0)));

    // A refusal with 403 is treated like a server error: both end at the failed level. The level
    // is set back each time, so the second round cannot pass on the result of the first.
    for (const quint64 status : {500ull, 403ull}) {
        service.answer(kRegisterPath, status, {});
        machine->setStartOperationLevel(QVNeoAppDelegate::kLevelRegistration);
        api->registerAccessAndUpdate();
        EXPECT_EQ(machine->startOperationLevel(), QVNeoAppDelegate::kLevelRegistrationFailed) << status;
    }
}

TEST_F(Registration, AccessRegistrationWithoutComputerNameLeavesItOut)
{
    makeApi();
    // The registration object is built by hand so that the test can supply an empty computer name.
    // It borrows the managers and delayed calls of the api, which must therefore exist first.
    // Nothing is sent, so no network is needed.
    QVDeviceRegistration::Context context;
    context.machine = machine.get();
    context.managers = &api->managers();
    context.delayed = &api->delayedCalls();
    context.computerName = [] { return QString(); };
    EXPECT_FALSE(QVDeviceRegistration(context).accessRegistrationParameters().contains(QStringLiteral("computer_name")));
}

TEST_F(Registration, BackupInformationBodyFollowsTheBackupSettings)
{
    makeApi();
    // With no backup settings at all, the two limits are given as -1 and the three transfer values
    // are left out.
    QVariantMap body = api->registration().backupInfoBody();
    EXPECT_EQ(body.value(QStringLiteral("maxVersionNum")), qint64(-1));
    EXPECT_EQ(body.value(QStringLiteral("numOfDaysBeforDeleteDeletedLocallyfile")), qint64(-1));
    for (const char* key : {"chunk_size", "max_parallel_download", "max_parallel_upload"})
        EXPECT_FALSE(body.contains(QString::fromLatin1(key))) << key;

    setBackupSettings({{QStringLiteral("backuppedPaths"), QVariantMap{{QStringLiteral("/home/a"), QStringLiteral("/home/a")},
                                                                      {QStringLiteral("/home/b"), QStringLiteral("/home/b")}}},
                       {QStringLiteral("excludedPaths"), QStringList{QStringLiteral("/home/a/tmp")}},
                       {QStringLiteral("chunkSize"), 4096000}, {QStringLiteral("maxVersionNum"), 5}});
    // The same object gives a new body, so the settings are read on each call and not kept from
    // the first one.
    body = api->registration().backupInfoBody();
    const QVariantMap backup = body.value(QStringLiteral("backup")).toMap();
    // The included paths are stored as a map, which is sorted by key, so the list comes out in
    // that order.
    EXPECT_EQ(backup.value(QStringLiteral("inclusion_list")).toStringList(),
              (QStringList{QStringLiteral("/home/a"), QStringLiteral("/home/b")}));
    EXPECT_EQ(backup.value(QStringLiteral("exclusion_list")).toStringList(), QStringList{QStringLiteral("/home/a/tmp")});
    EXPECT_EQ(backup.value(QStringLiteral("number_of_files")), 0);
    EXPECT_EQ(backup.value(QStringLiteral("backup_status_id")), 1);
    EXPECT_EQ(body.value(QStringLiteral("service")), QStringLiteral("qbackupd"));
    EXPECT_EQ(body.value(QStringLiteral("chunk_size")), qint64(4096000));
    // Once backup settings exist, a transfer value missing from them is sent as 0 and no longer
    // left out.
    EXPECT_EQ(body.value(QStringLiteral("max_parallel_upload")), qint64(0));
    EXPECT_EQ(body.value(QStringLiteral("maxVersionNum")), qint64(5));
}

TEST_F(Registration, BackupInformationRepeatsOnOneTimerWhateverTheReruns)
{
    std::atomic<int> asked{0};
    // The first answer is good and the later ones fail, so the test covers the repeat after both
    // outcomes.
    service.answer(kBackupStatusPath, [&](const QVURLRequest&) {
        return QVScriptedReply::json(++asked == 1 ? 200 : 500, QVariantMap{});
    });
    makeApi();
    goOnline();
    api->scheduleBackupInfoRegistration();
    api->scheduleBackupInfoRegistration();
    api->_registerBackupInfo();
    // Each of the three calls sends its request at once; a waiting timer does not hold it back.
    EXPECT_EQ(asked, 3);
    // Each call replaces the pending repeat, so three calls leave one timer and not three. The
    // interval is an hour, so it cannot fire during the test.
    EXPECT_EQ(api->delayedCalls().pendingCount(), 1);
    const auto request = service.requests(kBackupStatusPath).value(0);
    EXPECT_TRUE(request.contentType.startsWith("application/json"));
    EXPECT_EQ(request.url.toString(), QStringLiteral("https://api.test:8443/api/2/backup_status"));
}

} // namespace
