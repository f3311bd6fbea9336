#pragma once

#include <QAbstractItemModel>
#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class DirSnapshot;

// The backup's snapshot as a tree, each folder listed the first time it is
// opened. A stand-in until the snapshot browsers exist: small on purpose and
// used only through QAbstractItemModel, selectedPaths() and reset().
//
// Reads the snapshot on the UI thread only, where it is also changed.
class SnapshotTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, ModifiedColumn, ColumnCount };
    static constexpr int PathRole = Qt::UserRole + 1;
    static constexpr int IsFolderRole = Qt::UserRole + 2;

    struct Options {
        bool foldersOnly = false;
        bool showHiddenFiles = false;
        // The size text of a byte count.
        std::function<QString(qint64)> formatSize;
    };

    explicit SnapshotTreeModel(Options options, QObject* parent = nullptr);
    ~SnapshotTreeModel() override;

    // Shows `snapshot` (none: an empty tree) from its root again.
    void reset(std::shared_ptr<DirSnapshot> snapshot);
    // Lists the folder again after the snapshot changed below it.
    void reloadFolder(const QString& path);
    QString pathOf(const QModelIndex& index) const;
    // The index of the item at the path, listing the folders on the way; invalid when there is none.
    QModelIndex indexOfPath(const QString& path);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Node {
        QString path;
        QString name;
        bool isFolder = false;
        qint64 size = 0;
        QDateTime modified;
        Node* parent = nullptr;
        bool listed = false;
        std::vector<std::unique_ptr<Node>> children;
    };

    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(Node* node) const;
    std::vector<std::unique_ptr<Node>> listChildren(Node* folder) const;

    Options m_options;
    std::shared_ptr<DirSnapshot> m_snapshot;
    std::unique_ptr<Node> m_root;
};
