// The other process of the distributed-notification tests. It announces
// itself with "ready", answers every "ping" with a "pong" that carries the
// ping's object and user info plus its own pid, and on "quit" says "bye"
// and exits. It gives up on its own if the test never says "quit".
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/bus/tests/NotificationPeerNames.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    center.addObserver(kPingName, QString(), [&center](const platform::Notification& ping) {
        QVariantMap info = ping.userInfo;
        info.insert(QStringLiteral("peerPid"), QCoreApplication::applicationPid());
        center.postNotification(kPongName, ping.object.toString(), info);
    });
    center.addObserver(kQuitName, QString(), [&center](const platform::Notification&) {
        center.postNotification(kByeName);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    QTimer::singleShot(kPeerLifetimeMs, qApp, &QCoreApplication::quit);
    center.postNotification(kReadyName);
    return application.exec();
}
