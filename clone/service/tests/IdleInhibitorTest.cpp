#include "clone/service/IdleInhibitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <future>

using qvclone::service::IdleInhibitor;

namespace {

constexpr int kWaitMs = 10000;
const QString kConnectionName = QStringLiteral("fake-logind");

// A logind stand-in on the test's private bus: Inhibit answers with the write
// end of a pipe, so the test sees the lock end when the read end reports
// hang-up.
class FakeLogind : public QDBusVirtualObject {
public:
    FakeLogind()
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName))
    {
        // Nothing is registered if the pipe fails, so isRegistered() answers for all three steps.
        registered_ = pipe2(ends_, O_CLOEXEC) == 0 && connection_.registerService(IdleInhibitor::kLogindService)
            && connection_.registerVirtualObject(IdleInhibitor::kLogindPath, this);
    }
    ~FakeLogind() override
    {
        connection_.unregisterObject(IdleInhibitor::kLogindPath);
        connection_.unregisterService(IdleInhibitor::kLogindService);
        QDBusConnection::disconnectFromBus(kConnectionName);
        close(ends_[0]);
        // Still open only if no Inhibit call came.
        if (ends_[1] >= 0)
            close(ends_[1]);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Inhibit"))
            return false;
        arguments = message.arguments();
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends_[1]))));
        // Only the service's copy is left open.
        close(ends_[1]);
        ends_[1] = -1;
        return true;
    }

    bool isRegistered() const { return registered_; }
    bool lockEnded() const
    {
        pollfd read {ends_[0], POLLIN, 0};
        // A timeout of 0 only looks and does not wait. Nothing is ever written to the pipe, so the
        // hang-up is the one sign, and it comes when the last write end is closed.
        return poll(&read, 1, 0) == 1 && (read.revents & POLLHUP);
    }

    QVariantList arguments;

private:
    QDBusConnection connection_;
    int ends_[2] = {-1, -1};
    bool registered_ = false;
};

} // namespace

TEST(IdleInhibitor, HoldsLogindsLockUntilReleased)
{
    FakeLogind logind;
    ASSERT_TRUE(logind.isRegistered());
    IdleInhibitor inhibitor(QDBusConnection::sessionBus());
    // The clone thread asks, while this thread serves the stand-in.
    auto granted = std::async(std::launch::async, [&]() { return inhibitor.acquire(QStringLiteral("Cloning Disk")); });
    QDeadlineTimer deadline(kWaitMs);
    // wait_for with zero seconds asks whether acquire is done without blocking, so this thread
    // stays free to answer it.
    while (granted.wait_for(std::chrono::seconds(0)) != std::future_status::ready && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_TRUE(granted.get());
    // In logind's order: what is inhibited, who asks, why, and the mode.
    EXPECT_EQ(logind.arguments,
        (QVariantList{"idle:sleep", "QuarnClone", "Cloning Disk", "block"}));
    EXPECT_TRUE(inhibitor.isHeld());
    EXPECT_FALSE(logind.lockEnded());
    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());
    // Checked at once, so release() must have closed the descriptor by the time it returns.
    EXPECT_TRUE(logind.lockEnded());
}

TEST(IdleInhibitor, WithoutLogindNothingIsHeld)
{
    IdleInhibitor inhibitor(QDBusConnection::sessionBus());
    EXPECT_FALSE(inhibitor.acquire(QStringLiteral("Cloning Disk")));
    EXPECT_FALSE(inhibitor.isHeld());
}
