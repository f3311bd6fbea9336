/*
 * Checks how answers of the account service become entries of the account info map, when the space
 * counts as full, and how the two requests behave on good, failed and refused answers. The first
 * three tests call static functions on plain maps and need no fixture. The others script the
 * service, make the account side, go online and then ask, because the request reads the settings,
 * the token and the network state set up before it. They wait on the level or on the pending
 * calls, since the answer may arrive after the request call has returned.
 */
#include "app/account/QVAccountInfoRequests.h"
#include "app/account/QVAccountSettings.h"
#include "app/account/QVDelayedCalls.h"
#include "app/account/tests/AccountFixture.h"

namespace {

using Info = QVAccountInfoRequests;
using AccountInfo = AccountFixture;

const QString kAccountInfoPath = QStringLiteral("api/1/client_account_info");
const QString kUsedSizePath = QStringLiteral("api/1/used_size_info");

TEST(AccountInfoKeys, AnswerMembersLandUnderTheirKeys)
{
    // The old token is there so that the test can tell replacing a value from adding one.
    QVariantMap info{{QStringLiteral("Quarn Token"), QStringLiteral("old")}};
    Info::applyClientAccountInfo(
        {{QStringLiteral("account_status"), QStringLiteral("active")}, {QStringLiteral("account_type"), QStringLiteral("pro")},
         {QStringLiteral("subscription_start_date"), 1700000000}, {QStringLiteral("current_plan"), QStringLiteral("2TB")},
         {QStringLiteral("authentication_token"), QStringLiteral("new")},
         {QStringLiteral("unlimited"), QVariantMap{{QStringLiteral("unlimited"), true},
                                                   {QStringLiteral("unlimited_typology"), QStringLiteral("family")},
                                                   {QStringLiteral("uuid_number"), 3}}},
         {QStringLiteral("afp_share_size"), 2}},
        info);
    // The nested "unlimited" map is flattened into three keys. The share size is counted in units
    // of 1073741824 bytes, so 2 becomes 2147483648, one more than a signed 32-bit integer can
    // hold.
    const QVariantMap expected{
        {QStringLiteral("Account Status"), QStringLiteral("active")}, {QStringLiteral("Account Type"), QStringLiteral("pro")},
        {QStringLiteral("Subscription Start Date"), qint64(1700000000)}, {QStringLiteral("Current Plan"), QStringLiteral("2TB")},
        {QStringLiteral("Quarn Token"), QStringLiteral("new")}, {QStringLiteral("Unlimited Plan"), true},
        {QStringLiteral("Unlimited Typology"), QStringLiteral("family")}, {QStringLiteral("Unlimited UUID Number"), 3},
        {QStringLiteral("Account Space"), qint64(2147483648LL)}};
    // Comparing whole maps also catches a key that should not have been written.
    EXPECT_EQ(info, expected);

    // A later answer without "unlimited" and without numbers.
    Info::applyClientAccountInfo({{QStringLiteral("account_status"), QStringLiteral("active")}}, info);
    // Text and plan members missing from the answer remove their keys, even the token that the
    // first answer stored. Missing numbers are handled differently: they are written as 0, as the
    // next checks show.
    for (const char* key : {"Unlimited Plan", "Unlimited Typology", "Unlimited UUID Number", "Quarn Token", "Account Type"})
        EXPECT_FALSE(info.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(info.value(QStringLiteral("Account Space")), qint64(0));
    EXPECT_EQ(info.value(QStringLiteral("Subscription Start Date")), qint64(0));
}

TEST(AccountInfoKeys, UsedSizeMembersLandUnderTheirKeys)
{
    QVariantMap info{{QStringLiteral("QuarnUp Used Space"), qint64(77)}};
    Info::applyUsedSizeInfo({{QStringLiteral("account_total_size"), 1000}, {QStringLiteral("qspace_used_size"), 10},
                             {QStringLiteral("qsync_used_size"), QStringLiteral("x")}, {QStringLiteral("total_used_size"), 30}},
                            info);
    // A figure that is not a number, here "x", is stored as 0. The TM figure has no member in the
    // answer and is written as 0 as well, while the QuarnUp figure is kept.
    const QVariantMap expected{{QStringLiteral("Account Space"), qint64(1000)}, {QStringLiteral("Space Used Space"), qint64(10)},
                               {QStringLiteral("Sync Used Space"), qint64(0)}, {QStringLiteral("TM Used Space"), qint64(0)},
                               {QStringLiteral("Total Used Space"), qint64(30)},
                               // Left as it was: the answer did not name it.
                               {QStringLiteral("QuarnUp Used Space"), qint64(77)}};
    EXPECT_EQ(info, expected);
}

TEST(SpaceLimit, FullOnlyPastAKnownQuotaWithoutUnlimitedPlan)
{
    struct Case {
        QVariantMap info;
        bool full;
    };
    const QString space = QStringLiteral("Account Space");
    const QString used = QStringLiteral("Total Used Space");
    // Full means strictly more used than the quota: 10 of 10 is not full, 12 of 10 is. A quota of
    // 0 counts as unknown, so 5 used of 0 is not full. An unlimited plan switches the limit off
    // only when its value is true; a stored false leaves 12 of 10 full.
    const QList<Case> cases = {
        {{}, false},
        {{{used, 5}}, false}, // unknown quota is not full
        {{{space, 0}, {used, 5}}, false},
        {{{space, QStringLiteral("10")}, {used, 5}}, false},
        {{{space, 10}, {used, 10}}, false},
        {{{space, 10}, {used, 12}}, true},
        {{{space, 10}, {used, 12}, {QStringLiteral("Unlimited Plan"), true}}, false},
        {{{space, 10}, {used, 12}, {QStringLiteral("Unlimited Plan"), false}}, true},
    };
    // The index in the message is the position in the table, counted from 0.
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Info::isSpaceLimitReached(cases[i].info), cases[i].full) << "case " << i;
}

TEST_F(AccountInfo, GoodAnswerFillsTheAccountSetsTheServiceDefaultsAndMovesToLevel4)
{
    // Both values are chosen to differ from what the service needs. UseSSL starts as false so that
    // the check for true below proves the good answer changed it.
    setBackupSettings({{QStringLiteral("qBackupDUrl"), QStringLiteral("http://backup.test")},
                       {QStringLiteral("UseSSL"), false}});
    // The password is put into the live account info so that the test can see it left out of the
    // copy written to the settings.
    data.updateAccountInfo([](QVariantMap& info) { info.insert(QStringLiteral("Quarn Password"), kPassword); });
    std::atomic<int> panelRefreshes{0};
    makeApi([&](QVAccountApi::Dependencies& d) { d.accountInfoUpdated = [&] { ++panelRefreshes; }; });
    // The level is set by hand, and goOnline() leaves the cloud at connecting, so the machine runs
    // no levels by itself and the request below is the test's own.
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelAccountInfo);
    goOnline();
    api->retrieveClientAccountInfo();
    ASSERT_TRUE(waitForLevel(QVNeoAppDelegate::kLevelInstall));

