/*
 * Walks a directory into sorted containers keyed by path below the root, and lists where two such
 * results part. Because the keys leave the root out, folders in different places can be compared
 * directly. The sorted order keeps the lines stable from run to run: files first, then folders
 * found only on the left, then those only on the right.
 */
#include "services/sync/tests/FolderState.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qsizetype kShownBytes = 40;

QString shown(const QByteArray& contents)
{
    // The cut is made in bytes, so a character of several bytes that straddles the limit shows as
    // a replacement character. The count added is that of the whole contents.
    return QString::fromUtf8(contents.left(kShownBytes)).replace(u'\n', u' ')
           + (contents.size() > kShownBytes ? QStringLiteral("… (%1 bytes)").arg(contents.size()) : QString());
}

} // namespace

FolderState FolderState::readLocal(const QString& root)
{
    FolderState state;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The extra 1 drops the slash: root "/t/a" turns "/t/a/b/c" into "b/c". A root that ends
        // in a slash would lose a letter.
        const QString relative = path.mid(root.size() + 1);
        const QFileInfo info = it.fileInfo();
        // isDir() is also true for a link to a folder, hence the second test.
        if (info.isDir() && !info.isSymLink()) {
            state.folders.insert(relative);
            continue;
        }
        QFile file(path);
        // A file that went between the listing and the read is simply not there.
        if (file.open(QIODevice::ReadOnly))
            state.files[relative] = file.readAll();
    }
    return state;
}

QStringList FolderState::differences(const FolderState& left, const QString& leftName, const FolderState& right,
                                     const QString& rightName)
{
    QStringList lines;
    std::set<QString> paths;
    for (const auto& [path, contents] : left.files)
        paths.insert(path);
    for (const auto& [path, contents] : right.files)
        paths.insert(path);
    for (const QString& path : paths) {
        const auto l = left.files.find(path);
        const auto r = right.files.find(path);
        if (l == left.files.end())
            lines << QStringLiteral("file %1 only on %2: %3").arg(path, rightName, shown(r->second));
        else if (r == right.files.end())
            lines << QStringLiteral("file %1 only on %2: %3").arg(path, leftName, shown(l->second));
        else if (l->second != r->second)
            lines << QStringLiteral("file %1 differs: %2 has %3, %4 has %5")
                         .arg(path, leftName, shown(l->second), rightName, shown(r->second));
    }
    for (const QString& folder : left.folders) {
        if (!right.folders.contains(folder))
            lines << QStringLiteral("folder %1 only on %2").arg(folder, leftName);
    }
    for (const QString& folder : right.folders) {
        if (!left.folders.contains(folder))
            lines << QStringLiteral("folder %1 only on %2").arg(folder, rightName);
    }
    return lines;
}
