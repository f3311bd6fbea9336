// The upload override pane: what it shows for unset values, its default
// buttons, adding and removing special words, and words kept while hidden.
#include "app/backup/QVOverrideOptionsViewController.h"
#include "app/backup/SpecWordDelegate.h"
#include "app/widgets/TMSliderNeoControlSmall.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

// Replaces the pane's alert with one that records its text, so a refusal can be counted. The
// callback holds a pointer to the fixture, which therefore must stay where it was built.
struct PaneFixture {
    PaneFixture()
    {
        pane.setAlert([this](const QString& text) { alerts << text; });
    }
    // Goes through the text field and a mouse click, as a user would, so the button's wiring is
    // tested as well. The tests show the pane before calling it.
    void type(const QString& word)
    {
        pane.inputSpecWordTextField()->setText(word);
        QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    }
    bool controlsEnabled() const
    {
        return pane.overrideUploadStepper()->isEnabled() && pane.inputSpecWordTextField()->isEnabled();
    }

    QVOverrideOptionsViewController pane;
    QStringList alerts;
};

TEST(OverrideOptionsTest, AddingAWordRefusesBuiltInAndListedWords)
{
    struct Case {
        const char* typed;
        QStringList expected;
        bool alert;
    };
    const QStringList listed{QStringLiteral("quickbooks")};
    // Matching is by exact case, against both the built-in words and the list: "hipaa" is refused,
    // while "Hipaa" is appended after "quickbooks". Empty input is dropped without an alert.
    const Case cases[] = {
        {"hipaa", listed, true},
        {"mpbak", listed, true},
        {"quickbooks", listed, true},
        {"Hipaa", listed + QStringList{QStringLiteral("Hipaa")}, false},
        {"QuickBooks", listed + QStringList{QStringLiteral("QuickBooks")}, false},
        {"", listed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new pane for each case, so words and alerts from one do not reach the next.
        PaneFixture f;
        f.pane.setSpecWords(listed);
        f.pane.show();
        f.type(QString::fromLatin1(c.typed));
        EXPECT_EQ(f.pane.specPathList(), c.expected);
        EXPECT_EQ(f.alerts, c.alert ? QStringList{QVOverrideOptionsViewController::kAlreadyExist} : QStringList());
        // The typed text stays in the field whether the word was taken or refused.
        EXPECT_EQ(f.pane.inputSpecWordTextField()->text(), QString::fromLatin1(c.typed));
    }
}

TEST(OverrideOptionsTest, BuiltInWordsAreRefusedEvenWithAnEmptyList)
{
    PaneFixture f;
    f.pane.show();
    // With nothing listed, the refusal can only come from the built-in words.
    f.type(QStringLiteral("hipaa"));
    EXPECT_TRUE(f.pane.specPathList().isEmpty());
    EXPECT_EQ(f.alerts.size(), 1);
}

TEST(OverrideOptionsTest, UnsetValuesShowTheOverrideOnWithTwoUploads)
{
    PaneFixture f;
    f.pane.show();
    EXPECT_TRUE(f.pane.overrideSlider()->state());
    EXPECT_TRUE(f.controlsEnabled());
    EXPECT_EQ(f.pane.overrideUploadStepper()->value(), 2);
    // Shown as 2, the count itself stays unset until the user changes it.
    EXPECT_EQ(f.pane.override_upload(), std::nullopt);
    // The value must differ from the 2 on show, since a spin box signals only a real change, and
    // it is that signal which stores the count.
    f.pane.overrideUploadStepper()->setValue(5);
    EXPECT_EQ(f.pane.override_upload(), std::optional(5));
}

TEST(OverrideOptionsTest, StoredValuesAreShown)
{
    PaneFixture f;
    // Set before the pane is shown, so this checks that showing it displays stored values instead
    // of the defaults for unset ones.
    f.pane.setOverrideEnable(false);
    f.pane.setOverride_upload(7);
    f.pane.show();
    EXPECT_FALSE(f.pane.overrideSlider()->state());
    EXPECT_FALSE(f.pane.overrideUploadStepper()->isEnabled());
    EXPECT_FALSE(f.pane.inputSpecWordTextField()->isEnabled());
    // The stored count is still displayed while the stepper is disabled.
    EXPECT_EQ(f.pane.overrideUploadStepper()->value(), 7);
}

TEST(OverrideOptionsTest, DefaultButtonsPutTheirDefaultsBack)
{
    PaneFixture f;
    // Starts away from the default of 2, so that the click has something to change.
    f.pane.setOverride_upload(6);
    f.pane.show();
    QTest::mouseClick(f.pane.defaultButton(QVOverrideOptionsViewController::kDefaultUploadTag), Qt::LeftButton);
    EXPECT_EQ(f.pane.overrideUploadStepper()->value(), 2);
    // Unlike the unset case, where 2 is only displayed, the default button stores it.
    EXPECT_EQ(f.pane.override_upload(), std::optional(2));
    EXPECT_TRUE(f.pane.overrideSlider()->state());

    // The switch's default is off, although an unset switch is shown as on. Pressing the button
    // therefore stores false and disables the stepper and the word field.
    QTest::mouseClick(f.pane.defaultButton(QVOverrideOptionsViewController::kDefaultSwitchTag), Qt::LeftButton);
    EXPECT_FALSE(f.pane.overrideSlider()->state());
    EXPECT_EQ(f.pane.overrideEnable(), std::optional(false));
    EXPECT_FALSE(f.pane.overrideUploadStepper()->isEnabled());
    EXPECT_FALSE(f.pane.inputSpecWordTextField()->isEnabled());
    // The add button stays usable either way.
    EXPECT_TRUE(f.pane.addButton()->isEnabled());

    // This tag leaves both values as the two clicks set them: the switch off and the count at 2.
    f.pane.defaultButtonAction(1);
    EXPECT_FALSE(f.pane.overrideSlider()->state());
    EXPECT_EQ(f.pane.override_upload(), std::optional(2));
}

TEST(OverrideOptionsTest, WordsAreRemovedByTheirRowsButtonAndKeptWhileHidden)
{
    PaneFixture f;
    f.pane.setSpecWords({QStringLiteral("one"), QStringLiteral("two")});
    f.pane.resize(400, 300);
    f.pane.show();
    f.type(QStringLiteral("three"));
    QListView* table = f.pane.specWordsTable();
    // The row's rectangle is in viewport coordinates, and the delegate works out the button's
    // place inside it. The click therefore goes to the viewport, and only after the pane has been
    // sized and shown.
    const QRect row = table->visualRect(table->model()->index(0, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, SpecWordDelegate::removeButtonRect(row).center());
    // The list was "one", "two", "three"; removing row 0 leaves the other two in their order.
    EXPECT_EQ(f.pane.specPathList(), (QStringList{QStringLiteral("two"), QStringLiteral("three")}));

    f.pane.hide();
    f.pane.show();
    EXPECT_EQ(f.pane.specPathList(), (QStringList{QStringLiteral("two"), QStringLiteral("three")}));
    // The model is checked beside the list, so the rows on view and the words handed out cannot
    // drift apart unnoticed.
    EXPECT_EQ(table->model()->rowCount(), 2);
    // The preferences' next load replaces the list.
    f.pane.setSpecWords({});
    EXPECT_EQ(table->model()->rowCount(), 0);
}

} // namespace
