// The sync service's conflict question on its way to the user and back: the
// tray's window, the round trip over the real bus to the tray's handler, and
// the desktop notification when no tray runs.
#include "app/sync/QSyncConflictBusHandler.h"
#include "app/sync/QSyncConflictDialog.h"
#include "services/sync/SyncConflictAsker.h"

#include "interfaces/SyncConflictsBusAdaptor.h"
#include "platform/bus/BusService.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/usernotify/tests/FakeNotificationServer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPointer>

#include <optional>

namespace {

using platform::testing::waitUntil;

// The last list holds the answer code for the button at the same position: "Replace" gives 1,
// "Stop" gives 0 and "Keep Both Versions" gives 3.
const QSyncConflictQuestion kQuestion{"QuarnDrive Sync Confict", "Filename\na.txt\n\n...",
                                      {"Replace", "Stop", "Keep Both Versions"}, {1, 0, 3}};

TEST(SyncConflictDialog, ShowsTheQuestionAndTellsWhichButton)
{
    for (int pick = 0; pick < kQuestion.buttons.size(); ++pick) {
        QList<int> picked;
        // The QPointer turns null when the dialog is deleted, which is how the test sees the
        // window remove itself.
        QPointer<QSyncConflictDialog> dialog = QSyncConflictDialog::ask(
            kQuestion.header, kQuestion.message, kQuestion.buttons, [&](int button) { picked << button; });
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->informativeText(), kQuestion.message);
        QStringList labels;
        for (QAbstractButton* button : dialog->buttons())
            labels << button->text();
        // Count and membership are compared, not order, so the test does not depend on how the
        // message box arranges its buttons.
        EXPECT_EQ(labels.size(), kQuestion.buttons.size());
        for (const QString& label : kQuestion.buttons)
            EXPECT_TRUE(labels.contains(label)) << qPrintable(label);
        // The button is found by its label while the expected result is an index, which shows that
        // the index follows the question's list and not the layout.
        for (QAbstractButton* button : dialog->buttons()) {
            if (button->text() == kQuestion.buttons[pick])
                button->click();
        }
        // The callback runs inside click(), so its result is there at once; the deletion needs the
        // event loop and is waited for.
        EXPECT_EQ(picked, QList<int>{pick});
        EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); })) << "the window stays after the answer";
    }
}

TEST(SyncConflictDialog, ClosedWithoutAButtonGivesNoAnswer)
{
    bool answered = false;
    QPointer<QSyncConflictDialog> dialog =
        QSyncConflictDialog::ask(kQuestion.header, kQuestion.message, kQuestion.buttons, [&](int) { answered = true; });
    // reject() closes the window without a button click, so buttonClicked is not emitted and the
    // callback must stay unused.
    dialog->reject();
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    EXPECT_FALSE(answered);
}

// The tray's handler served on the test bus; the user picks the button the test names.
class TrayOnTheBus {
public:
    explicit TrayOnTheBus(int pick)
        : m_handler([this, pick](const QString& header, const QString& message, const QStringList& buttons,
                                 std::function<void(int)> chosen) {
              shown << header + '|' + message + '|' + buttons.join(',');
              // The pick is made while the question is still being delivered, so the answer is
              // posted before askConflict returns.
              chosen(pick);
          }),
          m_adaptor(m_handler), m_bus(QString::fromLatin1(SyncConflictsProtocol::kBusName), &m_adaptor)
    {
    }
    // The returned error converts to true on failure, so callers assert that it is false.
    platform::Error start() { return m_bus.start(); }

    QStringList shown;

private:
    // The order of these members matters: the adaptor is built on the handler and the bus service
    // on the adaptor, and they are destroyed in reverse.
    QSyncConflictBusHandler m_handler;
    SyncConflictsBusAdaptor m_adaptor;
    platform::BusService m_bus;
};

TEST(SyncConflictQuestionOverTheBus, TheTraysAnswerReachesTheService)
{
    struct Case {
        int pick;
        qint32 code;
    };
    // The index sent over the bus and the code the service's caller gets differ in each case, for
    // example pick 1 must arrive as 0, so passing the index through unchanged would fail.
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{2, 3}}) {
        TrayOnTheBus tray(c.pick);
        ASSERT_FALSE(tray.start()) << "the tray's name is taken";
        platform::UserNotificationCenter notifications;
        SyncConflictAsker asker(notifications);
        std::optional<qint32> answer;
        asker.ask(kQuestion, [&](qint32 code) { answer = code; });
        // The answer comes back as a bus notification, so the event loop has to run before it can
        // arrive.
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << "pick " << c.pick;
        EXPECT_EQ(*answer, c.code);
        // Comparing the whole list also proves that the question was shown exactly once.
        EXPECT_EQ(tray.shown, QStringList{kQuestion.header + '|' + kQuestion.message + '|' + kQuestion.buttons.join(',')});
    }
}

// No tray is served here, so the question has to appear at the fake notification server instead.
TEST(SyncConflictQuestionOverTheBus, WithoutATrayTheDesktopAsks)
{
    platform::testing::FakeNotificationServer server(QStringLiteral("conflict-notification-server"));
    ASSERT_TRUE(server.start());
    platform::UserNotificationCenter notifications;
    SyncConflictAsker asker(notifications);
    QList<qint32> answers;
    asker.ask(kQuestion, [&](qint32 code) { answers << code; });
    ASSERT_TRUE(waitUntil([&] { return !server.shown.isEmpty(); }));
    const auto& shown = server.shown.first();
    EXPECT_EQ(shown.summary, kQuestion.header);
    EXPECT_EQ(shown.body, kQuestion.message);
    // Key and label pairs, one per button.
    ASSERT_EQ(shown.actions.size(), 6);
    // The labels sit at the odd positions, after their keys.
    EXPECT_EQ((QStringList{shown.actions[1], shown.actions[3], shown.actions[5]}), kQuestion.buttons);
    // Position 4 is the key of the third pair, "Keep Both Versions", so the expected answer is its
    // code 3, not its index 2.
    server.emitSignal(QStringLiteral("ActionInvoked"), {1u, shown.actions[4]});
    ASSERT_TRUE(waitUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<qint32>{3});
}

} // namespace
