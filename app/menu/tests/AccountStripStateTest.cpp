/*
 * Checks how stored account information and the cloud's state become the strip's texts, its light
 * and the storage-full decision. Account information goes in as a map with text keys, so the cases
 * can leave values out or give them the wrong type. The tests need no widgets: each table row is
 * passed to a function and the result compared with the expected texts, image or flag.
 */
#include "app/menu/AccountStripState.h"

#include <gtest/gtest.h>

namespace {

// A double, so that products such as 12 * kGiB, which is 12884901888, don't overflow a 32-bit int.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// Prints the whole number in angle brackets, so the expected texts show exactly which byte count
// reached the formatter, free of any unit or rounding rule.
QString fakeSize(double bytes)
{
    return QStringLiteral("<%1>").arg(bytes, 0, 'f', 0);
}

// These are the literal keys looked up in the map; a changed spelling would make the value count
// as absent.
const QString kName = QStringLiteral("Quarn Username");
const QString kUsed = QStringLiteral("Total Used Space");
const QString kQuota = QStringLiteral("Account Space");
const QString kUnlimited = QStringLiteral("Unlimited Plan");

TEST(AccountStripStateTest, TextsFollowTheStoredAccountInformation)
{
    struct Case {
        const char* name;
        QVariantMap info;
        QString expectedName;
        QString expectedSpace;
    };
    // Without a quota the strip keeps asking for the space, even when the used size is known. An
    // unlimited plan drops the quota from the text although one is stored. A used size that is not
    // a number counts as 0.
    const Case cases[] = {
        {"nothing stored", {}, QString(), kQuarnAskingForSpace},
        {"no quota yet", {{kName, QStringLiteral("demo")}, {kUsed, 5}}, QStringLiteral("demo"), kQuarnAskingForSpace},
        {"used of quota", {{kName, QStringLiteral("ann")}, {kUsed, 12 * kGiB}, {kQuota, 10 * kGiB}},
         QStringLiteral("ann"), QStringLiteral("<12884901888> used of <10737418240>")},
        {"unlimited plan", {{kUsed, 12 * kGiB}, {kQuota, 10 * kGiB}, {kUnlimited, true}}, QString(),
         QStringLiteral("<12884901888> used")},
        {"used size not a number", {{kUsed, QStringLiteral("lots")}, {kQuota, 100}}, QString(),
         QStringLiteral("<0> used of <100>")},
        // The service sends its "unlimited" flag with every answer: false is a plan with a quota.
        {"unlimited flag false", {{kUsed, 52}, {kQuota, 10 * kGiB}, {kUnlimited, false}}, QString(),
         QStringLiteral("<52> used of <10737418240>")},
        {"unlimited flag null", {{kUsed, 52}, {kQuota, 10 * kGiB}, {kUnlimited, QVariant::fromValue(nullptr)}},
         QString(), QStringLiteral("<52> used of <10737418240>")},
    };
    for (const Case& c : cases) {
        const AccountStripTexts texts = accountStripTexts(c.info, fakeSize);
        EXPECT_EQ(texts.name, c.expectedName) << c.name;
        EXPECT_EQ(texts.usedSpace, c.expectedSpace) << c.name;
    }
}

TEST(AccountStripStateTest, StorageIsFullOnlyAboveAKnownQuota)
{
    struct Case {
        const char* name;
        QVariantMap info;
        bool full;
    };
    // Full means strictly above the quota, so 10 GiB used of 10 GiB is not full. A missing or
    // unreadable quota never counts as full, since there is nothing to compare with. The unlimited
    // flag is judged by its value, not its presence: 1 lifts the limit, false leaves it in force.
    const Case cases[] = {
        {"no information", {}, false},
        {"unknown quota is not full", {{kUsed, 5}}, false},
        {"quota not a number", {{kUsed, 5}, {kQuota, QStringLiteral("x")}}, false},
        {"above the quota", {{kUsed, 12 * kGiB}, {kQuota, 10 * kGiB}}, true},
        {"exactly the quota", {{kUsed, 10 * kGiB}, {kQuota, 10 * kGiB}}, false},
        {"unlimited plan above the quota", {{kUsed, 12 * kGiB}, {kQuota, 10 * kGiB}, {kUnlimited, 1}}, false},
        {"unlimited flag false above the quota", {{kUsed, 12 * kGiB}, {kQuota, 10 * kGiB}, {kUnlimited, false}},
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spaceLimitReached(c.info), c.full) << c.name;
    // The limit is first announced at start-up level 9.
    EXPECT_FALSE(postsSpaceLimit(8));
    EXPECT_TRUE(postsSpaceLimit(9));
}

TEST(AccountStripStateTest, CloudStateShowsTextAndLight)
{
    struct Case {
        bool reachable;
        int status;
        QString text;
        QString image;
    };
    // An unreachable network outranks the service's status: the first row reports no internet
    // although the status says on. When all is well the text is empty and only the green light
    // remains. The bare 3 must read the same as kCloudStatusOff.
    const Case cases[] = {
        {false, kCloudStatusOn, QStringLiteral("No internet connection"), QStringLiteral("red")},
        {true, kCloudStatusConnecting, QStringLiteral("Connecting to the cloud service…"), QStringLiteral("gray")},
        {true, kCloudStatusOff, QStringLiteral("No cloud connection"), QStringLiteral("red")},
        {true, kCloudStatusMaintenance, QStringLiteral("Cloud services in maintenance"), QStringLiteral("yellow")},
        {true, kCloudStatusNotActive, QStringLiteral("Account not active"), QStringLiteral("red")},
        {true, kCloudStatusOn, QString(), QStringLiteral("green")},
        {true, 3, QStringLiteral("No cloud connection"), QStringLiteral("red")},
    };
    for (const Case& c : cases) {
        const CloudStateView view = cloudStateView(c.reachable, c.status);
        EXPECT_EQ(view.text, c.text) << c.reachable << " " << c.status;
        EXPECT_EQ(view.imageName, c.image) << c.reachable << " " << c.status;
    }
}

TEST(AccountStripStateTest, FullStorageShowsInTheStateLineWhileTheCloudIsOn)
{
    struct Case {
        bool reachable;
        int status;
        bool full;
        QString text;
        QString image;
    };
    // Full storage changes the line only in the second row, where the network is reachable and the
    // cloud on; there it turns an empty text and green light into a message and red.
    const Case cases[] = {
        {true, kCloudStatusOn, false, QString(), QStringLiteral("green")},
        {true, kCloudStatusOn, true, QStringLiteral("Storage limit reached"), QStringLiteral("red")},
        // What keeps the cloud away is said first: it is the nearer cause.
        {true, kCloudStatusMaintenance, true, QStringLiteral("Cloud services in maintenance"), QStringLiteral("yellow")},
        {false, kCloudStatusOn, true, QStringLiteral("No internet connection"), QStringLiteral("red")},
    };
    for (const Case& c : cases) {
        const CloudStateView view = stripStateView(c.reachable, c.status, c.full);
        EXPECT_EQ(view.text, c.text) << c.reachable << " " << c.status << " " << c.full;
        EXPECT_EQ(view.imageName, c.image) << c.reachable << " " << c.status << " " << c.full;
    }
}

} // namespace
