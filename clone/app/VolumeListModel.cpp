/*
 * Holds the volumes offered for choice and serves a name, an icon and a tooltip for each row.
 * setVolumes replaces the list inside a model reset, so indexes taken before it no longer hold.
 * The tooltip joins the facts, with bsdName as the bare device name: "sda1" reads as /dev/sda1.
 */
#include "clone/app/VolumeListModel.h"

#include <QApplication>
#include <QLocale>
#include <QStyle>

namespace qvclone::app {

QIcon VolumeListModel::driveIcon()
{
    return QIcon::fromTheme(QStringLiteral("drive-harddisk"), QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon));
}

void VolumeListModel::setVolumes(std::vector<VolumeFacts> volumes)
{
    beginResetModel();
    volumes_ = std::move(volumes);
    endResetModel();
}

int VolumeListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(volumes_.size());
}

QVariant VolumeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const VolumeFacts& volume = volumes_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return volume.name;
    case Qt::DecorationRole:
        return driveIcon();
    case Qt::ToolTipRole:
        return tr("%1 (%2) on /dev/%3, %4 used")
            .arg(volume.name, volume.volumeKind, volume.bsdName,
                QLocale().formattedDataSize(static_cast<qint64>(volume.spaceUsed)));
    default:
        return {};
    }
}

} // namespace qvclone::app
