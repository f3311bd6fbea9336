/*
 * Holds a tree of items for one folder, edits it by path and compares it with another tree. The
 * tree comes from a walk, a snapshot file or a copy; methods that take a path resolve it with
 * nodeAtFullpath and then work on nodes. Change lists run through applyChange, which checks an
 * entry and turns it into an add, a remove or a move. Work done locally is also noted in bounded
 * lists, so that a move that comes back in a change list is not made twice and recent moves can be
 * replayed. Hash comparisons compute digests first and then collect the differences.
 */
#include "core/snapshot/DirSnapshot.h"

#include "core/snapshot/scan_utils.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

#include <sys/stat.h>

#include <QDateTime>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace {

const QString kRootPath = QStringLiteral("/");
const QString kTypeBackup = QStringLiteral("backup");
const QString kTypeSync = QStringLiteral("sync");
// Change-list entries and their fields.
const QString kChangeType = QStringLiteral("type");
const QString kChangePath = QStringLiteral("path");
const QString kChangeAdditionalPath = QStringLiteral("additional_path");
const QString kChangeMetadata = QStringLiteral("metadata");
const QString kMetadataDirectory = QStringLiteral("directory");
const QString kMetadataSymlink = QStringLiteral("symlink");
const QString kMetadataMtime = QStringLiteral("mtime");
const QString kMetadataSize = QStringLiteral("size");
// Seconds a change-list time may lie from 1970 and still make a date.
constexpr double kLargestChangeTime = 1e12;

std::string bytes(const QString& text)
{
    return text.toStdString();
}

QString lastPathComponent(QString path)
{
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == kRootPath)
        return path;
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text; "/a/b/" gives "b".
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// "/a/b/" gives "/a", "/a" gives "/", and a bare name gives an empty string. The root is its own
// parent, which callers that climb must use as their stop.
QString deletingLastPathComponent(QString path)
{
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    return slash == 0 ? kRootPath : path.left(slash);
}

QString appendingPathComponent(const QString& path, const QString& name)
{
    // The check keeps children of the root at "/a" instead of "//a".
    return path.endsWith(u'/') ? path + name : path + u'/' + name;
}

// A missing or unfamiliar kind is kept as DSNodeTypeUnknown rather than refused.
uint8_t nodeTypeForFileType(const QVariant& fileType)
{
    const QString name = fileType.toString();
    if (name == NSFileTypeDirectory)
        return DSNodeTypeDirectory;
    if (name == NSFileTypeRegular)
        return DSNodeTypeFile;
    if (name == NSFileTypeSymbolicLink)
        return DSNodeTypeSymlink;
    return DSNodeTypeUnknown;
}

