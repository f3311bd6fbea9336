#include "app/menu/AccountLinks.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace {

const QUrl kSite(QStringLiteral("https://accounts.example.test/"));

TEST(AccountLinksTest, TagsChooseTheAction)
{
    EXPECT_EQ(linkActionForTag(100), LinkAction::OpenSpace);
    EXPECT_EQ(linkActionForTag(110), LinkAction::StartRestore);
    EXPECT_EQ(linkActionForTag(120), LinkAction::StartRestore);
    EXPECT_EQ(linkActionForTag(111), LinkAction::OpenUpgradePage);
    EXPECT_EQ(linkActionForTag(0), LinkAction::OpenAccountPage);
    EXPECT_EQ(linkActionForTag(42), LinkAction::OpenAccountPage);
}

TEST(AccountLinksTest, TheTokenIsEncodedSoItCannotChangeTheAddress)
{
    const QString tokens[] = {
        QStringLiteral("plain0123"),
        QStringLiteral("a&b=c"),
        QStringLiteral("x#fragment"),
        QStringLiteral("../../evil?auth_token=other"),
        QStringLiteral("sp ace+plus%41"),
    };
    for (const QString& token : tokens) {
        const std::optional<QUrl> account = accountPageUrl(kSite, token);
        ASSERT_TRUE(account.has_value()) << token.toStdString();
        for (const QUrl& url : {*account, upgradePageUrl(kSite, token)}) {
            EXPECT_TRUE(url.isValid()) << token.toStdString();
            EXPECT_EQ(url.host(), kSite.host());
            EXPECT_FALSE(url.hasFragment()) << token.toStdString();
            const QUrlQuery query(url);
            EXPECT_EQ(query.queryItems().size(), 1) << token.toStdString();
            EXPECT_EQ(query.queryItemValue(QStringLiteral("auth_token"), QUrl::FullyDecoded), token);
        }
        EXPECT_EQ(account->path(), QStringLiteral("/my_account"));
        EXPECT_EQ(upgradePageUrl(kSite, token).path(), QStringLiteral("/my_account/upgrade"));
    }
}

TEST(AccountLinksTest, AccountPageNeedsATokenAndUpgradePageDoesNot)
{
    EXPECT_FALSE(accountPageUrl(kSite, QString()).has_value());
    EXPECT_EQ(upgradePageUrl(QUrl(QStringLiteral("https://accounts.example.test")), QString()).toString(),
              QStringLiteral("https://accounts.example.test/my_account/upgrade?auth_token="));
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
