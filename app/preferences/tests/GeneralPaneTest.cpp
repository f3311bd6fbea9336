// The main window's general pane: every option hands on its tag (start at
// login with its state), and the version label.
#include "app/preferences/QVQuarnPreferencesNeo.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTest>

namespace {

// Clicks each control and compares the whole posted map, so an unexpected "status" entry on a
// plain option would fail as well.
TEST(GeneralPaneTest, EachOptionPostsItsTag)
{
    QVQuarnPreferencesNeo pane(QStringLiteral("1.2"), QStringLiteral("345"));
    QList<QVariantMap> posted;
    QObject::connect(&pane, &QVQuarnPreferencesNeo::optionsRequested,
                     [&](const QVariantMap& userInfo) { posted << userInfo; });
    struct Case {
        int tag;
        QVariantMap expected;
    };
    // The order matters for tag 25: one pane serves all rows, so its second click undoes the first
    // and has to post status 0.
    const Case cases[] = {
        {20, {{"menuItem", 20}}}, {21, {{"menuItem", 21}}}, {22, {{"menuItem", 22}}},
        {23, {{"menuItem", 23}}}, {24, {{"menuItem", 24}}}, {27, {{"menuItem", 27}}},
        {25, {{"menuItem", 25}, {"status", 1}}}, // the check box turned on
        {25, {{"menuItem", 25}, {"status", 0}}}, // and off again
    };
    for (const Case& c : cases) {
        posted.clear();
        auto* control = qobject_cast<QAbstractButton*>(pane.optionControl(c.tag));
        ASSERT_NE(control, nullptr) << c.tag;
        control->click();
        // Exactly one post per click; a control connected twice would show up here.
        ASSERT_EQ(posted.size(), 1) << c.tag;
        EXPECT_EQ(posted.first(), c.expected) << c.tag;
    }
    EXPECT_EQ(pane.labelVersion()->text(), QStringLiteral("Version 1.2 - Build 345"));
}

// Builds the menu with the pane as the target, so a triggered action must come out of the pane's
// own signal.
TEST(GeneralPaneTest, TheTrayMenuOffersTheSameOptions)
{
    QVQuarnPreferencesNeo pane(QStringLiteral("1"), QStringLiteral("2"));
    QMenu menu;
    QVQuarnPreferencesNeo::addOptions(&menu, &pane);
    QList<int> posted;
    QObject::connect(&pane, &QVQuarnPreferencesNeo::optionsRequested,
                     [&](const QVariantMap& userInfo) { posted << userInfo.value("menuItem").toInt(); });
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator())
            action->trigger();
    }
    // This is the menu's order from top to bottom, not the numeric one. Tag 25, the start at
    // login, is not offered in the menu.
    EXPECT_EQ(posted, (QList<int>{20, 27, 21, 22, 24, 23}));
    // Looked up by object name, so renaming the action breaks this.
    EXPECT_NE(menu.findChild<QAction*>(QStringLiteral("disconnectAction")), nullptr);
}

} // namespace
