// Stands in for one of the system's other applications in tests: owns the bus
// name given as its argument on the session bus, says so on standard output,
// and runs until it is ended.
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2 || !QDBusConnection::sessionBus().registerService(QString::fromUtf8(argv[1])))
        return 1;
    std::printf("holding %s\n", argv[1]);
    std::fflush(stdout);
    return QCoreApplication::exec();
}
