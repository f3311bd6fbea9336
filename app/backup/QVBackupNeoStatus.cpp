/*
 * Serves the upload list from two stores: setElement() and removeAllElements() change m_pending,
 * and reloadData() copies it into m_rows, the only store the view reads. A zero-interval timer
 * joins the two, so a clear followed by many inserts costs one model reset. The map's path key
 * gives one row per file and the sort order.
 */
#include "app/backup/QVBackupNeoStatus.h"

#include "app/widgets/QVSpaceNeoCell.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QStringList>

#include <cmath>

namespace {

constexpr qint64 kSecondsPerHour = 3600;
constexpr qint64 kSecondsPerMinute = 60;
constexpr double kFullPercent = 100.0;

QString counted(qint64 count, const char* one, const char* many)
{
    return count == 1 ? QStringLiteral("1 %1").arg(QLatin1String(one))
                      : QStringLiteral("%1 %2").arg(count).arg(QLatin1String(many));
}

// "1 hour 2 minutes 5 seconds", leaving out the parts that are zero.
QString remainingText(qint64 seconds)
{
    // With 3725 seconds this gives 1 hour, a rest of 125, then 2 minutes and 5 seconds; 3600 gives
    // just "1 hour". Zero would give an empty text, which subtitle() prevents by asking for at
    // least one second.
    const qint64 hours = seconds / kSecondsPerHour;
    const qint64 rest = seconds - kSecondsPerHour * hours;
    const qint64 minutes = rest / kSecondsPerMinute;
    const qint64 secs = rest - kSecondsPerMinute * minutes;
    QStringList parts;
    if (hours > 0)
        parts << counted(hours, "hour", "hours");
    if (minutes > 0)
        parts << counted(minutes, "minute", "minutes");
    if (secs > 0)
        parts << counted(secs, "second", "seconds");
    return parts.join(QLatin1Char(' '));
}

} // namespace

QVBackupNeoStatus::QVBackupNeoStatus(SizeFormatter formatBinarySize, QObject* parent)
    : QAbstractListModel(parent), m_formatSize(std::move(formatBinarySize))
{
    m_reload.setSingleShot(true);
    m_reload.setInterval(0);
    connect(&m_reload, &QTimer::timeout, this, &QVBackupNeoStatus::reloadData);
}

void QVBackupNeoStatus::setElement(const QString& filePath, const QVariantMap& entry)
{
    QVariantMap row = entry;
    // m_rows holds only the map's values, so the path has to travel inside the entry for data() to
    // find it.
    row.insert(kQVBackupStatusFilePath, filePath);
    m_pending[filePath] = row;
    scheduleReload();
}

void QVBackupNeoStatus::removeAllElements()
{
    m_pending.clear();
    scheduleReload();
}

void QVBackupNeoStatus::scheduleReload()
{
    // A burst of changes in one turn of the event loop resets the view once.
    m_reload.start();
}

void QVBackupNeoStatus::reloadData()
{
    // A direct call also cancels the scheduled one, which would reset the view a second time for
    // the same changes.
    m_reload.stop();
    beginResetModel();
    m_rows.clear();
    // m_pending is copied, not emptied, so a later setElement() adds to or replaces among the rows
    // already shown.
    for (const auto& [path, entry] : m_pending)
        m_rows.push_back(entry);
    endResetModel();
}

int QVBackupNeoStatus::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

Qt::ItemFlags QVBackupNeoStatus::flags(const QModelIndex& index) const
{
    // A display only: rows cannot be selected.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant QVBackupNeoStatus::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return QVariant();
    const QVariantMap& entry = m_rows.at(std::size_t(index.row()));
    const QString path = entry.value(kQVBackupStatusFilePath).toString();
    switch (role) {
    case Qt::DisplayRole: return QFileInfo(path).fileName();
    case Qt::ToolTipRole: return path;
    case Qt::DecorationRole: {
        static const QMimeDatabase mimeTypes;
        // Matches by file name alone without opening the file, which keeps icon requests cheap
        // while the view paints.
        const QMimeType type = mimeTypes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    case QVSpaceNeoCell::SubtitleRole: return subtitle(entry, m_preferredChunkSize, m_formatSize);
    case QVSpaceNeoCell::ProgressRole: {
        const QVariant progress = entry.value(QStringLiteral("progress"));
        // Uses the same size limit as subtitle(), so a file below one chunk gets neither a bar nor
        // a percentage.
        if (!progress.isValid() || entry.value(kFileSizeKey).toDouble() < double(m_preferredChunkSize))
            return QVariant();
        // Clamped and then cut to a whole number: 99.9 gives 99 and 120 gives 100.
        return int(qBound(0.0, progress.toDouble(), kFullPercent));
    }
    default: return QVariant();
    }
}

// For a file of at least one chunk with progress 42.7, remain_time 20 and chunk_time 45, the line
// reads "42% - ", the size, then ", 45 seconds left". With remain_time 90 the chunk time is
// ignored and it ends in "1 minute 30 seconds left".
QString QVBackupNeoStatus::subtitle(const QVariantMap& entry, quint64 preferredChunkSize, const SizeFormatter& formatSize)
{
    const double size = entry.value(kFileSizeKey).toDouble();
    const QString sizeText = formatSize ? formatSize(size) : QString::number(size);
    if (size < double(preferredChunkSize))
        return sizeText;
    const double progress = entry.value(QStringLiteral("progress")).toDouble();
    // A missing estimate becomes -1, which rules out the time text below even when chunk_time has
    // a usable value.
    const double remain = entry.value(QStringLiteral("remain_time"), -1.0).toDouble();
    const double chunk = entry.value(QStringLiteral("chunk_time")).toDouble();
    // Must come before the casts to qint64, which are undefined for NaN and infinity.
    if (!std::isfinite(progress) || !std::isfinite(remain) || !std::isfinite(chunk))
        return sizeText;
    const QString head = QStringLiteral("%1% - %2").arg(qint64(progress)).arg(sizeText);
    // Under a minute the time of a chunk is the better guess when it is longer.
    const qint64 seconds = qint64(remain >= double(kSecondsPerMinute) || remain >= chunk ? remain : chunk);
    // An estimate below a second (none yet, or the file about done) says nothing.
    if (remain >= 0 && seconds >= 1)
        return QStringLiteral("%1, %2 left").arg(head, remainingText(seconds));
    // The engine's estimate is not ready: the percentage alone while it makes sense.
    if (progress >= 0 && progress <= kFullPercent)
        return head;
    // Reached when there is no time to show and the progress lies outside 0 to 100.
    return sizeText;
}
