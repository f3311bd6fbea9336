// A small service program for the bus tests: started by D-Bus activation
// through its generated activation file, it serves one object with methods of
// every kind a real service has (reply, one-way, out-value, error, close).
#include "platform/bus/BusCallContext.h"
#include "platform/bus/BusCaller.h"
#include "platform/bus/BusService.h"
#include "platform/bus/tests/ToyServiceName.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

class ToyService : public QObject, public platform::BusCallContext {
    Q_OBJECT
    // What introspection shows of the object's own interface (a generated adaptor carries all of it).
    Q_CLASSINFO("D-Bus Introspection", ""
                "  <interface name=\"com.veltranic.QuarnDrive_Vask.test.toy\">\n"
                "    <method name=\"processId\"><arg type=\"x\" direction=\"out\"/></method>\n"
                "  </interface>\n")
public:
    Q_SCRIPTABLE QVariantMap echo(const QVariantMap& values) { return values; }
    Q_SCRIPTABLE QVariantList echoList(const QVariantList& values) { return values; }
    Q_SCRIPTABLE QByteArray echoData(const QByteArray& data) { return data; }
    Q_SCRIPTABLE qint64 processId() { return QCoreApplication::applicationPid(); }
    Q_SCRIPTABLE void remember(const QString& text) { m_remembered = text; }
    Q_SCRIPTABLE QString remembered() { return m_remembered; }
    Q_SCRIPTABLE bool classify(qint64 number, bool& isEven)
    {
        isEven = number % 2 == 0;
        return number > 0;
    }
    Q_SCRIPTABLE QVariant nothing() { return {}; }
    Q_SCRIPTABLE QString refuse(const QString& why)
    {
        failCall(platform::Error(QStringLiteral("ToyDomain"), 7, why));
        return QStringLiteral("not this");
    }
    Q_SCRIPTABLE QVariantMap whoIsCalling()
    {
        return {{QStringLiteral("uid"), caller()->uid()},
                {QStringLiteral("pid"), caller()->pid()},
                {QStringLiteral("executable"), caller()->executable()},
                {QStringLiteral("uniqueName"), caller()->uniqueName()}};
    }
    Q_SCRIPTABLE void stall(int milliseconds) { QThread::msleep(milliseconds); }
    Q_SCRIPTABLE void close() { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }

    // Public but not marked for the bus: must not be reachable.
    void notExported() {}

private:
    QString m_remembered;
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ToyService toy;
    platform::BusService service(QString::fromLatin1(kToyServiceName), &toy);
    if (service.start())
        return 1;
    QObject::connect(&service, &platform::BusService::connectionLost, &application, &QCoreApplication::quit);
    return application.exec();
}

#include "ToyServiceMain.moc"
