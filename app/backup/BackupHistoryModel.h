#pragma once

#include "core/history/BackupSetData.h"

#include <QAbstractTableModel>
#include <QList>

#include <functional>

// The recorded backup sessions, one row each, in the order given (the
// store's: oldest first). Each column has an identifier that decides its
// contents, wherever the user drags it; SortRole gives the raw value that
// the column sorts by.
class BackupHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { PathCellID, DateCellID, ScanCellID, ScanSizeCellID, DiffCellID, AddorModifyCellID, ColumnCount };
    static constexpr int SortRole = Qt::UserRole + 1;
    // Short enough for every column to fit the main window's width.
    static inline const QString kDateFormat = QStringLiteral("d MMM yyyy HH:mm");

    using SizeFormatter = std::function<QString(double bytes)>;

    explicit BackupHistoryModel(SizeFormatter formatDecimalSize, QObject* parent = nullptr);

    void setBackups(QList<BackupSetData> backups);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(const BackupSetData& backup, int column) const;
    static QVariant sortValue(const BackupSetData& backup, int column);

    SizeFormatter m_formatSize;
    QList<BackupSetData> m_backups;
};
