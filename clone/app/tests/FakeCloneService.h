#pragma once

#include "interfaces/CloneServiceContract.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

#include <atomic>

namespace qvclone::app::test {

// The clone service's name on the test's session bus, on a connection of
// its own: it answers isExecuting, notes the starts and stops it gets, and
// sends the service's signals when told, as the real one does. It answers
// on a thread of its own, since the window under test waits for answers on
// the main thread.
class FakeCloneService : public QDBusVirtualObject {
public:
    static inline const QString kConnection = QStringLiteral("fake-clone-service");

    FakeCloneService()
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection))
    {
        thread_.start();
        moveToThread(&thread_);
        registered_ = connection_.registerService(kCloneServiceName)
            && connection_.registerVirtualObject(kCloneServicePath, this);
    }
    ~FakeCloneService() override
    {
        connection_.unregisterObject(kCloneServicePath);
        connection_.unregisterService(kCloneServiceName);
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus(kConnection);
    }

    bool isRegistered() const { return registered_; }
    void post(const QString& signal, const QVariantMap& info)
    {
        QDBusMessage message = QDBusMessage::createSignal(kCloneServicePath, kCloneServiceInterface, signal);
        message << info;
        connection_.send(message);
    }
    // Runs the event loop until the condition holds (or a generous limit passes).
    template <typename Condition>
    static bool waitFor(Condition condition)
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kSliceMs);
        return condition();
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        const QMutexLocker lock(&mutex_);
        if (member == QLatin1String("isExecuting")) {
            connection.send(message.createReply(QVariantList{executing.load()}));
        } else if (member == QLatin1String("startCloneWithOptions")) {
            starts.push_back(qdbus_cast<QVariantMap>(message.arguments().value(0)));
        } else if (member == QLatin1String("stopClone")) {
            ++stops;
            connection.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }

    std::vector<QVariantMap> startsSoFar()
    {
        const QMutexLocker lock(&mutex_);
        return starts;
    }
    int stopsSoFar()
    {
        const QMutexLocker lock(&mutex_);
        return stops;
    }
    void clearStarts()
    {
        const QMutexLocker lock(&mutex_);
        starts.clear();
    }

    std::atomic<bool> executing = false;

private:
    static constexpr int kWaitMs = 10000;
    static constexpr int kSliceMs = 20;

    QMutex mutex_;
    std::vector<QVariantMap> starts;
    int stops = 0;
    QThread thread_;
    QDBusConnection connection_;
    bool registered_ = false;
};

} // namespace qvclone::app::test
