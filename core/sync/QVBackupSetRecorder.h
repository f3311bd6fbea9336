#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// Records the backup set whose pass just ended in the backup-history store:
// the session, what it scanned and what it sent. A pass that sent something
// is stored as a new session unless it repeats the latest one of the same
// path exactly (then only that session's date moves on); a pass that sent
// nothing is stored only when the path's latest session is more than 12 hours
// old, so an idle machine still shows a backup twice a day and no more.
// A pass whose items did not all reach the server is stored as a failed
// session with the number of failed items; passes that keep failing the same
// way move that session's date on instead of adding one each.
class QVBackupSetRecorder {
public:
    // Sessions younger than this are not repeated by a pass that sent nothing.
    static constexpr double kQuietPassInterval = 43200.0; // seconds

    // The status information of the pass, as the service holds it.
    struct PassInfo {
        QVariantMap uploading;
        QVariantMap enqueueing;
        QVariantMap scanning;
        QVariantMap diff;
    };

    // What record() did.
    enum class Outcome { Skipped, Stored, DateUpdated };

    static Outcome record(const QString& path, const QString& sessionIdentifier, const PassInfo& info,
                          const QDateTime& now);
    static Outcome recordIncomplete(const QString& path, const QString& sessionIdentifier, const PassInfo& info,
                                    const QDateTime& now, quint64 failedItems);
};
