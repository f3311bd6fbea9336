#include "restore/QRSingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>

// Two starts of the program, each with its own bus connection: the second
// gives way and the first is asked to raise its window.
TEST(RestoreSingleInstance, ASecondStartGivesWayAndRaisesTheFirst)
{
    QRSingleInstance first(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "first"));
    ASSERT_TRUE(first.claim());
    QSignalSpy raised(&first, &QRSingleInstance::activationRequested);

    const QDBusConnection secondBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second");
    QFuture<bool> second = QtConcurrent::run([secondBus] { return QRSingleInstance(secondBus).claim(); });
    EXPECT_TRUE(raised.wait(5000));
    second.waitForFinished();
    EXPECT_FALSE(second.result());
    QDBusConnection::disconnectFromBus("second");
}

TEST(RestoreSingleInstance, TheNameIsFreeAgainOnceTheFirstEnds)
{
    {
        QRSingleInstance first(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "one"));
        ASSERT_TRUE(first.claim());
    }
    QRSingleInstance next(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "two"));
    EXPECT_TRUE(next.claim());
}
