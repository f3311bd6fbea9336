#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// What the user is asked about one conflict: the texts of the question and
// the codes its buttons answer, in the order the buttons are shown.
struct QSyncConflictQuestion {
    QString header;
    QString message;
    QStringList buttons;
    QList<qint32> codes;
};

// The answers to a conflict (a transfer that finds both sides changed since
// the last one): the configured mode's answer, or the question for the user.
//
// Codes as the engine applies them: 0 cancel (nothing is overwritten; the
// next pass meets the conflict again), 1 and 2 overwrite the destination with
// the source, 3 keep both under a free alternative name.
class SyncConflictResolver {
public:
    static constexpr qint32 kCancel = 0;
    static constexpr qint32 kOverwrite = 1;
    static constexpr qint32 kKeepBoth = 3;

    // What the resolver knows of the conflicting operation.
    struct Conflict {
        qint32 type = 0;
        qint32 direction = 0;
        QString path;            // the operation's path (its name is shown)
        QDateTime cloudModified; // invalid when unknown
        QDateTime localModified; // invalid when unknown
    };

    // The answer of a configured mode; nothing when the user is to be asked
    // ("kQVUnHandled", an unknown value or none). "kQVKeepNew" keeps the newer
    // side by modification time and cancels when a time is unknown or equal.
    static std::optional<qint32> codeForMode(const QString& mode, const Conflict& conflict);
    static QSyncConflictQuestion question(const Conflict& conflict);

    // Whether the operation is a transfer, and which way.
    static bool isUpload(const Conflict& conflict);
    static bool isDownload(const Conflict& conflict);
};
