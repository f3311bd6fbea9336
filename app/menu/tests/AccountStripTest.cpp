/*
 * Drives the account strip and its links as widgets, checking what they show and which signals
 * they send. Account and cloud updates go in through the strip's update methods, while clicks,
 * keys and enter events go to the labels. QSignalSpy records each emission with its arguments, so
 * the tests can check both how often a signal came and what it carried.
 */
#include "app/menu/QVAccountNeoController.h"
#include "app/menu/QVBackupNeoTextField.h"
#include "app/menu/QVSelectableNeoTextField.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

QString size(double bytes)
{
    return QStringLiteral("%1 B").arg(bytes);
}

// Uses twice its quota, so the storage limit applies wherever the level allows it to be announced.
const QVariantMap kFullAccount = {{QStringLiteral("Quarn Username"), QStringLiteral("demo")},
                                  {QStringLiteral("Total Used Space"), 2048},
                                  {QStringLiteral("Account Space"), 1024}};

TEST(AccountStripTest, ShowsTheAccountAndAnnouncesTheSpaceLimitFromLevelNine)
{
    QVAccountNeoController strip(size);
    QSignalSpy limit(&strip, &QVAccountNeoController::spaceLimitStatusChanged);
    // At level 8 the texts are already filled in, but the limit is held back.
    strip.updateAccountInfo(kFullAccount, 8);
    EXPECT_EQ(strip.textAccountName()->text(), QStringLiteral("demo"));
    EXPECT_EQ(strip.textUsedSpace()->text(), QStringLiteral("2048 B used of 1024 B"));
    EXPECT_EQ(limit.size(), 0);

    strip.updateAccountInfo(kFullAccount, 9);
    ASSERT_EQ(limit.size(), 1);
    EXPECT_TRUE(limit.at(0).at(0).toBool());

    // Losing the account information sends the signal again with false, so a listener that had
    // shown the limit can withdraw it.
    strip.updateAccountInfo({}, 11);
    ASSERT_EQ(limit.size(), 2);
    EXPECT_FALSE(limit.at(1).at(0).toBool());
    EXPECT_EQ(strip.textUsedSpace()->text(), QStringLiteral("Calculating used space..."));
}

TEST(AccountStripTest, CloudStateShowsTheLight)
{
    QVAccountNeoController strip(size);
    // isVisible is true only when the ancestors are shown too, so without this the check on the
    // maintenance text would fail.
    strip.show();
    strip.updateCloudStatus(false, 4);
    EXPECT_EQ(strip.statusImageName(), QStringLiteral("red"));
    EXPECT_EQ(strip.textMaintenance()->text(), QStringLiteral("No internet connection"));
    EXPECT_TRUE(strip.textMaintenance()->isVisible());

    strip.updateCloudStatus(true, 4);
    EXPECT_EQ(strip.statusImageName(), QStringLiteral("green"));
    EXPECT_FALSE(strip.textMaintenance()->isVisible());

    strip.updateCloudStatus(true, 1);
    EXPECT_EQ(strip.statusImageName(), QStringLiteral("yellow"));
}

TEST(AccountStripTest, LinksAskForTheirTagsAction)
{
    QVAccountNeoController strip(size);
    QSignalSpy links(&strip, &QVAccountNeoController::linkActionRequested);
    QTest::mouseClick(strip.textOpenRestore(), Qt::LeftButton);
    QTest::mouseClick(strip.textUpgrade(), Qt::LeftButton);
    // The account name has the keyboard as its way in here, which covers keyPressEvent; the two
    // clicks above cover mouseReleaseEvent.
    QTest::keyClick(strip.textAccountName(), Qt::Key_Return);
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links.at(0).at(0).value<LinkAction>(), LinkAction::StartRestore);
    EXPECT_EQ(links.at(1).at(0).value<LinkAction>(), LinkAction::OpenUpgradePage);
    EXPECT_EQ(links.at(2).at(0).value<LinkAction>(), LinkAction::OpenAccountPage);
}

TEST(AccountStripTest, ADisabledLinkNeitherHighlightsNorActs)
{
    QVSelectableNeoTextField link(QStringLiteral("Retrieving Cloud Data"), kLinkTagSpace);
    QSignalSpy actions(&link, &QVSelectableNeoTextField::actionRequested);
    link.setEnabled(false);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // sendEvent delivers at once, so the result can be checked on the next line without an event
    // loop. The same event is sent again after enabling, which leaves the enabled state as the
    // only difference.
    QApplication::sendEvent(&link, &enter);
    EXPECT_FALSE(link.isHovered());
    link.activate();
    EXPECT_EQ(actions.size(), 0);

    link.setEnabled(true);
    QApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.isHovered());
    EXPECT_TRUE(link.font().underline());
    link.activate();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.at(0).at(0).value<LinkAction>(), LinkAction::OpenSpace);
}

TEST(AccountStripTest, OpenRestoreLinkStartsTheRestoreOnlyWithItsTag)
{
    QVBackupNeoTextField open;
    EXPECT_EQ(open.text(), QStringLiteral("OPEN RESTORE"));
    QSignalSpy actions(&open, &QVSelectableNeoTextField::actionRequested);
    open.activate();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.at(0).at(0).value<LinkAction>(), LinkAction::StartRestore);

    // With a tag that isn't its own this link stays silent, whereas linkActionForTag answers an
    // unknown tag such as 42 with the account page.
    QVBackupNeoTextField other(7);
    QSignalSpy none(&other, &QVSelectableNeoTextField::actionRequested);
    other.activate();
    EXPECT_EQ(none.size(), 0);
}

} // namespace
