#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

// Status dictionaries of the backup service, one per state the status views
// show, as the service sends them. Shared by the tests and the screenshots.
struct BackupStatusFixture {
    QString name;
    std::optional<QVariantMap> status;  // none: the service does not answer
    int cloudReachability = 4;
    bool spaceLimit = false;
    bool nothingSelected = false;  // no folder is chosen for the backup
};

namespace backupfixtures {
QVariantMap idle();
QVariantMap scanning();
QVariantMap enqueueing();
QVariantMap uploading();
QVariantMap pausedByUser();
QVariantMap pausedByScheduler();
QVariantMap completed();
QVariantMap incomplete();
QVariantMap serverUnreachable();
} // namespace backupfixtures

// idle, scanning, enqueueing, uploading, paused by user, paused by scheduler,
// maintenance, space limit, completed, nothing chosen, incomplete, server
// unreachable, no service.
std::vector<BackupStatusFixture> backupStatusFixtures();
