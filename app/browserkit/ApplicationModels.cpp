/*
 * Holds the two Qt models behind the applications view: a flat list of groups and an editable
 * table of one group's files. The table finds its rows by path, which is how the owner's updates,
 * renames and removals reach them. An edited name is only checked and passed on as a request; the
 * row changes when renameRow() is called. Sorting rearranges the stored files themselves, so a row
 * number is valid only until the next change of order.
 */
#include "app/browserkit/ApplicationModels.h"

#include "app/browserkit/BrowserFormat.h"
#include "app/browserkit/BrowserIconSource.h"
#include "app/browserkit/FolderIconModel.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

#include <algorithm>

namespace apps = browserkit::applications;

namespace {
constexpr int kRowIconSize = 32;
const QString kOthersIconName = QStringLiteral("application-x-executable");
} // namespace

// ---- The grid ---------------------------------------------------------------------------------------

void ApplicationGridModel::setGroups(std::vector<apps::Group> groups)
{
    beginResetModel();
    m_groups = std::move(groups);
    endResetModel();
}

QIcon ApplicationGridModel::iconOf(const apps::Application& application)
{
    // The fallback serves an empty icon name, a name the theme does not know and an absolute path
    // whose file does not exist; the last goes through the theme lookup first.
    const QIcon fallback = QIcon::fromTheme(kOthersIconName, QApplication::style()->standardIcon(QStyle::SP_DesktopIcon));
    if (application.iconName.startsWith(u'/') && QFileInfo::exists(application.iconName))
        return QIcon(application.iconName);
    return application.iconName.isEmpty() ? fallback : QIcon::fromTheme(application.iconName, fallback);
}

int ApplicationGridModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so a valid parent gets 0 rows.
    return parent.isValid() ? 0 : int(m_groups.size());
}

QVariant ApplicationGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_groups.size()))
        return {};
    const apps::Group& group = m_groups[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return group.application.name;
    case Qt::DecorationRole:
        return iconOf(group.application);
    // The delegate's size text role carries the file count here, for example "5 files".
    case FolderIconModel::SizeTextRole:
        return group.countText();
    case FolderIconModel::HideSizeRole:
        return false;
    default:
        return {};
    }
}

// ---- The detail list ----------------------------------------------------------------------------------

ApplicationDetailModel::ApplicationDetailModel(BrowserIconSource* icons,
                                               std::function<QStringList(const QString&)> siblingNames, QObject* parent)
    : QAbstractTableModel(parent), m_icons(icons), m_siblingNames(std::move(siblingNames))
{
    // Icons may become ready after the row was painted. Only the decoration of the name cell is
    // announced then, and a path that is not in the table is ignored.
    if (m_icons) {
        connect(m_icons, &BrowserIconSource::iconChanged, this, [this](const QString& path) {
            if (const int row = rowOfPath(path); row >= 0)
                emit dataChanged(index(row, FilenameColumn), index(row, FilenameColumn), {Qt::DecorationRole});
        });
    }
}

void ApplicationDetailModel::setFiles(std::vector<BrowserItem> files)
{
    // The reset drops the views' selection and persistent indexes, which would otherwise point
    // into the previous group's files.
    beginResetModel();
    m_files = std::move(files);
    // By name, exact comparison: capitals first.
    std::stable_sort(m_files.begin(), m_files.end(),
                     [](const BrowserItem& a, const BrowserItem& b) { return a.name() < b.name(); });
    endResetModel();
}

int ApplicationDetailModel::rowOfPath(const QString& path) const
{
    // A linear search, so its cost grows with the table; the first match wins, and -1 tells the
    // callers below that the path belongs to another group or to none.
    for (size_t row = 0; row < m_files.size(); ++row) {
        if (m_files[row].path == path)
            return int(row);
    }
    return -1;
}

QString ApplicationDetailModel::kindOf(const QString& path)
{
    // The extension comes from the name alone, so a dot in a folder's name does not count:
    // "/v1.2/photo.jpg" gives "JPG".
    return browserkit::paths::extensionOf(browserkit::paths::nameOf(path)).toUpper();
}

void ApplicationDetailModel::refreshRow(const QString& path)
{
    const int row = rowOfPath(path);
    if (row < 0)
        return;
    // The icon source is refreshed before the cell is announced, so that the repaint asks for the
    // icon after the refresh.
    if (m_icons)
        m_icons->refresh(path);
    emit dataChanged(index(row, FilenameColumn), index(row, FilenameColumn));
}

