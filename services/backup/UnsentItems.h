#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <mutex>

class QVSyncOperation;

// The items of the backup sets that the server does not hold: those whose
// upload failed and is tried again later, and those set aside with the reason
// the user is shown (refused by the server for good, a path too long for it,
// not readable). A pass ends completed only when there is none; otherwise
// incomplete, with the count. Fed by every finished operation; an item that
// no longer exists on this computer is no item of a set and is forgotten.
// Safe from any thread.
class UnsentItems {
public:
    // Keys of the pass-end information (completed or incomplete) the service adds.
    static inline const QString kFailedKey = QStringLiteral("failed");
    static inline const QString kSetAsideKey = QStringLiteral("set_aside");

    static inline const QString kNotReadableReason = QStringLiteral("not readable");
    static inline const QString kRefusedReason = QStringLiteral("refused by the server");

    // Takes what the finished operation tells about its items.
    void noteFinished(const QVSyncOperation& operation);

    void failed(const QString& path);
    void setAside(const QString& path, const QString& reason);
    // On the server now: the item, and for a folder whose whole tree (or, with
    // `oneLevel`, whose items) went through, every failure beneath it.
    void sent(const QString& path, bool folder, bool oneLevel);
    // Gone from this computer, with everything beneath it.
    void removed(const QString& path);

    bool isEmpty();
    // {"failed": count, "set_aside": {path: reason}}.
    QVariantMap passEndInfo();

private:
    void forgetVanishedLocked();

    std::mutex m_mutex;
    QSet<QString> m_failing;              // guarded by m_mutex
    QHash<QString, QString> m_setAside;   // guarded by m_mutex: path -> reason
};
