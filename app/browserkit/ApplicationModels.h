#pragma once

#include "app/browserkit/ApplicationGrouping.h"
#include "app/browserkit/BrowserPaths.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QPointer>

#include <functional>

class BrowserIconSource;

// The grid of the applications view: one item per application group, its
// name, icon and file count.
class ApplicationGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setGroups(std::vector<browserkit::applications::Group> groups);
    const std::vector<browserkit::applications::Group>& groups() const { return m_groups; }
    static QIcon iconOf(const browserkit::applications::Application& application);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<browserkit::applications::Group> m_groups;
};

// The files of one application group as a table: name, kind (the
// extension in capitals), folder, modification date, size and versions,
// ordered by name until a column is chosen. Rows follow the owner's upkeep
// in place; a name edited in place is checked against the other names of
// its folder (`siblingNames`) before renameRequested() asks for it. Without
// `siblingNames` the names are read-only.
class ApplicationDetailModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FilenameColumn = 0, KindColumn, PathColumn, DateColumn, SizeColumn, VersionsColumn, ColumnCount };
    enum Role { PathRole = Qt::UserRole + 1 };
    static inline const QString kNoVersions = QStringLiteral("-");

    ApplicationDetailModel(BrowserIconSource* icons, std::function<QStringList(const QString& folder)> siblingNames,
                           QObject* parent = nullptr);

    void setFiles(std::vector<BrowserItem> files);
    const std::vector<BrowserItem>& files() const { return m_files; }
    int rowOfPath(const QString& path) const;
    static QString kindOf(const QString& path);
    static QString columnText(const BrowserItem& file, int column);

    void refreshRow(const QString& path);
    void updateRow(const QString& path, const std::optional<BrowserItem>& item);
    void renameRow(const QString& oldPath, const QString& newPath);
    void removeRow(const QString& path);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    void renameRequested(const QString& oldPath, const QString& newPath);
    void renameRefused(const browserkit::paths::RefusedName& reason);

private:
    QPointer<BrowserIconSource> m_icons;
    std::function<QStringList(const QString&)> m_siblingNames;
    std::vector<BrowserItem> m_files;
};
