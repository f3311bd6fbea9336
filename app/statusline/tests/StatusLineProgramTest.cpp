// The status program beside the real backup service on the test bus, backing a
// folder up to the stand-in: it prints the completed pass in plain words, once.
#include "app/backup/BackupStatusViewState.h"
#include "services/backup/tests/BackupServiceFixture.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

using namespace backupe2e;

constexpr FollowMode kOnePass{"OnePass", false, 900, true};

class StatusLineProgram : public BackupServiceFixture {
protected:
    const FollowMode& followMode() const override { return kOnePass; }
};

} // namespace

// The pass is completed before the program starts, so the first line tested comes from a status
// that was already there, not from a change the program saw happen.
TEST_F(StatusLineProgram, PrintsWhatTheTrayWouldSayOnChangeOnly)
{
    const Tree tree{{QStringLiteral("a.txt"), "first\n"}, {QStringLiteral("sub/b.txt"), "second\n"}};
    writeTree(tree);
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    expectServerFollows(tree);
    ASSERT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));

    QProcess program;
    program.start(QStringLiteral(QV_STATUS_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    const QString headline = headlineForView(BackupStatusView::BackupCompleted);
    QStringList lines;
    // Returns a predicate for pollUntil. Each call waits up to 100 ms for output, adds it to the
    // shared list and searches the whole list, so a line that arrived during an earlier poll still
    // counts. The pattern is copied into the predicate, while the list and the process are used by
    // reference.
    const auto printed = [&](const QRegularExpression& wanted) {
        return [&, wanted] {
            program.waitForReadyRead(100);
            lines += QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return wanted.match(line).hasMatch(); });
        };
    };
    // The digits are required, so "no new files" does not pass: the program must have found the
    // session that belongs to this pass. Both "1 file" and "2 files" would match.
    const QRegularExpression firstPass(QStringLiteral("^%1 at \\d\\d:\\d\\d — \\d+ files?$").arg(headline));
    EXPECT_TRUE(pollUntil(printed(firstPass), kServerFollowLimit)) << qPrintable(lines.join(u'\n'));

    // A file added later goes by its file-system event; its session counts it.
    lines.clear();
    // The list was emptied just before, so a match from here on cannot be a line gathered during
    // the first wait.
    writeTree({{QStringLiteral("later.txt"), "added later\n"}});
    const QRegularExpression byEvent(QStringLiteral("^%1 at \\d\\d:\\d\\d — 1 file$").arg(headline));
    EXPECT_TRUE(pollUntil(printed(byEvent), kServerFollowLimit)) << qPrintable(lines.join(u'\n'));
    // The program polls until it is stopped, so the test kills it, waits for its end and then
    // reads what is still buffered.
    program.kill();
    program.waitForFinished();
    lines += QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Only neighbours are compared, since a line may rightly come back after a different one has
    // been printed in between.
    for (qsizetype index = 0; index < lines.size(); ++index) {
        EXPECT_FALSE(lines[index].contains(QStringLiteral("Status"))) << "a raw status key: " << qPrintable(lines[index]);
        if (index > 0) {
            EXPECT_NE(lines[index], lines[index - 1]) << "printed on change only";
        }
    }
}

// A window's hold is a hold of its own, and the line says it: a pause the user
// makes while the window is open outlasts the window.
TEST_F(StatusLineProgram, APauseSaysWhatHoldsTheBackupAndAWindowLiftsOnlyItsOwn)
{
    // Here the program starts before the hold is placed, so the pause has to show up as a change.
    QProcess program;
    program.start(QStringLiteral(QV_STATUS_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    QStringList lines;
    const auto printed = [&](const QString& wanted) {
        return [&, wanted] {
            program.waitForReadyRead(100);
            lines += QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            return lines.contains(wanted);
        };
    };
    const QString paused = headlineForView(BackupStatusView::Pause);
    m_client.holdForWindow(qbackupstatus::kHoldPreferences);
    EXPECT_TRUE(pollUntil(printed(paused + QStringLiteral(" — The preferences window is open")), kServerFollowLimit))
        << qPrintable(lines.join(u'\n'));

    // The user's pause is added while the window's hold is still in place. With the two calls
    // swapped, the backup would be free for a moment and the test would no longer show that
    // releasing one leaves the other.
    m_client.pause();
    m_client.releaseWindowHold(qbackupstatus::kHoldPreferences);
    // The bare headline means the window's hold is gone from the reply while the pause itself
    // remains.
    EXPECT_TRUE(pollUntil(printed(paused), kServerFollowLimit)) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(status(), qbackupstatus::qbackupdStatusPause) << "the user's pause outlasts the window";

    // No hold is left after the window's release, so resuming must take the service out of the
    // pause.
    m_client.resumeBackup();
    EXPECT_TRUE(pollUntil([this] { return status() != qbackupstatus::qbackupdStatusPause; }, kServerFollowLimit));
    program.kill();
    program.waitForFinished();
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("unreachable"))) << qPrintable(line);
}
