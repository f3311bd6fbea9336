#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What the notification pane edits: whether the e-mailed backup reports are
// sent, to whom, which notices they carry and on which schedule. Stored whole
// as the report settings dictionary of the main settings domain, which the
// report timer reads.
//
// Loading applies a stored dictionary onto what the pane shows: keys it lacks
// leave their controls alone, and a notice is only ever turned on by it.
// Saving checks the typed numbers first; a form with a problem is not stored.
class QVNotificationSettings {
public:
    enum class Kind { Daily, Weekly, Monthly };

    // The typed day count and storage percentage must read as whole numbers
    // within these bounds.
    static constexpr int kMinimumDays = 1;
    static constexpr int kMaximumPercent = 100;
    static constexpr int kMinimumPercent = 1;

    QStringList emails;
    bool reportsOn = false;
    bool completedNotice = false;
    bool noBackupNotice = false;
    QString noBackupDays;
    bool storageNotice = false;
    QString storagePercent;
    Kind kind = Kind::Daily;
    // The chosen kind's first report time; only minutes count.
    QDateTime startTime;
    // Report periods between two reports, at least one.
    int interval = 1;

    // Applies the stored dictionary; `now` stands in for a start time that does not read.
    void load(const QVariantMap& stored, const QDateTime& now);
    // Empty when the form can be saved, else a sentence for the user.
    QString problem() const;
    // The dictionary to store, its next report time stepped from the start
    // time to the first one that is not earlier than `now`.
    QVariantMap toDictionary(const QDateTime& now) const;

    static QString kindName(Kind kind);

private:
    void loadOptions(const QVariant& options);
    QVariantList optionsList() const;
};