    EXPECT_EQ(data.accountInfo().value(QStringLiteral("Quarn Token")), QStringLiteral("token-from-service"));
    // The scripted service reports a size of 10, which is stored as 10 * 1073741824 = 10737418240
    // bytes.
    EXPECT_EQ(data.accountInfo().value(QStringLiteral("Account Space")), qint64(10) * 1073741824);
    const QVariantMap stored = settings();
    EXPECT_EQ(stored.value(QStringLiteral("UseSSL")), true);
    EXPECT_EQ(stored.value(QStringLiteral("Quarn ReAuth")), true);
    EXPECT_EQ(backupSettings().value(QStringLiteral("UseSSL")), true);
    EXPECT_EQ(backupSettings().value(QStringLiteral("chunkSize")), qint64(2048000));
    // The test configured no such group, and setting the defaults must not create it.
    EXPECT_FALSE(stored.contains(QStringLiteral("QSyncVaskD")));
    const QVariantMap saved = stored.value(QStringLiteral("QuarnVask Account Info")).toMap();
    EXPECT_EQ(saved.value(QStringLiteral("Account Type")), QStringLiteral("pro"));
    EXPECT_FALSE(saved.contains(QStringLiteral("Quarn Password")));
    // One good answer refreshes the panel once, although it changes the account info and several
    // settings.
    EXPECT_EQ(panelRefreshes, 1);
    const auto request = service.requests(kAccountInfoPath).value(0);
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_TRUE(request.contentType.startsWith("application/x-www-form-urlencoded")) << request.contentType.constData();
    // The request went out with the token stored at the start. The token checked above came back
    // in the answer to it.
    EXPECT_EQ(request.parameters.value(QStringLiteral("auth_token")), kToken);
}

