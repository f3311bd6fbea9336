/*
 * Presents one file path and a list of version maps as a flat, read-only table. The name and path
 * columns come from the shared file path and are the same in each row; the map adds the size and
 * the time. Texts are worked out on request in data(), so setVersions() is the one place where the
 * content changes.
 */
#include "restore/QRVersionsModel.h"

#include <QLocale>

namespace {

constexpr int kSizeFractionDigits = 2;

} // namespace

QRVersionsModel::QRVersionsModel(QObject* parent) : QAbstractTableModel(parent)
{
    m_fileSizeFormatter.setMaximumFractionDigits(kSizeFractionDigits);
}

void QRVersionsModel::setVersions(const QString& filePath, const QVariantList& elements)
{
    // Path and rows change inside one reset, so a view drops its old indexes and does not pair the
    // new path with old rows.
    beginResetModel();
    m_filePath = filePath;
    m_elements = elements;
    endResetModel();
}

QVariantMap QRVersionsModel::element(int row) const
{
    // A row out of range gives an empty map, which reads as a version without a path, size or
    // time.
    return row >= 0 && row < m_elements.size() ? m_elements[row].toMap() : QVariantMap();
}

// A valid parent is a cell, and cells have no children; returning 0 keeps the table from looking
// like a tree.
int QRVersionsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_elements.size()); }
int QRVersionsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// A size the service sends as a decimal text; no text when it is none.
QString QRVersionsModel::sizeText(const QVariantMap& element) const
{
    bool ok = false;
    // The C locale reads "1536.5" the same way whatever the user's decimal sign is. Empty text
    // fails to parse and leaves the cell blank.
    const double bytes = QLocale::c().toDouble(element.value(kSizeKey).toString().trimmed(), &ok);
    return ok ? m_fileSizeFormatter.stringFromNumber(bytes) : QString();
}

QVariant QRVersionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const QVariantMap version = element(index.row());
    if (role == Qt::TextAlignmentRole) {
        const bool centred = index.column() == SizeColumn || index.column() == DateModfiedColumn;
        return centred ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole && index.column() == PathColumn)
        return m_filePath;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case FilenameColumn:
        return m_filePath.section(u'/', -1);
    case SizeColumn:
        return sizeText(version);
    case PathColumn:
        return m_filePath;
    case DateModfiedColumn:
        return version.value(kTimestampKey).toString();
    default:
        return {};
    }
}

QVariant QRVersionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case FilenameColumn:
        return tr("Name");
    case SizeColumn:
        return tr("Size");
    case PathColumn:
        return tr("Path");
    case DateModfiedColumn:
        return tr("Date Modified");
    default:
        return {};
    }
}
