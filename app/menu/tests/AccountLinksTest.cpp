/*
 * Checks the rules behind the account links: which action a tag selects, which page addresses are
 * built from the site setting, and when the space link becomes usable. The functions under test
 * are called directly with plain values, so no widget or application object is needed. The last
 * two tests run tables of cases and print the case on failure.
 */
#include "app/menu/AccountLinks.h"

#include <gtest/gtest.h>


namespace {

const QUrl kSite(QStringLiteral("https://accounts.example.test/"));

TEST(AccountLinksTest, TagsChooseTheAction)
{
    EXPECT_EQ(linkActionForTag(100), LinkAction::OpenSpace);
    EXPECT_EQ(linkActionForTag(110), LinkAction::StartRestore);
    EXPECT_EQ(linkActionForTag(120), LinkAction::StartRestore);
    EXPECT_EQ(linkActionForTag(111), LinkAction::OpenUpgradePage);
    // Tags without an action of their own, here 0 and 42, fall back to the account page.
    EXPECT_EQ(linkActionForTag(0), LinkAction::OpenAccountPage);
    EXPECT_EQ(linkActionForTag(42), LinkAction::OpenAccountPage);
}

TEST(AccountLinksTest, PagesCarryNoTokenNorQuery)
{
    struct Case {
        QUrl site;
        QString account;
        QString upgrade;
    };
    // The first two sites differ only in the final slash and must give the same address, with
    // neither a doubled nor a lost slash. The third must also lose its user name and password but
    // keep "/base".
    const Case cases[] = {
        {kSite, QStringLiteral("https://accounts.example.test/my_account"),
         QStringLiteral("https://accounts.example.test/my_account/upgrade")},
        {QUrl(QStringLiteral("https://accounts.example.test")), QStringLiteral("https://accounts.example.test/my_account"),
         QStringLiteral("https://accounts.example.test/my_account/upgrade")},
        // Whatever the setting holds after the site's path is dropped.
        {QUrl(QStringLiteral("https://u:p@accounts.example.test/base?auth_token=x#f")),
         QStringLiteral("https://accounts.example.test/base/my_account"),
         QStringLiteral("https://accounts.example.test/base/my_account/upgrade")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accountPageUrl(c.site).toString(), c.account) << qPrintable(c.site.toString());
        EXPECT_EQ(upgradePageUrl(c.site).toString(), c.upgrade) << qPrintable(c.site.toString());
        EXPECT_FALSE(accountPageUrl(c.site).hasQuery());
    }
}

TEST(AccountLinksTest, SpaceLinkIsReadyAfterTheSyncServiceAndStartUp)
{
    struct Case {
        const char* name;
        QString notification;
        int level;
        bool cached;
        bool ready;
        bool cachedAfter;
    };
    // A start announcement makes the link ready even at level 5 and sets the cached flag. A plain
    // refresh leaves the flag as it was and needs both the flag and level 10: 9 is too early, and
    // 11 without the flag isn't enough. A stop clears the flag at any level tried here.
    const Case cases[] = {
        {"start announced early", kQSyncVaskDStart, 5, false, true, true},
        {"plain refresh before start-up ends", QString(), 9, true, false, true},
        {"plain refresh after start-up", QString(), 10, true, true, true},
        {"plain refresh without the remote tree", QString(), 11, false, false, false},
        {"stop announced", kQSyncVaskDStop, 11, true, false, false},
    };
    for (const Case& c : cases) {
        const SpaceLinkState state = spaceLinkState(c.notification, c.level, c.cached);
        EXPECT_EQ(state.ready, c.ready) << c.name;
        EXPECT_EQ(state.cachedSyncSnapshot, c.cachedAfter) << c.name;
    }
    EXPECT_EQ(spaceLinkText(true), QStringLiteral("OPEN SPACE"));
    EXPECT_EQ(spaceLinkText(false), QStringLiteral("Retrieving Cloud Data"));
}

} // namespace
