/*
 * Copies, moves and removes local items while treating a link as an item of its own. Because Qt's
 * isDir() and exists() look through links, each operation asks isSymLink() as well before it
 * decides.
 */
#include "app/space/QSNeoLocalItems.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace QSNeoLocalItems {

namespace {

bool copyOne(const QFileInfo& source, const QString& target)
{
    // Asked first: a link to a folder also answers true to isDir() and would become an empty
    // folder.
    if (source.isSymLink())
        return QFile::link(source.symLinkTarget(), target);
    if (source.isDir())
        return QDir().mkdir(target);
    return QFile::copy(source.filePath(), target);
}

bool exists(const QString& path)
{
    const QFileInfo info(path);
    // exists() is false for a link whose target is gone, yet the link still occupies the name.
    return info.exists() || info.isSymLink();
}

} // namespace

bool copyItem(const QString& source, const QString& target)
{
    const QFileInfo top(source);
    if (exists(target) || !copyOne(top, target))
        return false;
    if (top.isSymLink() || !top.isDir())
        return true;
    bool all = true;
    const QDir from(source);
    // Links inside are copied as links, never walked into.
    QDirIterator it(source, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The copy stands before "&& all", so it runs even after an earlier failure: the rest is
        // still copied and the result is false. mkdir() makes one level only, which is enough
        // because a folder is visited before its contents.
        all = copyOne(it.fileInfo(), QDir(target).filePath(from.relativeFilePath(path))) && all;
    }
    return all;
}

bool moveItem(const QString& source, const QString& target)
{
    if (!exists(source) || exists(target))
        return false;
    return QDir().mkpath(QFileInfo(target).path()) && QDir().rename(source, target);
}

bool removeItem(const QString& path)
{
    const QFileInfo info(path);
    // Removing recursively through a link would empty the folder it points at.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

} // namespace QSNeoLocalItems
