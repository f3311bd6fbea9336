#include "platform/power/IdleSleepInhibitor.h"

#include "platform/bus/tests/EventLoopWait.h"
#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QThread>

#include <poll.h>
#include <unistd.h>

using platform::IdleSleepInhibitor;

namespace {

QStringList logLines;
void captureLog(const QString& line) { logLines << line; }

// A login manager as small as the test needs, on the test's own bus and on a
// thread of its own (the inhibitor's call blocks the main thread). It hands
// out the write end of a pipe as the lock, so the test can see from the read
// end when every copy of the lock has been closed.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit FakeLoginManager(int lockFd) : m_lockFd(lockFd) {}

    QStringList arguments;

public slots:
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                                 const QString& mode)
    {
        arguments = {what, who, why, mode};
        QDBusUnixFileDescriptor lock(m_lockFd);   // a copy of its own
        ::close(m_lockFd);
        return lock;
    }

private:
    int m_lockFd;
};

// True when every write end of the pipe is closed.
bool writersGone(int readFd)
{
    pollfd entry{readFd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP);
}

} // namespace

TEST(IdleSleepInhibitor, WithoutALoginManagerItIsALoggedNoOp)
{
    // Neither this machine's system bus (absent here) nor the private test
    // bus (no login manager on it) can give a lock.
    for (const QDBusConnection& bus : {QDBusConnection::systemBus(), QDBusConnection::sessionBus()}) {
        logLines.clear();
        platform::log::setSink(captureLog);
        IdleSleepInhibitor inhibitor(QStringLiteral("mirrorhost"), bus);
        const bool acquired = inhibitor.acquire(QStringLiteral("Cloning a volume"));
        platform::log::setSink(nullptr);
        EXPECT_FALSE(acquired);
        EXPECT_FALSE(inhibitor.isActive());
        EXPECT_EQ(logLines.size(), 1);
        inhibitor.release();   // harmless
    }
}

TEST(IdleSleepInhibitor, HoldsTheLoginManagersLockUntilReleased)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int readFd = pipeEnds[0];

    QThread serverThread;
    serverThread.start();
    QDBusConnection serverBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-login-manager"));
    ASSERT_TRUE(serverBus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
    FakeLoginManager manager(pipeEnds[1]);
    manager.moveToThread(&serverThread);
    ASSERT_TRUE(serverBus.registerObject(QString::fromLatin1(IdleSleepInhibitor::kLoginPath), &manager,
                                         QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(serverBus.registerService(QString::fromLatin1(IdleSleepInhibitor::kLoginName)));

    {
        IdleSleepInhibitor inhibitor(QStringLiteral("mirrorhost"), QDBusConnection::sessionBus());
        ASSERT_TRUE(inhibitor.acquire(QStringLiteral("Cloning a volume")));
        EXPECT_TRUE(inhibitor.isActive());
        EXPECT_TRUE(inhibitor.acquire(QStringLiteral("again")));   // still the one lock
        EXPECT_EQ(manager.arguments, (QStringList{QStringLiteral("idle:sleep"), QStringLiteral("mirrorhost"),
                                                  QStringLiteral("Cloning a volume"), QStringLiteral("block")}));
        EXPECT_FALSE(writersGone(readFd)) << "the lock must stay open while held";

        inhibitor.release();
        EXPECT_FALSE(inhibitor.isActive());
        // The fake's own copies go away as its thread finishes the reply.
        EXPECT_TRUE(platform::testing::waitUntil([readFd] { return writersGone(readFd); }))
            << "release must close the lock";
    }

    serverBus.unregisterService(QString::fromLatin1(IdleSleepInhibitor::kLoginName));
    serverBus.unregisterObject(QString::fromLatin1(IdleSleepInhibitor::kLoginPath));
    QDBusConnection::disconnectFromBus(serverBus.name());
    serverThread.quit();
    serverThread.wait();
    manager.moveToThread(QThread::currentThread());
    ::close(readFd);
}

#include "IdleSleepInhibitorTest.moc"
