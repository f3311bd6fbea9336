#pragma once

#include "interfaces/SyncConflictsProtocol.h"

#include <QString>

// How the tray application answers the sync service's conflict question
// (askConflict): a distributed notification with the question's id and the
// index of the button the user picked.
namespace syncconflictanswer {

inline const QString kNotification = QStringLiteral("com.veltranic.QuarnDrive-Vask.QSyncVaskDConflictAnswered");
inline const QString kQuestionIdKey = QStringLiteral("id");
inline const QString kButtonKey = QStringLiteral("button");

} // namespace syncconflictanswer
