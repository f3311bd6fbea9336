#pragma once

#include "app/backup/NeoFileSystemItem.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>

class AQVExclusionsViewController;

// One of the selection editor's two trees as an item model: the inclusion
// tree (the computer's folders, ticked to back them up) or the exclusion tree
// (each included folder as a root, with the items inside it ticked to leave
// them out). Children are listed when a row is first expanded. The tick boxes
// read the editor's lists; a click hands the new state to the editor, which
// changes its lists and asks both trees to refresh.
class SelectionTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Tree { Inclusions, Exclusions };
    // Column identifiers: the name carries the tick box and the icon.
    enum Column { FileName, FileSize, ColumnCount };

    SelectionTreeModel(Tree tree, AQVExclusionsViewController* editor, QObject* parent = nullptr);

    Tree tree() const { return m_tree; }
    NeoFileSystemItem* itemAt(const QModelIndex& index) const;
    // The index of a listed item (an invalid index when the tree has not
    // listed it).
    QModelIndex indexOf(const NeoFileSystemItem* item) const;

    // Builds the tree again from fresh root items.
    void reload();
    // The lists changed: every listed item takes them, items that became
    // included (or excluded) fold away, and the tick boxes are drawn again.
    void refresh();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const NeoFileSystemItem::List& childrenOf(NeoFileSystemItem* item) const;
    bool isExpandable(NeoFileSystemItem* item) const;
    // Included in the inclusion tree, excluded in the exclusion tree.
    bool isMarked(const NeoFileSystemItem* item) const;
    std::optional<Qt::CheckState> checkState(const NeoFileSystemItem* item) const;
    void refreshBelow(NeoFileSystemItem* item, const QModelIndex& index);
    void rememberRows(const NeoFileSystemItem::List& items);

    Tree m_tree;
    AQVExclusionsViewController* m_editor;
    NeoFileSystemItem::List m_roots;
    QSet<const NeoFileSystemItem*> m_listed;
    QHash<const NeoFileSystemItem*, int> m_rows;
};