QDateTime dateFromSeconds(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Whole seconds of a date, cut toward zero; 0 for no date.
int64_t secondsOfDate(const QVariant& date)
{
    const QDateTime value = date.toDateTime();
    // Integer division does the cutting: -1500 ms becomes -1, where rounding down would give -2.
    return value.isValid() ? value.toMSecsSinceEpoch() / 1000 : 0;
}

// There is no creation date here, so a node created from these attributes gets 0 as its second
// time stamp.
QVariantMap folderInfoNow()
{
    return {{NSFileType, NSFileTypeDirectory},
            {NSFileSize, qint64(0)},
            {NSFileModificationDate, QDateTime::currentDateTimeUtc()}};
}

QString nameOf(const DSNode* node)
{
    const std::string_view name = node->name();
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

bool isInTrash(const QString& path)
{
    // The slash in the prefix keeps a sibling such as "/Trashed" from counting as trash.
    return path == QLatin1String("/Trash") || path.startsWith(QLatin1String("/Trash/"));
}

// A path of a server change list, standardised: repeated and trailing slashes and "." components
// dropped. Paths that are not absolute or hold ".." or NUL are refused: the server must not be
// able to name anything outside the tree.
std::optional<QString> standardizedChangePath(const QVariant& value)
{
    const QString path = value.toString();
    if (!path.startsWith(u'/') || path.contains(QChar(0)))
        return std::nullopt;
    QStringList kept;
    // Only a whole component ".." is refused; a name like "a..b" passes. "//a/./b/" becomes
    // "/a/b".
    for (const QString& component : path.split(u'/', Qt::SkipEmptyParts)) {
        if (component == QLatin1String(".."))
            return std::nullopt;
        if (component != QLatin1String("."))
            kept.append(component);
    }
    // With nothing kept the result is "/", so "/." names the root, which adding and removing leave
    // alone.
    return kRootPath + kept.join(u'/');
}

// The attribute dictionary of a change entry's "metadata"; nothing when it has no usable size.
std::optional<QVariantMap> attributesOfChange(const QVariantMap& metadata)
{
    const QVariant size = metadata.value(kMetadataSize);
    bool sizeIsNumber = false;
    const qint64 sizeValue = size.toLongLong(&sizeIsNumber);
    const double mtime = metadata.value(kMetadataMtime).toDouble();
    // The time is bounded before llround because rounding NaN, an infinity or a value too large
    // for the result has no defined outcome. At the limit, 1e12 seconds are 1e15 ms, which fits 64
    // bits. A missing time reads as 0 and is accepted, while a missing size is refused.
    if (!sizeIsNumber || !std::isfinite(mtime) || std::fabs(mtime) > kLargestChangeTime)
        return std::nullopt;
    QString type = NSFileTypeRegular;
    // The directory flag wins when an entry sets both flags.
    if (metadata.value(kMetadataDirectory).toBool())
        type = NSFileTypeDirectory;
    else if (metadata.value(kMetadataSymlink).toBool())
        type = NSFileTypeSymbolicLink;
    return QVariantMap{{NSFileType, type},
                       {NSFileModificationDate, QDateTime::fromMSecsSinceEpoch(std::llround(mtime * 1000), Qt::UTC)},
                       {NSFileSize, sizeValue}};
}

void freePattern(void* pattern)
{
    std::free(pattern);
}

// Each pattern is a strdup copy, which has to be released with free; the callback set before the
// first append tells the list so.
DSListPtr patternList(const QStringList& patterns)
{
    DSListPtr list(DSListCreate());
    DSListSetFreeCallback(list.get(), freePattern);
    for (const QString& pattern : patterns)
        DSListAppendValue(list.get(), strdup(pattern.toUtf8().constData()));
    return list;
}

// Collects the items of a hash comparison as compact items, straight from
// the tree: a comparison of a million changed files holds no node copies.
DSChangeSink changeItemsInto(DirSnapshotChangeList& items)
{
    // The sink holds a reference, so the list must outlive it.
    return [&items](const std::string& path, const DSNode* item) { items.append(path, qint64(item->size), item->type); };
}

// The two figures that reserve needs to size a list in one go: "/a" and "/b/c" make 2 items and 6
// path bytes.
struct ChangeCount {
    std::size_t items = 0;
    std::size_t pathBytes = 0;
};

DSChangeSink countInto(ChangeCount& count)
{
    return [&count](const std::string& path, const DSNode*) {
        ++count.items;
        count.pathBytes += path.size();
    };
}

// Only the items no longer on the disk below `base`.
DSChangeSink absentItemsInto(DirSnapshotChangeList& items, const QString& basePath)
{
    // Base and item path are joined below without a separator, so a closing slash goes; "/"
    // becomes an empty base.
    std::string base = bytes(basePath);
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    // The base and the inner sink are captured by value because the returned sink outlives this
    // function's locals; the list is still held by reference.
    return [&items, base, collect = changeItemsInto(items)](const std::string& path, const DSNode* item) {
        struct stat status;
        // lstat looks at a link itself, so a link whose target is gone still counts as present.
        if (lstat((base + path).c_str(), &status) != 0)
            collect(path, item);
    };
}

QStringList pathStrings(const DSPathArray& paths)
{
    QStringList strings;
    strings.reserve(static_cast<qsizetype>(paths.size()));
    for (const std::string& path : paths)
        strings.append(QString::fromStdString(path));
    return strings;
}

// A node counts as inside itself, which lets moveItemAtPath refuse with one test both a folder
// moved into itself and one moved deeper into its own subtree.
bool isInside(const DSNode* node, const DSNode* folder)
{
    for (const DSNode* up = node; up; up = up->parent()) {
        if (up == folder)
            return true;
    }
    return false;
}

const DSNode* rootOf(const DSNode* node)
{
    while (node->parent())
        node = node->parent();
    return node;
}

// Digests of two trees. Separate trees are hashed side by side: at a million items each takes a
// noticeable part of a comparison. Nodes of one tree share ancestors, so they are hashed in turn.
void computeHashesOfBoth(DSNode* first, DSNode* second)
{
    if (rootOf(first) == rootOf(second)) {
        DSNodeComputeHashes(first);
        DSNodeComputeHashes(second);
        return;
    }
    // Each thread works on a tree the other never touches, which matters because hashing writes
    // digests and may reorder children. The join makes both sets of digests complete before the
    // caller reads them.
    std::thread helper([second] { DSNodeComputeHashes(second); });
    DSNodeComputeHashes(first);
    helper.join();
}

// The node and its children, without anything deeper.
DSNodePtr copyOneLevel(const DSNode* node)
{
    DSNodePtr copy = DSNodeCreate(node->name(), node->size, node->mtime, node->atime, node->type);
    copy->reserveChildren(node->children().size());
    // Child folders come out empty and digests are not carried over. The new child belongs to the
    // copy as soon as it is appended, so nothing here frees it.
    for (const DSNode* child : node->children())
        copy->appendChild(DSNode::create(child->name(), child->size, child->mtime, child->atime, child->type));
    return copy;
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------

DirSnapshot::DirSnapshot() = default;

// The shorter constructors merely fill an option map, and the work is done in walk. A key left out
// there means its default: no patterns, no progress block, and a recursive walk.
DirSnapshot::DirSnapshot(const QString& path) : DirSnapshot(path, QVariantMap{{DirSnapshotInitializationUseSHA1Key, false}})
{
}

DirSnapshot::DirSnapshot(const QString& path, const QStringList& excludingPatterns)
    : DirSnapshot(path, QVariantMap{{DirSnapshotInitializationUseSHA1Key, false},
                                    {DirSnapshotInitializationExcludingPatternsKey, excludingPatterns}})
{
}

DirSnapshot::DirSnapshot(const QString& path, const QStringList& excludingPatterns, bool usingSHA1)
    : DirSnapshot(path, QVariantMap{{DirSnapshotInitializationUseSHA1Key, usingSHA1},
                                    {DirSnapshotInitializationExcludingPatternsKey, excludingPatterns}})
{
}

DirSnapshot::DirSnapshot(const QString& path, const QVariantMap& options)
{
    walk(path, options);
}

void DirSnapshot::walk(const QString& path, const QVariantMap& options)
{
    m_path = path;
    // The pattern lists travel with the walk for its callers; the walk itself filters nothing.
    DSListPtr excluding = patternList(options.value(DirSnapshotInitializationExcludingPatternsKey).toStringList());
    DSListPtr including = patternList(options.value(DirSnapshotInitializationIncludingPatternsKey).toStringList());
    m_block = options.value(DirSnapshotInitializationProgressBlockKey).value<DirSnapshotProgressBlock>();
    m_usesSHA1 = options.value(DirSnapshotInitializationUseSHA1Key).toBool();

    // The context, the options and both pattern lists live in this call and are handed over as
    // plain pointers, so they must stay in scope until the walk returns.
    DSWalkCallbackContext context;
    context.snapshot = this;
    DSWalkOptions walkOptions;
    walkOptions.excludingPatterns = excluding.get();
    walkOptions.includingPatterns = including.get();
    walkOptions.useSHA1 = m_usesSHA1 ? 1 : 0;
    walkOptions.callback = helperCallback;
    walkOptions.callbackContext = &context;
    walkOptions.recursive = options.value(DirSnapshotInitializationNoRecursive).toBool() ? 0 : 1;
    m_root = DSNodeCreateDirectorySnapshotWithOptions(bytes(path), &walkOptions);
    // After a walk the flag says that the walk was made; the file loaders below tie it to a
    // non-null root instead.
    m_loaded = true;
}

// Called back by the walk with the context set up in walk, whose untyped pointer leads back to the
// snapshot. The count goes up before the block is asked, so it also grows without a block or when
// the block answers true.
int DirSnapshot::helperCallback(DSWalkCallbackContext* context)
{
    auto* snapshot = static_cast<DirSnapshot*>(context->snapshot);
    ++snapshot->m_scanTotalFileNumber;
    if (!snapshot->m_block)
        return 0;
    return snapshot->m_block(QString::fromStdString(context->path)) ? 1 : 0;
}

// A file that cannot be loaded gives a snapshot without a root and with m_loaded false, so callers
// have to check that instead of expecting an error.
DirSnapshot DirSnapshot::initWithContentsOfFileForDirectory(const QString& file, const QString& directory,
                                                            const QString& type)
{
    DirSnapshot snapshot;
    snapshot.m_path = directory;
    snapshot.m_root = DSNodeLoadSnapshot(bytes(file), bytes(type));
    snapshot.m_loaded = snapshot.m_root != nullptr;
    return snapshot;
}

// No folder is given here, so m_path stays empty.
DirSnapshot DirSnapshot::initWithContentsOfFileUsesSHA1(const QString& file, bool usesSHA1)
{
    DirSnapshot snapshot;
    snapshot.m_usesSHA1 = usesSHA1;
    snapshot.m_root = DSNodeLoadSnapshotWithSHA1(bytes(file), usesSHA1 ? 1 : 0);
    snapshot.m_loaded = snapshot.m_root != nullptr;
    return snapshot;
}

DirSnapshot DirSnapshot::directorySnapshotWithDirectoryPath(const QString& path)
{
    return DirSnapshot(path);
}

DirSnapshot DirSnapshot::directorySnapshotWithDirectoryPathExcludingPatterns(const QString& path,
                                                                             const QStringList& patterns)
{
    return DirSnapshot(path, patterns);
}

DirSnapshot DirSnapshot::directorySnapshotWithContentsOfFile(const QString& file, const QString& directory,
                                                             const QString& type)
{
    return initWithContentsOfFileForDirectory(file, directory, type);
}

// The tree is copied in depth, so editing one snapshot leaves the other alone. Of the notes on
// local work only the trash moves come along; the made-here list, its counter and the new items
// keep their initial values, so a mark taken on the source must not be used with the copy.
DirSnapshot::DirSnapshot(const DirSnapshot& other)
    : m_path(other.m_path),
      m_root(DSNodeCopy(other.m_root.get())),
      m_loaded(other.m_loaded),
      m_usesSHA1(other.m_usesSHA1),
      m_block(other.m_block),
      m_trashMovesMadeHere(other.m_trashMovesMadeHere)
{
}

DirSnapshot& DirSnapshot::operator=(const DirSnapshot& other)
{
    // The full copy is made before anything here is replaced, so a copy that throws leaves this
    // snapshot as it was. The old tree is freed afterwards, and node pointers into it end with it.
    if (this != &other)
        *this = DirSnapshot(other);
    return *this;
}

// Moving hands over the tree itself, so node pointers into it stay good, and the source is left
// without a root.
DirSnapshot::DirSnapshot(DirSnapshot&& other) noexcept = default;
DirSnapshot& DirSnapshot::operator=(DirSnapshot&& other) noexcept = default;
DirSnapshot::~DirSnapshot() = default;

// ---- Change lists --------------------------------------------------------------------------

bool DirSnapshot::updateWithArray(const QVariantList& changes, const QVariant&)
{
    // Entries are applied in list order because later ones may build on earlier ones. The first
    // refusal ends the run without undoing anything: false means a tree patched up to that entry,
    // not an untouched one.
    for (const QVariant& change : changes) {
        switch (applyChange(change.toMap())) {
        case ChangeResult::Applied:
            break;
        case ChangeResult::UnknownType:
            return false;
        case ChangeResult::OutOfStep:
            QV_LOG("The snapshot knows neither end of the move of %s", qPrintable(change.toMap().value(kChangePath).toString()));
            return false;
        case ChangeResult::Malformed: {
            const QVariantMap entry = change.toMap();
            QV_LOG("Error in snapshot patching\n%s", qPrintable(QStringLiteral("entry \"%1\" of \"%2\" has no usable path or metadata")
                                                              .arg(entry.value(kChangeType).toString(),
                                                                   entry.value(kChangePath).toString())));
            return false;
        }
        }
    }
    return true;
}

// The checks of an entry come before its edit, so a refused entry leaves the tree as it was. What
// is required depends on the type: a delete needs a path, a move a second path, and the others
// metadata with a usable size.
DirSnapshot::ChangeResult DirSnapshot::applyChange(const QVariantMap& change)
{
    const QString type = change.value(kChangeType).toString();
    const bool isMove = type == QLatin1String("rename") || type == QLatin1String("move");
    const bool isAddition = type == QLatin1String("add") || type == QLatin1String("update") ||
                            type == QLatin1String("mkdir") || type == QLatin1String("add_version");
    if (type != QLatin1String("delete") && !isMove && !isAddition)
        return ChangeResult::UnknownType;

    const std::optional<QString> path = standardizedChangePath(change.value(kChangePath));
    if (!path)
        return ChangeResult::Malformed;
    // Deleting a path the tree does not hold also counts as applied, so a delete already made here
    // can come back without stopping the list.
    if (type == QLatin1String("delete")) {
        removeItemAtPath(*path);
        return ChangeResult::Applied;
    }
    if (isMove) {
        const std::optional<QString> newPath = standardizedChangePath(change.value(kChangeAdditionalPath));
        if (!newPath)
            return ChangeResult::Malformed;
        // Made here already (moveItemMadeHere): what is at the old place now
        // came back to it, and what came back is at the new place already,
        // with what the other computer had put in it (the entries before
        // tell of it in the trash, where this tree no longer holds it).
        if (m_trashMovesMadeHere.removeOne({*path, *newPath}))
            return ChangeResult::Applied;
        // Neither end known: not a move that came back after this snapshot made it.
        if (!nodeAtFullpath(*path) && !nodeAtFullpath(*newPath) && !isInTrash(*newPath))
            return ChangeResult::OutOfStep;
        // When the old place is unknown this changes nothing, and the entry still counts as
        // applied: the new place is known already or lies in the trash.
        moveItemAtPath(*path, *newPath);
        return ChangeResult::Applied;
    }
    std::optional<QVariantMap> attributes = attributesOfChange(change.value(kChangeMetadata).toMap());
    if (!attributes)
        return ChangeResult::Malformed;
    if (type == QLatin1String("update") || type == QLatin1String("add_version")) {
        // The server sends an update when only a folder's time changed:
        // replacing the folder would drop everything it holds, so a folder
        // that stays a folder only takes the new attributes.
        const bool folderStaysFolder = attributes->value(NSFileType) == NSFileTypeDirectory
            && attributesOfItemAtPath(*path).value(NSFileType) == NSFileTypeDirectory;
        // Removal comes first because addItemAtPath keeps the kind of a known item; without it a
        // file that became a link would remain a file.
        if (!folderStaysFolder)
            removeItemAtPath(*path);
    } else if (type == QLatin1String("mkdir"))
        attributes->insert(NSFileType, NSFileTypeDirectory);
    // "add" and "mkdir" arrive here without a removal, so on a known path they change just size
    // and time, and a folder keeps its children.
    addItemAtPath(*path, *attributes);
    return ChangeResult::Applied;
}

// ---- Queries -------------------------------------------------------------------------------

DSNode* DirSnapshot::nodeAtFullpath(const QString& path) const
{
    if (!m_root)
        return nullptr;
    // The search below answers descendants, so the root itself has to be handled here.
    if (path == kRootPath)
        return m_root.get();
    return DSNodeFindWithFullPath(bytes(path), m_root.get());
}

// An empty map means that the path is unknown; addFolderPrefixes relies on this to tell missing
// folders from known ones.
QVariantMap DirSnapshot::attributesOfItemAtPath(const QString& path) const
{
    const DSNode* node = nodeAtFullpath(path);
    if (!node)
        return {};
    return {{NSFileType, DirSnapshotChanges::fileTypeName(node->type)},
            {NSFileModificationDate, dateFromSeconds(node->mtime)},
            {NSFileSize, qint64(node->size)}};
}

std::optional<QVariantList> DirSnapshot::contentsOfDirectoryAtPath(const QString& path) const
{
    const DSNode* node = nodeAtFullpath(path);
    // Nothing is returned for a missing item or one that is no folder, whereas an empty folder
    // gives an empty list; callers can tell the two apart.
    if (!node || node->type != DSNodeTypeDirectory)
        return std::nullopt;
    QVariantList contents;
    contents.reserve(static_cast<qsizetype>(node->children().size()));
    for (const DSNode* child : node->children()) {
        QVariantMap item{{DirSnapshotNodePathKey, appendingPathComponent(path, nameOf(child))}};
        const bool known = child->type == DSNodeTypeDirectory || child->type == DSNodeTypeFile ||
                           child->type == DSNodeTypeSymlink;
        // An item of another kind is still listed, but with its path alone.
        if (known) {
            item.insert(NSFileType, DirSnapshotChanges::fileTypeName(child->type));
            item.insert(NSFileSize, qint64(child->size));
            item.insert(NSFileModificationDate, dateFromSeconds(child->mtime));
            item.insert(NSFileCreationDate, dateFromSeconds(child->atime));
        }
        contents.append(item);
    }
    return contents;
}

quint64 DirSnapshot::countFilesAtPath(const QString& path, bool recursive, bool includeHidden) const
{
    const DSNode* node = nodeAtFullpath(path);
    return node ? _countFilesAtPath(node, recursive, includeHidden) : 0;
}

// A folder counts as 1 when not recursive; when recursive, its contents count in its place. With
// files "a" and ".b" and a folder "c" of two visible files, hidden ones left out, the answer is 2
// without recursion and 3 with it. The hidden test applies to non-folders, so a folder named ".d"
// is counted or entered either way.
quint64 DirSnapshot::_countFilesAtPath(const DSNode* node, bool recursive, bool includeHidden) const
{
    if (node->type != DSNodeTypeDirectory)
        return 0;
    quint64 count = 0;
    for (const DSNode* child : node->children()) {
        if (child->type == DSNodeTypeDirectory)
            count += recursive ? _countFilesAtPath(child, recursive, includeHidden) : 1;
        else if (includeHidden || !child->name().starts_with('.'))
            ++count;
    }
    return count;
}

bool DirSnapshot::writeToFile(const QString& file, const QString& type) const
{
    // Without a root the call fails before the file is touched.
    if (!m_root)
        return false;
    const int useSHA1 = m_usesSHA1 ? 1 : 0;
    // These two types go to the DB writer; any other value, including an empty one, goes to the
    // plain snapshot writer.
    if (type == kTypeBackup || type == kTypeSync)
        return DSNodeSaveSnapshotDBWithSHA1(m_root.get(), bytes(file), useSHA1);
    return DSNodeSaveSnapshotWithSHA1(m_root.get(), bytes(file), useSHA1);
}

// ---- Editing -------------------------------------------------------------------------------

void DirSnapshot::addItemAtPath(const QString& path, const QVariantMap& fileInfo)
{
    if (path == kRootPath)
        return;
    const int64_t size = fileInfo.value(NSFileSize).toLongLong();
    const int64_t mtime = secondsOfDate(fileInfo.value(NSFileModificationDate));
    if (DSNode* existing = nodeAtFullpath(path)) {
        // A known item only takes the new size and time; its kind and second time stay.
        existing->mtime = mtime;
        existing->size = size;
        return;
    }
    const QString parentPath = deletingLastPathComponent(path);
    DSNode* parent = nodeAtFullpath(parentPath);
    // Missing folders are made for absolute paths only. With "/a" known, adding "/a/b/c" first
    // creates "/a/b". addFolderPrefixes calls back into this method, but from the top down, so
    // each prefix finds its parent in place and the recursion stays shallow.
    if (!parent && parentPath.startsWith(u'/')) {
        addFolderPrefixes(parentPath, false);
        parent = nodeAtFullpath(parentPath);
    }
    // Still null when the snapshot has no root, since there is nothing to hang the folders on.
    if (!parent) {
        QV_LOG("ERROR! -> Can't add item in remote snapshot");
        return;
    }
    DSNodeCreateWithParent(parent, bytes(lastPathComponent(path)), size, mtime,
                           secondsOfDate(fileInfo.value(NSFileCreationDate)),
                           nodeTypeForFileType(fileInfo.value(NSFileType)));
}

// Goes through "/a", then "/a/b" for "/a/b"; the order matters because each folder needs its
// parent first. With `existingToo`, folders already known are also given size 0 and the present
// time.
void DirSnapshot::addFolderPrefixes(const QString& folderPath, bool existingToo)
{
    QString prefix;
    for (const QString& component : folderPath.split(u'/', Qt::SkipEmptyParts)) {
        prefix += u'/' + component;
        if (existingToo || attributesOfItemAtPath(prefix).isEmpty())
            addItemAtPath(prefix, folderInfoNow());
    }
}

void DirSnapshot::removeItemAtPath(const QString& path)
{
    DSNode* node = nodeAtFullpath(path);
    // The root belongs to m_root; destroying it here would leave that pointer dangling and free
    // the tree twice.
    if (node && node != m_root.get())
        DSNodeDestroy(node);
}

void DirSnapshot::moveItemAtPath(const QString& oldPath, const QString& newPath)
{
    DSNode* node = nodeAtFullpath(oldPath);
    if (!node || node == m_root.get())
        return;
    const QString parentPath = deletingLastPathComponent(newPath);
    DSNode* parent = nodeAtFullpath(parentPath);
    if (!parent && parentPath.startsWith(u'/')) {
        // This only adds nodes or updates their values, so `node` stays valid across it. Passing
        // true also renews the time of the folders that exist on the way.
        addFolderPrefixes(parentPath, true);
        parent = nodeAtFullpath(parentPath);
    }
    const std::string name = bytes(lastPathComponent(newPath));
    DSNode* existing = parent ? parent->findChild(name) : nullptr;
    if (existing == node)
        return;  // moved onto itself
    // An item cannot move into its own subtree, nor replace a folder that holds it.
    if (!parent || isInside(parent, node) || (existing && isInside(node, existing))) {
        QV_LOG("ERROR! -> Can't move node in remote snapshot");
        return;
    }
    // Like a rename on disk, the move replaces an item already at the new path.
    if (existing)
        DSNodeDestroy(existing);
    // The name changes while the node is in no child list, so the name order by which findChild
    // may bisect is not disturbed. The node object itself is kept, and its children travel with
    // it.
    node->detach();
    node->setName(name);
    parent->appendChild(node);
}

void DirSnapshot::moveItemMadeHere(const QString& oldPath, const QString& newPath)
{
    // Into the trash, or back out of it (what a delete put back).
    const bool throughTrash = isInTrash(newPath) != isInTrash(oldPath) && nodeAtFullpath(oldPath);
    // Whether the move goes through the trash was settled before this call, because afterwards the
    // old path no longer holds the item.
    moveItemAtPath(oldPath, newPath);
    noteMadeHere(oldPath, newPath);
    if (!throughTrash)
        return;
    // applyChange takes the pair out again when the same move comes back in a change list. Beyond
    // the limit the oldest pair is forgotten.
    m_trashMovesMadeHere.append({oldPath, newPath});
    if (m_trashMovesMadeHere.size() > kRememberedTrashMoves)
        m_trashMovesMadeHere.removeFirst();
}

void DirSnapshot::addItemMadeHere(const QString& path, const QVariantMap& fileInfo)
{
    // Asked before the item is added, since afterwards the path would be known in any case. A path
    // already in the tree is not noted as new.
    if (!nodeAtFullpath(path)) {
        m_newItemsMadeHere.append(path);
        if (m_newItemsMadeHere.size() > kRememberedNewItems)
            m_newItemsMadeHere.removeFirst();
    }
    addItemAtPath(path, fileInfo);
}

bool DirSnapshot::isNewItemMadeHere(const QString& path) const
{
    return m_newItemsMadeHere.contains(path);
}

// The counter goes on rising while the list drops its oldest entries, so a counter value taken
// earlier can serve as a mark for "everything noted since". An empty new path stands for a
// removal.
void DirSnapshot::noteMadeHere(const QString& oldPath, const QString& newPath)
{
    m_madeHere.append({oldPath, newPath});
    ++m_madeHereCount;
    if (m_madeHere.size() > kRememberedMadeHere)
        m_madeHere.removeFirst();
}

bool DirSnapshot::remembersMadeHereSince(quint64 mark) const
{
    // With a count of 10 and 4 entries held, marks 6 to 10 can be answered; mark 5 would need 5
    // entries. The first test also keeps the unsigned subtraction from wrapping for a mark beyond
    // the count.
    return mark <= m_madeHereCount && m_madeHereCount - mark <= quint64(m_madeHere.size());
}

void DirSnapshot::replayMadeHereSince(quint64 mark, const QString& path)
{
    if (!remembersMadeHereSince(mark))
        return;
    // The newest entries are at the end: with 4 held, a count of 10 and mark 8, the loop starts at
    // index 4 - 2 = 2. A mark equal to the count replays nothing.
    for (qsizetype index = m_madeHere.size() - qsizetype(m_madeHereCount - mark); index < m_madeHere.size(); ++index) {
        // These are references into the list, so the loop must not add to it; that is why the
        // plain edit methods are used below and not moveItemMadeHere.
        const auto& [oldPath, newPath] = m_madeHere.at(index);
        if (!platform::paths::isAtOrBelow(oldPath, path) || !nodeAtFullpath(oldPath))
            continue;
        // If the new place is filled already, the old item is a leftover and is dropped; moving it
        // would replace what is at the new place.
        if (newPath.isEmpty() || nodeAtFullpath(newPath))
            removeItemAtPath(oldPath);
        else
            moveItemAtPath(oldPath, newPath);
    }
}

bool DirSnapshot::isMoveMadeHere(const QString& oldPath, const QString& newPath) const
{
    // An empty new path marks a removal, which is never reported as a move.
    return !newPath.isEmpty() && m_madeHere.contains(QPair<QString, QString>(oldPath, newPath));
}

void DirSnapshot::setTrashMovesMadeHere(TrashMoves moves)
{
    m_trashMovesMadeHere = std::move(moves);
    // The list given may be longer than the limit; entries go from the front, where
    // moveItemMadeHere keeps its oldest.
    while (m_trashMovesMadeHere.size() > kRememberedTrashMoves)
        m_trashMovesMadeHere.removeFirst();
}

bool DirSnapshot::isTrashMoveMadeHere(const QString& oldPath, const QString& newPath) const
{
    // Unlike applyChange this leaves the pair in the list, and a move back out of the trash
    // answers false.
    return isInTrash(newPath) && m_trashMovesMadeHere.contains({oldPath, newPath});
}

void DirSnapshot::addPartial(const DirSnapshot& other, const QString& path)
{
    // Merging a snapshot into itself would add to child lists while addNode walks them, so the
    // source becomes a separate copy first.
    if (&other == this) {
        const DirSnapshot copy(other);
        addPartial(copy, path);
        return;
    }
    if (!nodeAtFullpath(path))
        addItemAtPath(path, folderInfoNow());
    DSNode* target = nodeAtFullpath(path);
    if (target && other.m_root)
        addNode(target, other.m_root.get());
}

// Merges rather than replaces: items that only the target has stay, and those matched by name take
// the new size and time but keep their kind and second time stamp.
void DirSnapshot::addNode(DSNode* target, const DSNode* source)
{
    for (const DSNode* item : source->children()) {
        // An item of a kind without a name in the attribute vocabulary carries no values.
        const bool known = item->type == DSNodeTypeDirectory || item->type == DSNodeTypeFile ||
                           item->type == DSNodeTypeSymlink;
        const int64_t size = known ? item->size : 0;
        const int64_t mtime = known ? item->mtime : 0;
        DSNode* grafted = target->findChild(item->name());
        if (grafted) {
            grafted->size = size;
            grafted->mtime = mtime;
        } else {
            grafted = DSNodeCreateWithParent(target, item->name(), size, mtime, known ? item->atime : 0,
                                             known ? item->type : uint8_t(DSNodeTypeUnknown));
        }
        if (item->type == DSNodeTypeDirectory)
            addNode(grafted, item);
    }
}

void DirSnapshot::reloadSnapshotPart(const QString& folderPath)
{
    // The folder is walked before the old part is removed, without digests, patterns or a progress
    // block.
    DirSnapshot fresh(folderPath);
    // Only a folder inside this snapshot's folder has a place in it.
    const QString relative = pathRelativeToPath(folderPath, m_path);
    if (relative.isEmpty())
        return;
    if (relative == kRootPath) {
        // The previous tree is freed here, so node pointers into it are no longer valid.
        m_root = std::move(fresh.m_root);
        return;
    }
    // Appending does not look for equal names, so without this removal the folder would stand in
    // the list twice and a lookup could answer the outdated one.
    removeItemAtPath(relative);
    DSNode* parent = nodeAtFullpath(deletingLastPathComponent(relative));
    if (!parent)
        return;
    // Ownership passes to the parent's child list, so `fresh` has to let go of the tree or it
    // would be freed twice. The node then takes the folder's name, under which lookups will search
    // for it.
    DSNode* graft = fresh.m_root.release();
    graft->setName(bytes(lastPathComponent(relative)));
    parent->appendChild(graft);
}

std::unique_ptr<DirSnapshot> DirSnapshot::subDirsnapshotAtPath(const QString& path, bool noRecursive) const
{
    const DSNode* node = nodeAtFullpath(path);
    if (!node)
        return nullptr;
    auto snapshot = std::make_unique<DirSnapshot>();
    snapshot->m_path = path;
    snapshot->m_root = noRecursive ? copyOneLevel(node) : DSNodeCopy(node);
    // The copied node still has its name from the larger tree; as the root of its own snapshot it
    // is called "/".
    snapshot->m_root->setName("/");
    return snapshot;
}

void DirSnapshot::setRoot(DSNodePtr root)
{
    // A node may still be a child in another tree; without unlinking, that parent and m_root would
    // both free it. Passing null empties the snapshot.
    if (root)
        root->detach();
    m_root = std::move(root);
}

// Besides storing digests this leaves children in digest order, so contentsOfDirectoryAtPath may
// list them differently afterwards.
void DirSnapshot::computeHash()
{
    if (m_root)
        DSNodeComputeHashes(m_root.get());
}

// ---- Comparison ----------------------------------------------------------------------------

QVariantMap DirSnapshot::compareWithSnapshot(const DirSnapshot* other) const
{
    return compareWithSnapshotUseSHA1(other, false);
}

QVariantMap DirSnapshot::compareWithSnapshotUseSHA1(const DirSnapshot* other, bool useSHA1) const
{
    DSPathArray added, deleted, modified, unchanged;
    const DSNode* otherRoot = other ? other->m_root.get() : nullptr;
    DSNodeCompareSnapshotsWithSHA1(m_root.get(), otherRoot, &added, &deleted, &modified, &unchanged, useSHA1 ? 1 : 0);
    QVariantMap result;
    const std::pair<const QString*, const DSPathArray*> lists[] = {{&DirSnapshotAddedPathsKey, &added},
                                                                   {&DirSnapshotModifiedPathsKey, &modified},
                                                                   {&DirSnapshotDeletedPathsKey, &deleted},
                                                                   {&DirSnapshotUnchangedPathsKey, &unchanged}};
    // A list without paths gets no key, so readers must take a missing key as "none".
    for (const auto& [key, paths] : lists) {
        if (!paths->empty())
            result.insert(*key, pathStrings(*paths));
    }
    return result;
}

// Each path is made relative to the folder of its own snapshot. A node that is not found is passed
// on as null and compared as an empty folder.
QVariantMap DirSnapshot::compareWithSnapshotUsingHashesNodeInOriginal(DirSnapshot* other, const QString& nodeInOriginal,
                                                                      const QString& nodeInCfr, bool ignoreDeleted,
                                                                      const QStringList& exclusions)
{
    DSNode* original = nodeAtFullpath(pathRelativeToPath(nodeInOriginal, m_path));
    DSNode* compared = other ? other->nodeAtFullpath(pathRelativeToPath(nodeInCfr, other->m_path)) : nullptr;
    return compareWithSnapshotUsingHashesWith(original, compared, ignoreDeleted, exclusions, m_path);
}

QVariantMap DirSnapshot::compareWithSnapshotUsingHashesIgnoreDeleted(DirSnapshot* other, bool ignoreDeleted,
                                                                     const QStringList& exclusions)
{
    return changesUsingHashes(other, ignoreDeleted, exclusions).toMap();
}

DirSnapshotChanges DirSnapshot::changesUsingHashes(DirSnapshot* other, bool ignoreDeleted,
                                                   const QStringList& exclusions)
{
    // A missing snapshot gives no changes at all, unlike a snapshot without a root, which is
    // compared as an empty folder.
    if (!other)
        return {};
    return changesUsingHashesWith(m_root.get(), other->m_root.get(), ignoreDeleted, exclusions, m_path);
}

QVariantMap DirSnapshot::compareWithSnapshotUsingHashesWith(DSNode* first, DSNode* other, bool ignoreDeleted,
                                                            const QStringList& exclusions, const QString& basePath)
{
    return changesUsingHashesWith(first, other, ignoreDeleted, exclusions, basePath).toMap();
}

DirSnapshotChanges DirSnapshot::changesUsingHashesWith(DSNode* first, DSNode* other, bool ignoreDeleted,
                                                       const QStringList& exclusions, const QString& basePath)
{
    // These own the empty folders used for null arguments and must live to the end of the method,
    // because `first` and `other` point into them.
    DSNodePtr emptyFirst, emptyOther;
    if (!first) {
        emptyFirst = DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory);
        first = emptyFirst.get();
    }
    if (!other) {
        emptyOther = DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory);
        other = emptyOther.get();
    }
    const DSListPtr patterns = patternList(exclusions);
    const std::string base = bytes(basePath);
    // The comparison relies on the digests, so they are computed anew for both nodes; the trees
    // passed in are changed by this.
    computeHashesOfBoth(first, other);

    DirSnapshotChanges result;
    // Counted first, each list is made once at its final size: a list that
    // grows by doubling holds its old and its new array at once, and a first
    // pass over many files changes every one of them.
    ChangeCount added, modified;
    // Both passes need the same trees, flags and patterns, or the reserved sizes would not match
    // what the second pass collects.
    DSNodeFindMissingChildrenInto(first, other, countInto(added), countInto(modified), 1, patterns.get(), base);
    result.added.reserve(added.items, added.pathBytes);
    result.modified.reserve(modified.items, modified.pathBytes);
    DSNodeFindMissingChildrenInto(first, other, changeItemsInto(result.added), changeItemsInto(result.modified), 1,
                                  patterns.get(), base);
    // The two nodes swap places here, since a deletion is the same search made the other way
    // round. When deletions are ignored, the list simply stays empty.
    if (!ignoreDeleted) {
        // An item still on the disk was not deleted, whatever the snapshot says.
        DSNodeFindMissingChildrenInto(other, first, absentItemsInto(result.deleted, basePath), {}, 0, patterns.get(),
                                      base);
    }
    return result;
}

// An item is excluded when it or a folder above it is. For "/a/b/c" the name triples tried are c,
// b, a, then b, a, "/", then a, "/", "/". The climb ends at "/", which is its own parent, or at an
// empty string for a path without a leading slash.
bool DirSnapshot::isNodeAtFullPathExcluded(const QString& path)
{
    QString item = path;
    while (true) {
        const QString folder = deletingLastPathComponent(item);
        if (item.isEmpty() || folder == item)
            return false;
        const std::string name = bytes(lastPathComponent(item));
        const std::string parentName = bytes(lastPathComponent(folder));
        const std::string grandparentName = bytes(lastPathComponent(deletingLastPathComponent(folder)));
        if (checkForExclusion(name, parentName, grandparentName))
            return true;
        item = folder;
    }
}

// ---- Diagnostics ---------------------------------------------------------------------------

void DirSnapshot::debug() const
{
    QV_LOG("--------------DEBUG SNAPSHOT START");
    if (m_root)
        printAll(m_root.get());
    QV_LOG("--------------DEBUG SNAPSHOT END");
}

// Prints a node before its children, one line each: path, time, number of children and, once
// computed, the digest as 40 hex digits.
void DirSnapshot::printAll(const DSNode* node) const
{
    const std::string path = DSNodeCreateStringWithFullPath(node);
    std::printf("%s %ld %ld ", path.c_str(), static_cast<long>(node->mtime), static_cast<long>(node->children().size()));
    if (const uint8_t* digest = node->hash()) {
        for (size_t i = 0; i < kDSNodeHashLength; ++i)
            std::printf("%02x", digest[i]);
    }
    std::printf("\n");
    for (const DSNode* child : node->children())
        printAll(child);
}
