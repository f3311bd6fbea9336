// A service program's life on the bus: its engine ends before its name is
// given up, so the next caller's service never runs beside an engine that
// still acts on file changes.
#include "services/common/ServiceOperations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>

#include <mutex>

namespace {

const QString kServiceName = QStringLiteral("com.veltranic.QuarnDrive-Vask.test.serveonbus");

bool nameHeld()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kServiceName).value();
}

} // namespace

TEST(ServeOnBus, TheEngineEndsAfterStartUpAndBeforeTheNameGoes)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the tests need a session bus";
    std::mutex stepsMutex;
    QStringList steps;
    const auto step = [&](const QString& name) {
        std::lock_guard lock(stepsMutex);
        steps << name;
    };
    QObject adaptor;
    const auto startUp = [&] {
        step(nameHeld() ? QStringLiteral("start-up, name held") : QStringLiteral("start-up, no name"));
        // A client's close: the loop ends.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
    const auto cancelStartUp = [&] { step(QStringLiteral("start-up cancelled")); };
    const auto endEngine = [&] {
        step(nameHeld() ? QStringLiteral("engine ended, name held") : QStringLiteral("engine ended, no name"));
    };

    EXPECT_EQ(serviceoperations::serveOnBus(kServiceName, &adaptor, startUp, cancelStartUp, endEngine), 0);

    EXPECT_EQ(steps.join(u'|').toStdString(), "start-up, name held|start-up cancelled|engine ended, name held");
    EXPECT_FALSE(nameHeld());
}
