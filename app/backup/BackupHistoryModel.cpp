#include "app/backup/BackupHistoryModel.h"

#include <QLocale>

BackupHistoryModel::BackupHistoryModel(SizeFormatter formatDecimalSize, QObject* parent)
    : QAbstractTableModel(parent), m_formatSize(std::move(formatDecimalSize))
{
}

void BackupHistoryModel::setBackups(QList<BackupSetData> backups)
{
    beginResetModel();
    m_backups = std::move(backups);
    endResetModel();
}

int BackupHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_backups.size());
}

int BackupHistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BackupHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case PathCellID: return QStringLiteral("Backup Set");
    case DateCellID: return QStringLiteral("Completed");
    case ScanCellID: return QStringLiteral("Files");
    case ScanSizeCellID: return QStringLiteral("Size");
    case DiffCellID: return QStringLiteral("Changes");
    case AddorModifyCellID: return QStringLiteral("Added");
    default: return QVariant();
    }
}

QVariant BackupHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_backups.size()))
        return QVariant();
    const BackupSetData& backup = m_backups.at(index.row());
    if (role == Qt::DisplayRole)
        return text(backup, index.column());
    if (role == SortRole)
        return sortValue(backup, index.column());
    if (role == Qt::TextAlignmentRole && index.column() != PathCellID && index.column() != DateCellID)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && index.column() == PathCellID)
        return backup.backupset_path();
    return QVariant();
}

QString BackupHistoryModel::text(const BackupSetData& backup, int column) const
{
    const auto size = [this](qint64 bytes) {
        const QString formatted = m_formatSize ? m_formatSize(double(bytes)) : QString();
        return formatted.isEmpty() ? QStringLiteral("0") : formatted;
    };
    switch (column) {
    case PathCellID: return backup.backupset_path();
    case DateCellID:
        return backup.backupset_completed_date().isValid()
                   ? QLocale::c().toString(backup.backupset_completed_date().toLocalTime(), kDateFormat)
                   : QString();
    case ScanCellID: return QString::number(backup.total_scanned_files());
    case ScanSizeCellID: return size(backup.total_scanned_size());
    case DiffCellID: return size(backup.diffsize());
    case AddorModifyCellID: return QString::number(backup.added_or_modified());
    default: return QString();
    }
}

QVariant BackupHistoryModel::sortValue(const BackupSetData& backup, int column)
{
    switch (column) {
    case PathCellID: return backup.backupset_path();
    case DateCellID: return backup.backupset_completed_date();
    case ScanCellID: return backup.total_scanned_files();
    case ScanSizeCellID: return backup.total_scanned_size();
    case DiffCellID: return backup.diffsize();
    case AddorModifyCellID: return backup.added_or_modified();
    default: return QVariant();
    }
}
