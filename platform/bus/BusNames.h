#pragma once

#include <QString>

// The one place that turns a service's bus name into the other D-Bus names
// its object is reached by. Bus names may contain "-", interface names and
// object paths may not, so every name is derived here and nowhere else:
//   "com.veltranic.QuarnDrive-Vask.qbackup"
//     interface   "com.veltranic.QuarnDrive_Vask.qbackup"
//     object path "/com/veltranic/QuarnDrive_Vask/qbackup"
//     error name  "com.veltranic.QuarnDrive_Vask.qbackup.Error"
namespace platform::busnames {

QString interfaceName(const QString& serviceName);
QString objectPath(const QString& serviceName);
// The D-Bus error name under which the service replies with a platform::Error.
QString errorName(const QString& serviceName);

} // namespace platform::busnames
