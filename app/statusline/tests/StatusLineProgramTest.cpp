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
    const QRegularExpression completed(
        QStringLiteral("^%1 at \\d\\d:\\d\\d — \\d+ files?$").arg(headlineForView(BackupStatusView::BackupCompleted)));
    QStringList lines;
    const auto printedCompleted = [&] {
        program.waitForReadyRead(100);
        lines += QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return completed.match(line).hasMatch(); });
    };
    EXPECT_TRUE(pollUntil(printedCompleted, kServerFollowLimit)) << qPrintable(lines.join(u'\n'));
    program.kill();
    program.waitForFinished();
    lines += QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : std::as_const(lines))
        EXPECT_FALSE(line.contains(QStringLiteral("Status"))) << "a raw status key: " << qPrintable(line);
    // The backup line and the sync line each once: nothing changed meanwhile.
    EXPECT_EQ(lines.size(), 2) << qPrintable(lines.join(u'\n'));
}
