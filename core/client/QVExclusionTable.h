#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

// The exclusion entries of each side: a name ("node_modules") excludes that
// name anywhere, an absolute path excludes the item and everything below it.
// Owns its lock; every function is safe from any thread.
class QVExclusionTable {
public:
    QStringList localExclusionsPaths() const;
    QStringList remoteExclusionsPaths() const;
    void addLocalExclusionPath(const QString& entry);
    void removeLocalExclusionPath(const QString& entry);
    void addRemoteExclusionPath(const QString& entry);
    void removeRemoteExclusionPath(const QString& entry);

    // Whether an entry excludes the path; canStopExclusion (when given) is set
    // for a path entry to whether the path is that very entry.
    static bool isExcludedByEntries(const QString& path, const QStringList& entries, bool* canStopExclusion);

private:
    mutable std::mutex m_mutex;
    QStringList m_localExclusionsPath;  // guarded by m_mutex
    QStringList m_remoteExclusionsPath; // guarded by m_mutex
};
