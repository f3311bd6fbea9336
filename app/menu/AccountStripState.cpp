/*
 * Turns the stored account map, the start-up level and the cloud state into the texts, light and
 * limit decisions of the strip. The functions keep no state and take their figures from the same
 * map keys. The unlimited flag is checked before a quota is used, both for the text and for the
 * limit.
 */
#include "app/menu/AccountStripState.h"
#include "interfaces/SettingsContract.h"

namespace {

const QString kUsername = settingscontract::kUsernameKey;
const QString kTotalUsedSpace = QStringLiteral("Total Used Space");
const QString kAccountSpace = QStringLiteral("Account Space");
const QString kUnlimitedPlan = QStringLiteral("Unlimited Plan");

bool isNumber(const QVariant& value)
{
    // The type is checked because QVariant would also convert a string such as "10" to a number;
    // here that counts as no number.
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// A number entry as a double; 0 when missing or not a number.
double numberOrZero(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    return isNumber(value) ? value.toDouble() : 0;
}

} // namespace

AccountStripTexts accountStripTexts(const QVariantMap& accountInfo, const SizeFormatter& formatSize)
{
    AccountStripTexts texts;
    texts.name = accountInfo.value(kUsername).toString();
    // The key's presence decides, not its value: a quota that is present but not numeric is shown
    // as size 0.
    if (!accountInfo.contains(kAccountSpace)) {
        texts.usedSpace = kQuarnAskingForSpace;
        return texts;
    }
    const QString used = formatSize(numberOrZero(accountInfo, kTotalUsedSpace));
    if (hasUnlimitedPlan(accountInfo))
        texts.usedSpace = QStringLiteral("%1 used").arg(used);
    else
        texts.usedSpace = QStringLiteral("%1 used of %2").arg(used, formatSize(numberOrZero(accountInfo, kAccountSpace)));
    return texts;
}

bool hasUnlimitedPlan(const QVariantMap& accountInfo)
{
    const QVariant flag = accountInfo.value(kUnlimitedPlan);
    return flag.isValid() && !flag.isNull() && flag.toBool();
}

bool spaceLimitReached(const QVariantMap& accountInfo)
{
    if (hasUnlimitedPlan(accountInfo))
        return false;
    const QVariant quota = accountInfo.value(kAccountSpace);
    if (!isNumber(quota))
        return false;
    // Strictly above: used 10 of 10 is not yet full, 11 of 10 is. A missing used size counts as 0,
    // so it does not trigger the limit.
    return numberOrZero(accountInfo, kTotalUsedSpace) > quota.toDouble();
}

bool postsSpaceLimit(int level)
{
    return level >= kLevelSpaceLimitKnown;
}

CloudStateView cloudStateView(bool internetReachable, int cloudStatus)
{
    // Checked first, because without a connection the last cloud status says nothing useful.
    if (!internetReachable)
        return {QStringLiteral("No internet connection"), QStringLiteral("red")};
    switch (cloudStatus) {
    case kCloudStatusConnecting: return {QStringLiteral("Connecting to the cloud service…"), QStringLiteral("gray")};
    case kCloudStatusMaintenance: return {QStringLiteral("Cloud services in maintenance"), QStringLiteral("yellow")};
    case kCloudStatusNotActive: return {QStringLiteral("Account not active"), QStringLiteral("red")};
    case kCloudStatusOn: return {QString(), QStringLiteral("green")};
    // Covers kCloudStatusOff and values without a case of their own.
    default: return {QStringLiteral("No cloud connection"), QStringLiteral("red")};
    }
}

CloudStateView stripStateView(bool internetReachable, int cloudStatus, bool spaceLimit)
{
    CloudStateView view = cloudStateView(internetReachable, cloudStatus);
    // Only kCloudStatusOn leaves the text empty, so the limit replaces the green light but not a
    // message such as maintenance.
    if (spaceLimit && view.text.isEmpty())
        view = {QStringLiteral("Storage limit reached"), QStringLiteral("red")};
    return view;
}
