#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

// The system's own applications that the tray application ends when the
// device is disconnected or the application quits: the restore application
// and the file-space application, each known by the name it owns on the
// session bus.
class RunningApplications {
public:
    // The file-space application's name (the restore application's is the
    // menu bar's, which watches it).
    static inline const QString kSpaceApplicationBusName = QStringLiteral("com.veltranic.QuarnDrive-Vask.QuarnSpace");

    // Asks the owner of each name that is taken to end (SIGTERM, which our
    // programs answer by quitting cleanly), in order, until `limit` were
    // asked; answers how many. An owner that runs as another user, or whose
    // process the bus cannot name, is left alone.
    static int terminate(const QStringList& busNames, int limit,
                         const QDBusConnection& bus = QDBusConnection::sessionBus());
};
