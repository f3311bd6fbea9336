/*
 * Checks how a status code becomes a cloud status, and how checkCloudStatus() passes that status
 * to the machine and leaves a later check pending. The tests read the machine straight after each
 * call without waiting, so they rely on the exchange being finished when the call returns. The
 * last two tests cover a failed exchange and a device without a network.
 */
#include "app/account/QVCloudStatusPoll.h"
#include "app/account/QVDelayedCalls.h"
#include "app/account/tests/AccountFixture.h"

namespace {

using CloudStatusPoll = AccountFixture;
const QString kCloudStatusPath = QStringLiteral("api/2/qss/cloud_status");

TEST(CloudStatusCodes, StatusCodeGivesCloudStatus)
{
    // Of these codes only 200 means on. 503 and 490 mean maintenance and 403 means disabled. The
    // rest give off, including 201, although it is a success code, and 0.
    const QList<QPair<quint64, CloudStatus>> table = {{0, kCloudOff},          {200, kCloudOn},  {503, kCloudMaintenance},
                                                       {490, kCloudMaintenance}, {403, kCloudDisabled}, {500, kCloudOff},
                                                       {404, kCloudOff},         {201, kCloudOff}};
    for (const auto& [code, status] : table)
        EXPECT_EQ(QVCloudStatusPoll::cloudStatusForStatusCode(code), status) << code;
}

TEST_F(CloudStatusPoll, AnswersSetTheCloudStatusAndPollsGoOn)
{
    // Each request takes one answer from the list, so the test may cause exactly three. The
    // repeats are an hour away and cannot use one up.
    QList<quint64> answers = {403, 200, 503};
    service.answer(kCloudStatusPath, [&](const QVURLRequest&) {
        return QVScriptedReply::json(answers.takeFirst(), QVariantMap{});
    });
    makeApi();
    goOnline();
    QVCloudStatusPoll& poll = api->cloudStatus();
    poll.checkCloudStatus();
    EXPECT_EQ(machine->cloudReachability(), kCloudDisabled);
    // The counter goes from 0 to 1 on the 403, stays at 1 on the 200 and returns to 0 on the 503.
    EXPECT_EQ(poll.cloudTimeoutCount(), 1);
    poll.checkCloudStatus();
    EXPECT_EQ(machine->cloudReachability(), kCloudOn);
    // Not reset by an answer "on".
    EXPECT_EQ(poll.cloudTimeoutCount(), 1);
    poll.checkCloudStatus();
    EXPECT_EQ(machine->cloudReachability(), kCloudMaintenance);
    EXPECT_EQ(poll.cloudTimeoutCount(), 0);
    // Three checks leave three pending calls: here a new check does not replace the earlier one's
    // repeat, unlike the used size poll.
    EXPECT_EQ(api->delayedCalls().pendingCount(), 3);

    const auto request = service.requests(kCloudStatusPath).value(0);
    EXPECT_EQ(request.url.toString(), QStringLiteral("https://status.test:9443/api/2/qss/cloud_status"));
    EXPECT_TRUE(request.contentType.startsWith("application/json")) << request.contentType.constData();
    EXPECT_EQ(request.parameters.value(QStringLiteral("username")), kUser);
}

TEST_F(CloudStatusPoll, TransportFailureIsCloudOff)
{
    service.answer(kCloudStatusPath, [](const QVURLRequest&) { return QVScriptedReply::failure(-1001); });
    makeApi();
    // The status starts as on, so that off afterwards can only come from the failed exchange.
    goOnline(kCloudOn);
    api->stop(); // keeps the machine from running levels on the "on" status
    api->cloudStatus().checkCloudStatus();
    EXPECT_EQ(machine->cloudReachability(), kCloudOff);
}

TEST_F(CloudStatusPoll, OfflineSendsNothing)
{
    // Without goOnline() the flags are still 0. The check then sends nothing and leaves the
    // counter alone, but one later check stays pending.
    makeApi();
    api->cloudStatus().checkCloudStatus();
    EXPECT_EQ(service.count(kCloudStatusPath), 0);
    EXPECT_EQ(api->cloudStatus().cloudTimeoutCount(), 0);
    EXPECT_EQ(api->delayedCalls().pendingCount(), 1);
}

} // namespace
