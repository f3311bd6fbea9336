/*
 * Keeps two row lists: changes go to m_pending at once, while the view reads m_rows, which a
 * queued reload replaces inside a model reset. Download sizes are looked up on the worker pool and
 * return through a queued call to the model's thread, where they are stored as finished text for
 * sizeText to read. Upload sizes are read from the local file each time they are asked for.
 */
#include "app/space/SpaceOperationModel.h"

#include "app/space/QSNeoItemIcons.h"
#include "app/space/QSNeoSpacePaths.h"

#include <QFileInfo>
#include <QIcon>

#include <algorithm>

namespace {
constexpr int kSizeFractionDigits = 2;
constexpr int kSizeLookups = 2;
constexpr QSize kIconSize{32, 32};
} // namespace

SpaceOperationModel::SpaceOperationModel(RemoteSize remoteSize, QObject* parent)
    : QAbstractListModel(parent), m_remoteSize(std::move(remoteSize))
{
    m_formatter.setUseBaseTenUnits(false);
    m_formatter.setMaximumFractionDigits(kSizeFractionDigits);
    // At most two lookups run at once; further ones wait in the pool's queue.
    m_workers.setMaxThreadCount(kSizeLookups);
}

SpaceOperationModel::~SpaceOperationModel()
{
    // Lookups not yet begun are dropped first, otherwise waitForDone would run them all. Those
    // running must end here because they still use the model.
    m_workers.clear();
    m_workers.waitForDone();
}

// A path already listed is overwritten in place and keeps its position: adding a, b, then a again
// leaves a, b.
void SpaceOperationModel::addOperationPath(const QString& path, const QString& fakePath, quint32 direction)
{
    const auto same = [&](const Row& row) { return row.path == path; };
    const Row made{path, fakePath, direction};
    if (auto found = std::find_if(m_pending.begin(), m_pending.end(), same); found != m_pending.end())
        *found = made;
    else
        m_pending.push_back(made);
    if (direction == kDownload) {
        // The size from an earlier download of this path is forgotten, so the row shows none until
        // the new answer arrives.
        m_remoteSizes.remove(path);
        askRemoteSize(path);
    }
    scheduleReload();
}

void SpaceOperationModel::removeOperationPath(const QString& path)
{
    std::erase_if(m_pending, [&](const Row& row) { return row.path == path; });
    scheduleReload();
}

void SpaceOperationModel::removeAllOperations()
{
    m_pending.clear();
    scheduleReload();
}

int SpaceOperationModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SpaceOperationModel::data(const QModelIndex& index, int role) const
{
    // Checked against m_rows, as rowCount is; m_pending may already differ in length.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return qsneospacepaths::nameOf(row.path);
    case Qt::DecorationRole: {
        // By the name alone: the file may be gone, or not here yet.
        const QPixmap type = QSNeoItemIcons::plainIcon(qsneospacepaths::nameOf(row.path), {}, kIconSize);
        return QIcon(QSNeoItemIcons::composeBadgedIcon(
            type, row.direction == kDownload ? QSNeoItemIcons::Badge::Download : QSNeoItemIcons::Badge::Upload, false));
    }
    case Qt::ToolTipRole:
        return row.fakePath.isEmpty() ? QVariant() : QVariant(row.fakePath);
    case PathRole:
        return row.path;
    case DirectionRole:
        return row.direction;
    case StatusRole:
        return int(Started);
    case SizeTextRole:
        return sizeText(row);
    default:
        return {};
    }
}

Qt::ItemFlags SpaceOperationModel::flags(const QModelIndex& index) const
{
    // Rows are shown, never chosen.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QString SpaceOperationModel::localSizeText(const QString& localPath) const
{
    const QFileInfo info(localPath);
    if (!info.exists())
        return kFileNotFound;
    return m_formatter.stringFromNumber(double(info.size()));
}

void SpaceOperationModel::scheduleReload()
{
    // The first change queues the reload and later ones join it: five adds in a row cause one
    // reset.
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    QMetaObject::invokeMethod(this, &SpaceOperationModel::reload, Qt::QueuedConnection);
}

void SpaceOperationModel::reload()
{
    // Cleared before any signal goes out, so a change made by a slot reacting to the reset queues
    // a reload of its own.
    m_reloadScheduled = false;
    beginResetModel();
    m_rows = m_pending;
    endResetModel();
    emit elementsChanged();
}

void SpaceOperationModel::askRemoteSize(const QString& path)
{
    if (!m_remoteSize)
        return;
    // The workers end before the model goes, and a queued call to a deleted
    // model is dropped, so the answer never reaches a model that is gone.
    m_workers.start([this, path, lookup = m_remoteSize] {
        // Runs on a worker thread with its own copy of the lookup; the result reaches the model's
        // members only through the queued call.
        const std::optional<quint64> size = lookup(path);
        QMetaObject::invokeMethod(this, [this, path, size] { rememberRemoteSize(path, size); }, Qt::QueuedConnection);
    });
}

void SpaceOperationModel::rememberRemoteSize(const QString& path, std::optional<quint64> size)
{
    // An unknown size is stored as text too, which keeps it apart from a missing entry, meaning no
    // answer yet.
    m_remoteSizes.insert(path, size ? m_formatter.stringFromNumber(double(*size)) : kFileNotFound);
    // The answer can arrive before the reload that shows its row. No row matches then, and the
    // reload picks up the stored text.
    for (int row = 0; row < int(m_rows.size()); ++row) {
        if (m_rows[size_t(row)].path == path) {
            const QModelIndex changed = index(row);
            emit dataChanged(changed, changed, {SizeTextRole});
        }
    }
}

QString SpaceOperationModel::sizeText(const Row& row) const
{
    if (row.direction != kDownload)
        return localSizeText(row.path);
    return m_remoteSizes.value(row.path);
}
