/*
 * Checks the log's text, its debug switches, URL trimming, the handler for uncaught exceptions and
 * the decorated form of a line. Tests that read log lines hold a CapturedLog, which routes them
 * into the shared list until it goes out of scope. The exception test has to let a process die, so
 * it runs as a death test and matches stderr instead.
 */
#include "platform/log/Log.h"
#include "platform/log/UncaughtException.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

#include <cerrno>
#include <unistd.h>

namespace {
QStringList captured;
void capture(const QString& line) { captured << line; }

struct CapturedLog {
    // Clearing first keeps lines of an earlier test out of the counts.
    CapturedLog() { captured.clear(); platform::log::setSink(capture); }
    ~CapturedLog() { platform::log::setSink(nullptr); }
};
} // namespace

TEST(Log, LinesCarryFunctionAndLine)
{
    CapturedLog log;
    QV_LOG("uploaded %d bytes of %s", 42, "a.txt");
    // Must stay directly below the QV_LOG line, whose number it works out.
    const int line = __LINE__ - 1;
    ASSERT_EQ(captured.size(), 1);
    // googletest puts the body of a TEST into a method called TestBody, hence the function name
    // here.
    EXPECT_EQ(captured.first(),
              QStringLiteral("TestBody [Line %1] uploaded 42 bytes of a.txt").arg(line));
}

TEST(Log, DebugLinesFollowTheirSwitch)
{
    CapturedLog log;
    QV_DEBUG("QBackupD", "hidden");
    platform::log::setDebugEnabled("QBackupD", true);
    QV_DEBUG("QBackupD", "shown");
    QV_DEBUG("QSyncVaskD", "hidden too");
    platform::log::setDebugEnabled("QBackupD", false);
    // Two of the three debug lines are dropped: one comes before its switch is on, one has a name
    // whose switch was not turned on here.
    ASSERT_EQ(captured.size(), 1);
    EXPECT_TRUE(captured.first().endsWith("shown"));
}

TEST(Log, SafeUrlDropsQueryAndCredentials)
{
    const QUrl url("https://user:pw@example.com:8443/api/2/qss/upload_chunk?password=x&auth_token=y#f");
    EXPECT_EQ(platform::log::safeUrl(url), "https://example.com:8443/api/2/qss/upload_chunk");
}

[[noreturn]] void failBadly()
{
    throw std::runtime_error("disk on fire");
}

// An exception that leaves a function which promised none goes straight to
// the terminate handler, as one escaping a thread or the event loop would.
void failWhereNothingCatches() noexcept
{
    failBadly();
}

TEST(LogDeathTest, UncaughtExceptionsAreLoggedBeforeTheProcessEnds)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The (.|\n)* parts let the match run across lines, so the pattern fixes the order in which
    // the message and the hex address appear.
    EXPECT_DEATH(
        {
            platform::log::installUncaughtExceptionHandler();
            failWhereNothingCatches();
        },
        "in handler uncaught exception: disk on fire(.|\n)*in handler \\(0x(.|\n)*in handler uncaught exception: \\(");
}

TEST(Log, LinesNameTheProgramAndASeverityAndThePriorityForTheJournal)
{
    const QString pid = QString::number(::getpid());
    const QString program = QString::fromLocal8Bit(program_invocation_short_name);
    // A journal line gains a leading priority in angle brackets: 3 for an error, 4 for a warning,
    // 7 for debug. Without the journal the same warning starts with the program name.
    const struct {
        platform::log::Severity severity;
        bool toJournal;
        QString expected;
    } cases[] = {
        {platform::log::Severity::Info, false, program + '[' + pid + "] info: f [Line 1] text"},
        {platform::log::Severity::Warning, false, program + '[' + pid + "] warning: f [Line 1] text"},
        {platform::log::Severity::Warning, true, "<4>" + program + '[' + pid + "] warning: f [Line 1] text"},
        {platform::log::Severity::Error, true, "<3>" + program + '[' + pid + "] error: f [Line 1] text"},
        {platform::log::Severity::Debug, true, "<7>" + program + '[' + pid + "] debug: f [Line 1] text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::log::decoratedLine(c.severity, QStringLiteral("f [Line 1] text"), c.toJournal), c.expected);
}
