#include "platform/signals/QuitRequests.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>

namespace {

constexpr int kMarkerWaitMs = 60000;

TEST(QuitRequests, InterruptAndTerminateBecomeOneQuitRequestEach)
{
    platform::QuitRequests requests;
    ASSERT_TRUE(requests.catchesSignals());
    QSignalSpy spy(&requests, &platform::QuitRequests::quitRequested);
    // raise() sends to this thread, where the signals are blocked and read from the signalfd.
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
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
    EXPECT_FALSE(sigismember(&blocked, SIGABRT));
    EXPECT_FALSE(sigismember(&blocked, SIGFPE));
}

TEST(QuitRequests, SignalsAreUnblockedAgainAfterwards)
{
    {
        platform::QuitRequests requests;
    }
    sigset_t blocked;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
    EXPECT_FALSE(sigismember(&blocked, SIGTERM));
    EXPECT_FALSE(sigismember(&blocked, SIGINT));
}

} // namespace
