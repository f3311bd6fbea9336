#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class DirSnapshot;

// The folder sizes of the restore application's list tree: the total of the
// files below a folder (folders' own entries count nothing), computed one
// folder at a time on a worker of its own over a copy of the folder's part
// of the snapshot, since the UI thread patches the shown snapshot meanwhile.
// Sizes are kept for the process and shown in batches: once a second,
// arrived() names every folder whose size came in since.
//
// Only folders three levels below the root or deeper (four components with
// the root: "/a/b/c") get a size. A result for a folder that is no longer
// shown (forgetPending) or that changed meanwhile (invalidate) is dropped.
// UI thread only.
class QRFolderSizes : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinimumComponents = 4;
    static constexpr std::chrono::milliseconds kReloadInterval{1000};

    explicit QRFolderSizes(QObject* parent = nullptr);
    ~QRFolderSizes() override;

    void setSnapshot(std::shared_ptr<const DirSnapshot> snapshot);
    // The size when known; otherwise its computation starts (once) and arrived() names the folder later.
    std::optional<qint64> sizeOfFolder(const QString& path);
    // Whether the folder is deep enough to get a size.
    static bool isSized(const QString& path);
    // The snapshot changed at the path: its size, those of the folders holding it and of those below it go.
    void invalidate(const QString& path);
    // The folders asked for so far are no longer shown: their results are dropped.
    void forgetPending();
    // Waits for the worker (tests, and the end of the owner).
    void waitForDone();

signals:
    void arrived(const QStringList& folders);

private:
    void store(quint64 generation, const QString& path, qint64 size);
    void flush();

    std::shared_ptr<const DirSnapshot> m_snapshot;
    QHash<QString, qint64> m_sizes;
    QSet<QString> m_asked;
    QStringList m_arrived;
    QThreadPool m_worker;
    QTimer m_reload;
    quint64 m_generation = 0;
};
