#pragma once

#include "app/coordinator/QVNeoFileSizeFormatter.h"
#include "app/widgets/QVSpaceNeoCell.h"

#include <QAbstractListModel>
#include <QHash>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <vector>

// The rows of the live operation table: one per file the sync service is
// transferring, keyed by its path (the local path of an upload, the remote
// path of a download), in the order they started. A row shows the file's
// type icon with the transfer's direction as its badge, the name, the size
// (or "File not found") and that it is running.
//
// Changes made in one pass of the event loop reach the view as one reset,
// so a burst of starts and completions redraws once. A download's size is
// asked of the sync service on a worker thread (the answer may take a
// while); until it comes the row shows no size. Use from the main thread.
class SpaceOperationModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The size text and the busy bar go under the roles the row's cell
    // (QVSpaceNeoCell) draws; these follow them.
    enum Role {
        PathRole = Qt::UserRole + 10,
        DirectionRole,
        StatusRole,
    };
    static constexpr int SizeTextRole = QVSpaceNeoCell::SubtitleRole;
    // Row status codes; every row stored is Started.
    enum Status { Submitted = 0, Progress = 1, Started = 2 };
    enum Direction : quint32 { kUpload = 1, kDownload = 2 };

    // The size of a remote item in bytes (none: the service does not know it).
    // Called on a worker thread.
    using RemoteSize = std::function<std::optional<quint64>(const QString& remotePath)>;

    static inline const QString kFileNotFound = QStringLiteral("File not found");

    explicit SpaceOperationModel(RemoteSize remoteSize, QObject* parent = nullptr);
    ~SpaceOperationModel() override;

    // Adds the row of `path`, replacing one of the same path.
    void addOperationPath(const QString& path, const QString& fakePath, quint32 direction);
    void removeOperationPath(const QString& path);
    void removeAllOperations();
    // The rows as they will be shown after the pending reload.
    int pendingRowCount() const { return int(m_pending.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The size text of an upload's local file: "File not found" when it cannot be read.
    QString localSizeText(const QString& localPath) const;

signals:
    // The rows changed (after the coalesced reload).
    void elementsChanged();

private:
    struct Row {
        QString path;
        QString fakePath;
        quint32 direction = 0;
    };
    void scheduleReload();
    void reload();
    void askRemoteSize(const QString& path);
    void rememberRemoteSize(const QString& path, std::optional<quint64> size);
    QString sizeText(const Row& row) const;

    RemoteSize m_remoteSize;
    QVNeoFileSizeFormatter m_formatter;
    std::vector<Row> m_rows;
    std::vector<Row> m_pending;
    bool m_reloadScheduled = false;
    // Known download sizes by remote path: a size text, or "File not found".
    QHash<QString, QString> m_remoteSizes;
    QThreadPool m_workers;
};
