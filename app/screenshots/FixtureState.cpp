/*
 * Builds the fixed list of application states that the screenshots are drawn from, using two small
 * helpers that wrap plain values in the maps the account and the backup service would supply. One
 * usual account is shared by the states in which space is not the point. The idle state has to
 * stay first, because callers fetch it with front().
 */
#include "app/screenshots/FixtureState.h"
#include "interfaces/BackupContract.h"

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

QVariantMap account(double usedBytes, double quotaBytes)
{
    return {{QStringLiteral("Quarn Username"), QStringLiteral("demo")},
            {QStringLiteral("Total Used Space"), usedBytes},
            {QStringLiteral("Account Space"), quotaBytes}};
}

QVariantMap backup(const QString& status)
{
    return {{QStringLiteral("status"), status}};
}

} // namespace

std::vector<FixtureState> fixtureStates()
{
    const QVariantMap usual = account(37.4 * kGiB, 200 * kGiB);
    // The values follow the field order of FixtureState. "space-limit" differs from "paused" only
    // in its account: 201.3 GiB used of 200, against 37.4.
    return {
        {QStringLiteral("idle"), 11, true, 4, false, usual, backup(qbackupstatus::qbackupdStatusIdle)},
        {QStringLiteral("uploading"), 11, true, 4, false, usual, backup(qbackupstatus::qbackupdStatusUploading)},
        {QStringLiteral("paused"), 11, true, 4, false, usual, backup(qbackupstatus::qbackupdStatusPause)},
        {QStringLiteral("maintenance"), 11, true, 1, true, usual, backup(qbackupstatus::qbackupdStatusPause)},
        {QStringLiteral("space-limit"), 11, true, 4, false, account(201.3 * kGiB, 200 * kGiB),
         backup(qbackupstatus::qbackupdStatusPause)},
        {QStringLiteral("signed-out"), 0, true, -1, false, {}, std::nullopt},
    };
}
