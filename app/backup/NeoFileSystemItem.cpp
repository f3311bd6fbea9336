/*
 * Builds the tree behind the backup pickers, reading a folder from disk only when its children are
 * requested. rootItems() creates the top items and keeps them in one process-wide list; children()
 * then lists the volumes or a folder once, handing its inclusion, exclusion and skipped lists down
 * to each child, whose flags follow from its path. What was read stays in the item: children, icon
 * and the has-entries answer are not refreshed, so a change on disk shows up only after
 * clearCachedRootItems() and a new rootItems() call.
 */
#include "app/backup/NeoFileSystemItem.h"

#include "core/util/QVNeoFileSizeFormatter.h"
#include "core/snapshot/scan_utils.h"
#include "platform/paths/PathContainment.h"
#include "platform/volumes/MountTable.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStyle>
#include <QSysInfo>

#include <algorithm>

namespace {

constexpr int kSizeFractionDigits = 2;
const QString kRootPath = QStringLiteral("/");
// The kernel's views of devices, processes and itself: nothing in them is a
// user's data, and reading them can hang.
const QStringList kSystemFolders = {QStringLiteral("/dev"), QStringLiteral("/proc"), QStringLiteral("/sys")};
// What a file-system check put back; never the user's own folder.
const QString kLostAndFound = QStringLiteral("lost+found");

NeoFileSystemItem::List& cachedRootItems()
{
    static NeoFileSystemItem::List items;
    return items;
}

// Created at the first call rather than during static initialisation, when there is no application
// object yet to supply icons.
QFileIconProvider& iconProvider()
{
    static QFileIconProvider provider;
    return provider;
}

// The last component of a path; "/" for the root.
QString lastComponent(const QString& path)
{
    if (path == kRootPath)
        return kRootPath;
    // QFileInfo gives an empty file name for a path that ends in a slash; the whole path then
    // serves as the name.
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QString childPath(const QString& folder, const QString& name)
{
    // The root already ends in a slash: "/" and "etc" give "/etc", while "/home" and "ann" give
    // "/home/ann". The exact spelling matters, because skipped paths are matched by string
    // equality.
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString formattedSize(std::uint64_t size)
{
    QVNeoFileSizeFormatter formatter;
    formatter.setMaximumFractionDigits(kSizeFractionDigits);
    return formatter.stringFromNumber(double(size));
}

bool excludedByTable(const QString& name, const QString& folder)
{
    const QString parentName = lastComponent(folder);
    // The table is asked with three names. For "a" in "/home/ann" they are "a", "ann" and "home";
    // in "/home" the grandparent is "/", and in "/" both ancestors are "/".
    const QString grandparentName = folder == kRootPath ? kRootPath : lastComponent(QFileInfo(folder).path());
    return checkForExclusion(name.toStdString(), parentName.toStdString(), grandparentName.toStdString()) == 1;
}

} // namespace

const NeoFileSystemItem::List NeoFileSystemItem::leafNode;

NeoFileSystemItem::RootFolders NeoFileSystemItem::RootFolders::ofThisComputer()
{
    RootFolders folders;
    folders.computerName = QSysInfo::machineHostName();
    folders.volumePaths << kRootPath;
    for (const platform::Volume& volume : platform::MountTable::read()) {
        // A mount point can occur more than once in a mount table, so a path already in the list
        // is not added again.
        if (platform::MountTable::isInMountFolder(volume.mountPoint) && !folders.volumePaths.contains(volume.mountPoint))
            folders.volumePaths << volume.mountPoint;
    }
    folders.homeFolder = QDir::homePath();
    folders.skippedPaths = QStringList{folders.usersFolder} + platform::MountTable::mountFolders() + kSystemFolders;
    return folders;
}

NeoFileSystemItem::Pointer NeoFileSystemItem::initWithRelativePath(const QString& fullPath, NeoFileSystemItem* parent,
                                                                   const QStringList& inclusions,
                                                                   const QStringList& exclusions)
{
    // The constructor is private, so std::make_shared could not reach it.
    Pointer item(new NeoFileSystemItem);
    item->m_fullPath = fullPath;
    item->m_displayedName = lastComponent(fullPath);
    item->m_parent = parent;
    // An item without a parent starts with no skipped paths; rootItems() fills them in afterwards,
    // which must happen before the children are listed.
    if (parent)
        item->m_skippedPaths = parent->m_skippedPaths;
    const QFileInfo info(fullPath);
    // exists() follows links and is false for a broken one. The link itself is still there, so it
    // does not count as missing.
    item->m_missing = !info.exists() && !info.isSymLink();
    // isFile() follows links too, so a link to a file shows the size of its target.
    if (info.isFile()) {
        item->m_fileSize = std::uint64_t(info.size());
        item->m_fileSizeFormatted = formattedSize(*item->m_fileSize);
    }
    item->setInclusions(inclusions);
    item->setExclusions(exclusions);
    return item;
}

NeoFileSystemItem::List NeoFileSystemItem::rootItems(const QStringList& inclusions, const QStringList& exclusions,
                                                     const RootFolders& folders)
{
    List& cached = cachedRootItems();
    // The arguments count only for the call that builds the list; later calls get the same items
    // whatever they pass.
    if (!cached.empty())
        return cached;
    Pointer users = initWithRelativePath(folders.usersFolder, nullptr, inclusions, exclusions);
    users->m_root = true;
    users->m_skippedPaths = folders.skippedPaths;
    // The volumes item stands for no folder of its own: its path is empty,
    // so no inclusion ever marks it.
    Pointer volumes(new NeoFileSystemItem);
    volumes->m_root = true;
    volumes->m_volumesRoot = true;
    volumes->m_displayedName = folders.computerName;
    volumes->m_volumePaths = folders.volumePaths;
    volumes->m_skippedPaths = folders.skippedPaths;
    volumes->setInclusions(inclusions);
    volumes->setExclusions(exclusions);
    cached = {users, volumes};
    // When the home is the users' folder itself, a separate item would show the same folder twice.
    if (!folders.homeFolder.isEmpty() && folders.homeFolder != folders.usersFolder
        && QFileInfo(folders.homeFolder).isDir()) {
        // A folder like any other (it can be ticked), at the top of the list.
        Pointer home = initWithRelativePath(folders.homeFolder, nullptr, inclusions, exclusions);
        home->m_skippedPaths = folders.skippedPaths;
        cached.insert(cached.begin(), home);
    }
    return cached;
}

// Callers hold copies of the list, so items they kept live on. A parent pointer is good only while
// something still owns that parent.
void NeoFileSystemItem::clearCachedRootItems() { cachedRootItems().clear(); }

QIcon NeoFileSystemItem::icon() const
{
    if (!m_icon) {
        // Tested first because the volumes item has an empty path, for which there is no file icon
        // to look up.
        if (m_volumesRoot)
            m_icon = iconProvider().icon(QFileIconProvider::Computer);
        else if (m_missing)
            m_icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        else
            m_icon = iconProvider().icon(QFileInfo(m_fullPath));
    }
    return *m_icon;
}

bool NeoFileSystemItem::marks(const QStringList& paths, const QString& path)
{
    if (path.isEmpty())
        return false;
    // One listed path at or above the item is enough. An empty list gives false, so once the lists
    // are set the flags hold a value, not nullopt.
    return std::any_of(paths.begin(), paths.end(),
                       [&](const QString& listed) { return platform::paths::isAtOrBelow(path, listed); });
}

void NeoFileSystemItem::setInclusions(const QStringList& inclusions)
{
    // The list is kept beside the flag because children listed later are built from it.
    m_inclusions = inclusions;
    m_included = marks(inclusions, m_fullPath);
}

void NeoFileSystemItem::setExclusions(const QStringList& exclusions)
{
    m_exclusions = exclusions;
    m_excluded = marks(exclusions, m_fullPath);
}

QString NeoFileSystemItem::listedPath() const
{
    const QFileInfo info(m_fullPath);
    // Read through the link, an entry would be called "/link/proc" and miss the skipped paths,
    // which are spelled from the real root. Reading "/" instead gives "/proc", which is left out.
    if (info.isSymLink() && info.symLinkTarget() == kRootPath)
        return kRootPath;
    return m_fullPath;
}

void NeoFileSystemItem::listVolumes()
{
    m_children.emplace();
    for (const QString& path : m_volumePaths) {
        // With this item as parent, the volume inherits the skipped paths, so opening "/" does not
        // list the users' folder again.
        Pointer volume = initWithRelativePath(path, this, m_inclusions, m_exclusions);
        if (path == kRootPath)
            volume->m_displayedName = kRootPath;
        m_children->push_back(volume);
    }
}

void NeoFileSystemItem::listChildren(bool includeFiles)
{
    // Set before the early return, so a file or missing path counts as listed with no children and
    // is not read again.
    m_children.emplace();
    const QString folder = listedPath();
    if (!QFileInfo(folder).isDir())
        return;
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Ignoring case puts "apple" before "Banana"; a plain string comparison would put the capital
    // first.
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    for (const QString& name : names) {
        if (name == kLostAndFound || excludedByTable(name, folder))
            continue;
        const QString path = childPath(folder, name);
        // Whole paths are compared: with "/home" skipped, a folder "/data/home" is still listed.
        if (m_skippedPaths.contains(path))
            continue;
        const QFileInfo info(path);
        // isDir() follows links, so a link to a folder stays in a folders-only listing, while
        // files and broken links drop out.
        if (!includeFiles && !info.isDir())
            continue;
        Pointer child = initWithRelativePath(path, this, m_inclusions, m_exclusions);
        child->m_hidden = info.isHidden();
        m_children->push_back(child);
    }
}

// The returned reference stays valid as long as the item lives, since neither list is rebuilt once
// made.
const NeoFileSystemItem::List& NeoFileSystemItem::children(bool showHidden, bool includeFiles)
{
    if (!m_children) {
        if (m_volumesRoot)
            listVolumes();
        else
            listChildren(includeFiles);
    }
    if (m_children->empty())
        return leafNode;
    if (showHidden)
        return *m_children;
    if (!m_visibleChildren) {
        m_visibleChildren.emplace();
        std::copy_if(m_children->begin(), m_children->end(), std::back_inserter(*m_visibleChildren),
                     [](const Pointer& child) { return !child->m_hidden; });
    }
    return m_visibleChildren->empty() ? leafNode : *m_visibleChildren;
}

NeoFileSystemItem::Pointer NeoFileSystemItem::childAtIndex(int index, bool showHidden, bool includeFiles)
{
    const List& list = children(showHidden, includeFiles);
    // With three children, 0 to 2 are valid; -1 and 3 give null.
    if (index < 0 || std::size_t(index) >= list.size())
        return nullptr;
    return list[std::size_t(index)];
}

bool NeoFileSystemItem::loadAttributes() const
{
    if (m_volumesRoot)
        return !m_volumePaths.isEmpty();
    if (!m_hasEntries) {
        const QString folder = listedPath();
        QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Looks for a first entry instead of listing the folder. Files and hidden entries count,
        // so true does not promise that children() returns anything.
        m_hasEntries = QFileInfo(folder).isDir() && entries.hasNext();
    }
    return *m_hasEntries;
}
