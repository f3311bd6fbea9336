#pragma once

#include <QString>

#include <optional>

// When the newest backup session of the backup history completed, as
// "yyyy-MM-dd HH:mm:ss" in local time; none without a session. For the
// status report of a server task when the backup service names none.
std::optional<QString> lastBackupDateFromHistory();
