/*
 * Sends real signals to the test process and to a child, and checks who reacts. Requests are
 * observed through a QSignalSpy, whose wait runs the event loop that delivers them; signal actions
 * and the mask are read back from the system.
 */
#include "platform/signals/QuitRequests.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr int kMarkerWaitMs = 60000;

TEST(QuitRequests, InterruptAndTerminateBecomeOneQuitRequestEach)
{
    platform::QuitRequests requests;
    ASSERT_TRUE(requests.catchesSignals());
    QSignalSpy spy(&requests, &platform::QuitRequests::quitRequested);
    // The handler has run when raise returns, but quitRequested follows only once wait runs the
    // event loop.
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(spy.wait(kMarkerWaitMs));
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_TRUE(spy.count() == 2 || spy.wait(kMarkerWaitMs));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("SIGTERM"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("SIGINT"));
}

TEST(QuitRequests, OtherSignalsKeepTheirDefaultAction)
{
    platform::QuitRequests requests;
    for (const int signal : {SIGABRT, SIGFPE}) {
        struct sigaction action {};
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
    sigset_t blocked;
    // With a null set nothing is blocked; the call only reads the current mask.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
    EXPECT_FALSE(sigismember(&blocked, SIGABRT));
    EXPECT_FALSE(sigismember(&blocked, SIGFPE));
}

// A program started from here (the restore application, the file manager)
// must end on SIGTERM as any other does.
TEST(QuitRequests, AProgramStartedWhileTheyAreCaughtEndsOnTerminate)
{
    platform::QuitRequests requests;
    QSignalSpy spy(&requests, &platform::QuitRequests::quitRequested);
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted(kMarkerWaitMs));
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(kMarkerWaitMs));
    // QProcess reports an end by signal as CrashExit, so the child did not inherit the handler.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(spy.count(), 0);
}

TEST(QuitRequests, TheDefaultActionsComeBackAfterwards)
{
    {
        // Built and destroyed at once: the destructor has to put the earlier actions back.
        platform::QuitRequests requests;
    }
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
}

} // namespace
