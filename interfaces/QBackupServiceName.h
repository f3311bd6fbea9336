#pragma once

#include <QString>

// The bus name the backup service program is registered and activated under.
inline const QString kQBackupServiceName = QStringLiteral("com.veltranic.QuarnDrive-Vask.qbackup");