void ApplicationDetailModel::updateRow(const QString& path, const std::optional<BrowserItem>& item)
{
    const int row = rowOfPath(path);
    if (row < 0)
        return;
    // Without an item the row stays, with empty details but its path kept, so rowOfPath() still
    // finds it for a later update or removal.
    BrowserItem updated = item.value_or(BrowserItem());
    updated.path = path;
    m_files[size_t(row)] = updated;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void ApplicationDetailModel::removeRow(const QString& path)
{
    const int row = rowOfPath(path);
    if (row < 0)
        return;
    // The row count must change between these two calls, as views adjust their selection and
    // indexes from them.
    beginRemoveRows({}, row, row);
    m_files.erase(m_files.begin() + row);
    endRemoveRows();
}

void ApplicationDetailModel::renameRow(const QString& oldPath, const QString& newPath)
{
    const int row = rowOfPath(oldPath);
    if (row < 0 || newPath.isEmpty())
        return;
    // Only the path changes; size and date stay. The row also keeps its place, even if the new
    // name would sort elsewhere, until the next sort.
    m_files[size_t(row)].path = newPath;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int ApplicationDetailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

int ApplicationDetailModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ApplicationDetailModel::columnText(const BrowserItem& file, int column)
{
    switch (column) {
    case FilenameColumn:
        return file.name();
    case KindColumn:
        return kindOf(file.path);
    case PathColumn:
        return browserkit::paths::parentOf(file.path).value_or(QString());
    case DateColumn:
        return browserkit::format::dateText(file.modified);
    case SizeColumn:
        return browserkit::format::sizeText(file.size);
    case VersionsColumn:
        return kNoVersions;
    default:
        return {};
    }
}

QVariant ApplicationDetailModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_files.size()))
        return {};
    const BrowserItem& file = m_files[size_t(index.row())];
    // Answered for every column, so a caller can ask any cell of a row for the file's path.
    if (role == PathRole)
        return file.path;
    // The icon source is held weakly; once it is gone, or if none was given, the icon depends on
    // the file's kind.
    if (role == Qt::DecorationRole && index.column() == FilenameColumn)
        return m_icons ? m_icons->iconFor(file, kRowIconSize) : ThemeIconSource::kindIcon(file);
    // These two columns may be elided, so the tooltip repeats their full text.
    if (role == Qt::ToolTipRole && (index.column() == FilenameColumn || index.column() == PathColumn))
        return data(index, Qt::DisplayRole);
    if (role == Qt::TextAlignmentRole)
        return index.column() == FilenameColumn || index.column() == PathColumn ? QVariant()
                                                                                : QVariant(Qt::AlignCenter);
    // The edit role gives the same text as the display role, so the editor opens with the current
    // name.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return columnText(file, index.column());
}

QVariant ApplicationDetailModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The titles stand in the order of the Column values; a new column needs its title at the same
    // position, or the lookup below reads the wrong one.
    static const char* const titles[] = {"Filename", "Kind", "Path", "Date Modified", "Size", "Versions"};
    return section >= 0 && section < ColumnCount ? tr(titles[section]) : QVariant();
}

Qt::ItemFlags ApplicationDetailModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Without the sibling names a typed name could not be checked for clashes, so the cell is not
    // editable.
    if (index.column() == FilenameColumn && m_siblingNames)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool ApplicationDetailModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // An invalid index has no flags, so this also turns it away before its row is used.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const BrowserItem& file = m_files[size_t(index.row())];
    const QString name = value.toString();
    const QString ownName = file.name();
    const std::optional<QString> folder = browserkit::paths::parentOf(file.path);
    // An unchanged or empty name ends the edit quietly, without a refusal; so does a path that has
    // no parent folder to rename in.
    if (browserkit::paths::isUnchangedOrEmpty(name, ownName) || !folder)
        return false;
    QStringList siblings = m_siblingNames ? m_siblingNames(*folder) : QStringList();
    // The file's own name is taken out so that it does not count as a clash with itself.
    siblings.removeOne(ownName);
    if (const auto refused = browserkit::paths::checkTypedName(name, siblings, ownName)) {
        emit renameRefused(*refused);
        return false;
    }
    // The row takes the new path when the owner applies the finished rename.
    emit renameRequested(file.path, browserkit::paths::joined(*folder, name));
    return true;
}

void ApplicationDetailModel::sort(int column, Qt::SortOrder order)
{
    // The versions column shows the same text in each row. A column of -1, the header's sign for
    // no sorting, also leaves the present order alone.
    if (column < 0 || column >= ColumnCount || column == VersionsColumn)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, such as those of the selection, must follow their files. Their paths are
    // noted before the rows move, since the old row numbers say nothing afterwards.
    const QModelIndexList before = persistentIndexList();
    QStringList heldPaths;
    for (const QModelIndex& held : before)
        heldPaths << m_files[size_t(held.row())].path;
    const auto key = [column](const BrowserItem& file) -> QVariant {
        // Sizes and dates compare as values, not as their formatted text, where "10" would come
        // before "9". A missing size counts as 0.
        if (column == SizeColumn)
            return file.size.value_or(0);
        if (column == DateColumn)
            return file.modified.value_or(QDateTime());
        return columnText(file, column);
    };
    // Each key is worked out once per file instead of at every comparison.
    std::vector<std::pair<QVariant, BrowserItem>> keyed;
    for (const BrowserItem& file : m_files)
        keyed.emplace_back(key(file), file);
    std::stable_sort(keyed.begin(), keyed.end(), [order](const auto& a, const auto& b) {
        const auto ordering = QVariant::compare(a.first, b.first);
        // Descending order swaps the comparison rather than reversing the result, so equal rows
        // keep their earlier order both ways: sorting by name and then by kind leaves the names
        // ordered within each kind.
        return order == Qt::AscendingOrder ? ordering < 0 : ordering > 0;
    });
    for (size_t row = 0; row < keyed.size(); ++row)
        m_files[row] = keyed[row].second;
    QModelIndexList after;
    // A selected file that moved from row 4 to row 0 gets an index at row 0 in the same column.
    // Both lists must match entry by entry.
    for (int i = 0; i < before.size(); ++i)
        after << index(rowOfPath(heldPaths[i]), before[i].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