TEST_F(AccountInfo, AnswerCarryingAnErrorStartsReauthenticationAndIsNotApplied)
{
    service.answer(kAccountInfoPath, 403, {{QStringLiteral("success"), false}, {QStringLiteral("error"), QStringLiteral("Unauthorized")}});
    makeApi();
    // Starting at this level makes the later check on closed connections meaningful, since a lower
    // level would not close them.
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelTaskList);
    goOnline();
    api->retrieveClientAccountInfo();
    // Both conditions are awaited together, so the checks below do not run between the change of
    // level and the change of state.
    ASSERT_TRUE(waitFor([&] {
        return machine->startOperationLevel() == QVNeoAppDelegate::kLevelReauthentication && machine->isReauthState();
    }));
    // At level 6 or above the service connections close first.
    EXPECT_EQ(actions.closedConnections, 1);
    // A refused answer must leave the stored token alone and must not set the key that a good
    // answer sets.
    EXPECT_EQ(data.accountInfo().value(QStringLiteral("Quarn Token")), kToken);
    EXPECT_FALSE(settings().contains(QStringLiteral("Quarn ReAuth")));
    // Nothing is asked again while the re-authentication runs.
    api->retrieveClientAccountInfo();
    // The second call neither sends a request nor leaves one for later, so the count at the
    // service stays at 1.
    EXPECT_EQ(api->delayedCalls().pendingCount(), 0);
    EXPECT_EQ(service.count(kAccountInfoPath), 1);
}

TEST_F(AccountInfo, FailedAnswersAreAskedAgainUntilOneIsGood)
{
    std::atomic<int> asked{0};
    // The counter goes up before the switch, so the first request is case 1. The failures are a
    // bad status, a good status with a body that is not JSON, and an exchange that fails in
    // transport. The fourth request gets a usable answer.
    service.answer(kAccountInfoPath, [&](const QVURLRequest&) {
        switch (++asked) {
        case 1: return QVScriptedReply::json(500, QVariantMap{});
        case 2: return QVScriptedReply::text(200, "<html>");
        case 3: return QVScriptedReply::failure(-1001);
        default: return QVScriptedReply::json(200, QVariantMap{{QStringLiteral("account_type"), QStringLiteral("pro")}});
        }
    });
    makeApi();
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelAccountInfo);
    goOnline();
    api->retrieveClientAccountInfo();
    ASSERT_TRUE(waitForLevel(QVNeoAppDelegate::kLevelInstall));
    // Exactly three failures and one success: a failure must not start two retries.
    EXPECT_EQ(asked, 4);
}

TEST_F(AccountInfo, UsedSizeFillsTheFiguresAndKeepsOnePollWhoeverAsks)
{
    // The saved account info holds a user name beforehand, to show that the new figures are merged
    // into it and do not replace it.
    accountsettings::domain().setValue(QStringLiteral("QuarnVask Account Info"), QVariantMap{{QStringLiteral("Quarn Username"), kUser}});
    std::atomic<int> panelRefreshes{0};
    makeApi([&](QVAccountApi::Dependencies& d) { d.accountInfoUpdated = [&] { ++panelRefreshes; }; });
    goOnline();
    api->retrieveUsedSizeInfo();
    // The second call comes straight after the first and must join it: one request, one refresh
    // and one pending poll for both.
    api->retrieveUsedSizeInfo();
    // The next poll is an hour away in the fixture, so the pending count stays at 1 once the
    // answer has been handled.
    ASSERT_TRUE(waitFor([&] { return panelRefreshes == 1 && api->delayedCalls().pendingCount() == 1; }));
    EXPECT_EQ(service.count(kUsedSizePath), 1);
    EXPECT_EQ(api->accountInfo().accountSize(), quint64(10737418240LL));
    EXPECT_EQ(api->accountInfo().usedSize(), 1024u);
    EXPECT_EQ(data.accountInfo().value(QStringLiteral("Total Used Space")), qint64(1024));
    const QVariantMap saved = settings().value(QStringLiteral("QuarnVask Account Info")).toMap();
    EXPECT_EQ(saved.value(QStringLiteral("Account Space")), qint64(10737418240LL));
    EXPECT_EQ(saved.value(QStringLiteral("Quarn Username")), kUser);
}

TEST_F(AccountInfo, RefusedUsedSizeChangesNothingButThePollGoesOn)
{
    // The refused answer carries a figure of 99, so it would show up in the checks below if the
    // status were ignored.
    service.answer(kUsedSizePath, 500, {{QStringLiteral("body"), QVariantMap{{QStringLiteral("total_used_size"), 99}}}});
    makeApi();
    goOnline();
    api->retrieveUsedSizeInfo();
    // The pending call is the sign that the refusal has been handled and that the poll continues.
    ASSERT_TRUE(waitFor([&] { return api->delayedCalls().pendingCount() == 1; }));
    EXPECT_FALSE(data.accountInfo().contains(QStringLiteral("Total Used Space")));
    EXPECT_EQ(api->accountInfo().usedSize(), 0u);
}

} // namespace
