#pragma once

#include "interfaces/qbackup_xpcProtocol.h"

#include <QString>

// The bus name the backup service program is registered and activated under.
inline const QString kQBackupServiceName = QString::fromLatin1(qbackup_xpcProtocol::kBusName);
