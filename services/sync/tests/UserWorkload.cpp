/*
 * Plays a person who changes files under one root folder, either through direct calls or through
 * step(), which rolls a random change. Paths are relative to that root, with an empty string for
 * the root itself. m_written records the contents this person last gave each path; write, append,
 * move and remove keep it in line with the disk, so a test can later compare it with what the sync
 * left. The random changes go through the same methods and return a line describing what was done.
 */
#include "services/sync/tests/UserWorkload.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <utility>
#include <vector>

namespace {

// Names people give, awkward for a path, a URL or a shell; few, so that both
// computers reach for the same one.
const QStringList kFileNames{
    QStringLiteral("a.txt"),          QStringLiteral("b c.txt"),        QStringLiteral("Ünïcödé ä.md"),
    QStringLiteral("#hash %20.txt"),  QStringLiteral("-lead.dat"),      QStringLiteral("semi;colon & amp.txt"),
    QStringLiteral("x"),              QStringLiteral("it's.txt"),       QStringLiteral("notes.tar.gz"),
    QStringLiteral("two  spaces .txt"), QStringLiteral("ファイル.txt"), QStringLiteral("[brackets] {x}.log")};
const QStringList kFolderNames{QStringLiteral("docs"), QStringLiteral("Photo Album"), QStringLiteral("ü dir"),
                               QStringLiteral("#tmp"), QStringLiteral("x.y")};

constexpr int kMaxFolderDepth = 3;
constexpr int kNameTries = 3;
// Also the least size for an overwrite that keeps size and time, since the heading line of
// uniqueContents must fit in it.
constexpr qsizetype kSmallFile = 200;
constexpr qsizetype kLargerFile = 64 * 1024;
constexpr int kLargerFilePercent = 10;

bool isAtOrBelow(const QString& path, const QString& folder)
{
    // The added slash keeps siblings apart: "P/a.txt" is below "P", but "Pa/x" is not.
    return path == folder || path.startsWith(folder + u'/');
}

QString joined(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + u'/' + name;
}

QString parentOf(const QString& relative)
{
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

QString nameOf(const QString& relative)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
    return relative.mid(relative.lastIndexOf(u'/') + 1);
}

} // namespace

// The same seed repeats the same rolls, but what they pick also depends on the files present at
// that moment.
UserWorkload::UserWorkload(QString name, QString root, std::uint64_t seed)
    : m_name(std::move(name)), m_root(std::move(root)), m_random(seed)
{
}

QByteArray UserWorkload::uniqueContents(qsizetype size)
{
    // The counter makes each call's contents differ from this person's earlier ones, and the name
    // tells two people apart. The size is a minimum: a size of 0 gives just this line, uncut.
    QByteArray contents = QStringLiteral("%1 #%2 %3\n").arg(m_name).arg(++m_counter).arg(m_random(), 0, 16).toUtf8();
    // An int distribution, as the standard does not allow char here.
    std::uniform_int_distribution<int> letter('a', 'z');
    while (contents.size() < size)
        contents.append(char(letter(m_random)));
    return contents;
}

QStringList UserWorkload::files() const
{
    QStringList found;
    QDirIterator it(m_root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Cuts the root and its slash: with the root "/h/Shared" (9 characters),
        // "/h/Shared/P/a.txt" becomes "P/a.txt". The root must not end in a slash.
        const QString relative = it.next().mid(m_root.size() + 1);
        if (!m_leftAlone.contains(relative))
            found << relative;
    }
    // The iterator promises no order; sorting lets the same seed pick the same file from the same
    // folder contents.
    found.sort();
    return found;
}

QStringList UserWorkload::folders() const
{
    // The root comes as an empty string and sorts first, which renameFolder and deleteFolder rely
    // on when they skip it with mid(1).
    QStringList found{QString()};
    QDirIterator it(m_root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(m_root.size() + 1);
    found.sort();
    return found;
}

QString UserWorkload::freshName(const QStringList& pool, const QString& folder)
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const QString name = pick(pool);
        if (!QFileInfo::exists(path(joined(folder, name))))
            return name;
    }
    // When every try hit a taken name, the raised counter makes up one, such as "first 12".
    return QStringLiteral("%1 %2").arg(m_name).arg(++m_counter);
}

void UserWorkload::write(const QString& relative, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path(relative)).path());
    QFile file(path(relative));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size())
        m_written[relative] = contents;
}

void UserWorkload::overwriteKeepingTime(const QString& relative, const QByteArray& contents)
{
    // Must be read before the write, which changes it.
    const QDateTime modified = QFileInfo(path(relative)).lastModified();
    write(relative, contents);
    // The file is opened anew once write() has closed its own handle, so no late flush can move
    // the time again. ReadWrite leaves the contents in place, where WriteOnly alone would truncate
    // them.
    QFile file(path(relative));
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(modified, QFileDevice::FileModificationTime);
}

void UserWorkload::append(const QString& relative, const QByteArray& more)
{
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append) || file.write(more) != more.size())
        return;
    file.close();
    // Reads the whole file back, because the part before the addition may have come from the other
    // computer and not be in m_written.
    if (file.open(QIODevice::ReadOnly))
        m_written[relative] = file.readAll();
}

bool UserWorkload::move(const QString& from, const QString& to)
{
    // An existing target is refused before anything is touched, and a failed move leaves m_written
    // as it was.
    if (QFileInfo::exists(path(to)) || !QDir().mkpath(QFileInfo(path(to)).path()) || !QDir().rename(path(from), path(to)))
        return false;
    std::vector<std::pair<QString, QByteArray>> moved;
    for (auto it = m_written.begin(); it != m_written.end();) {
        if (isAtOrBelow(it->first, from)) {
            // Moving "P" to "Q" turns "P/a.txt" into "Q" + "/a.txt"; for a single file the rest is
            // empty and the new path is just the target. The entries wait in a list so that the
            // loop does not add to the container it walks.
            moved.emplace_back(to + it->first.mid(from.size()), it->second);
            it = m_written.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [relative, contents] : moved)
        m_written[relative] = std::move(contents);
    return true;
}

bool UserWorkload::remove(const QString& relative)
{
    const QFileInfo item(path(relative));
    const bool removed = item.isDir() ? QDir(item.filePath()).removeRecursively() : QFile::remove(item.filePath());
    // Removing a folder also drops the records of the files below it, so nobody expects them
    // later.
    if (removed)
        std::erase_if(m_written, [&](const auto& entry) { return isAtOrBelow(entry.first, relative); });
    return removed;
}

QString UserWorkload::writeLargeFile(const QString& relative, qint64 bytes)
{
    write(relative, uniqueContents(bytes));
    // files() skips it from now on, so the random file changes do not pick it.
    m_leftAlone.insert(relative);
    return QStringLiteral("%1: large file %2 (%3 bytes)").arg(m_name, relative).arg(bytes);
}

QString UserWorkload::step()
{
    // Weighted: files change far more often than folders.
    using Change = QString (UserWorkload::*)();
    static const std::vector<std::pair<int, Change>> kChanges{
        {20, &UserWorkload::create},     {15, &UserWorkload::overwrite},    {10, &UserWorkload::appendLine},
        {10, &UserWorkload::rename},     {8, &UserWorkload::moveToFolder},  {10, &UserWorkload::deleteFile},
        {7, &UserWorkload::makeFolder},  {6, &UserWorkload::renameFolder},  {4, &UserWorkload::deleteFolder}};
    int total = 0;
    for (const auto& [weight, change] : kChanges)
        total += weight;
    // The weights add up to 90, so the roll is 0 to 89. A roll of 50 passes create (30 left),
    // overwrite (15) and appendLine (5), and lands on rename, as 5 is below 10.
    int roll = std::uniform_int_distribution<int>(0, total - 1)(m_random);
    for (const auto& [weight, change] : kChanges) {
        if (roll < weight)
            return (this->*change)();
        roll -= weight;
    }
    return QString();
}

QString UserWorkload::create()
{
    const QString folder = pick(folders());
    const QString relative = joined(folder, freshName(kFileNames, folder));
    write(relative, uniqueContents(chance(kLargerFilePercent) ? kLargerFile : kSmallFile));
    return QStringLiteral("%1: create %2").arg(m_name, relative);
}

QString UserWorkload::overwrite()
{
    const QStringList existing = files();
    // With no file to change it creates one instead, so the step still does something; the other
    // file changes do the same.
    if (existing.isEmpty())
        return create();
    const QString relative = pick(existing);
    const qint64 size = QFileInfo(path(relative)).size();
    // Now and then a copy that keeps the size and the time of what it replaces.
    if (size >= kSmallFile && chance(20)) {
        overwriteKeepingTime(relative, uniqueContents(size).left(size));
        return QStringLiteral("%1: overwrite %2 keeping size and time").arg(m_name, relative);
    }
    write(relative, uniqueContents(kSmallFile));
    return QStringLiteral("%1: overwrite %2").arg(m_name, relative);
}

QString UserWorkload::appendLine()
{
    const QStringList existing = files();
    if (existing.isEmpty())
        return create();
    const QString relative = pick(existing);
    append(relative, uniqueContents(0));
    return QStringLiteral("%1: append to %2").arg(m_name, relative);
}

QString UserWorkload::rename()
{
    const QStringList existing = files();
    if (existing.isEmpty())
        return create();
    const QString from = pick(existing);
    const QString to = joined(parentOf(from), freshName(kFileNames, parentOf(from)));
    // The move runs while the text is put together, so the line also tells whether it worked.
    return QStringLiteral("%1: rename %2 to %3%4").arg(m_name, from, to, move(from, to) ? "" : " (failed)");
}

QString UserWorkload::moveToFolder()
{
    const QStringList existing = files();
    if (existing.isEmpty())
        return create();
    const QString from = pick(existing);
    const QString folder = pick(folders());
    // The picked folder can be the one the file is already in; the target then exists and the move
    // is reported as failed.
    const QString to = joined(folder, nameOf(from));
    return QStringLiteral("%1: move %2 to %3%4").arg(m_name, from, to, move(from, to) ? "" : " (failed)");
}

QString UserWorkload::deleteFile()
{
    const QStringList existing = files();
    if (existing.isEmpty())
        return create();
    const QString relative = pick(existing);
    return QStringLiteral("%1: delete %2%3").arg(m_name, relative, remove(relative) ? "" : " (failed)");
}

QString UserWorkload::makeFolder()
{
    QStringList shallow;
    for (const QString& folder : folders()) {
        // Keeps parents at most two levels deep, so a new folder is at most three: "docs/x.y"
        // gives 1 + 1 = 2 and passes, one level more gives 3 and does not. The root passes, so the
        // list is not empty.
        if (folder.count(u'/') + 1 < kMaxFolderDepth)
            shallow << folder;
    }
    const QString parent = pick(shallow);
    const QString relative = joined(parent, freshName(kFolderNames, parent));
    QDir().mkpath(path(relative));
    return QStringLiteral("%1: make folder %2").arg(m_name, relative);
}

QString UserWorkload::renameFolder()
{
    const QStringList existing = folders().mid(1);
    if (existing.isEmpty())
        return makeFolder();
    const QString from = pick(existing);
    // The folder keeps its parent, so a rename does not make the tree deeper.
    const QString to = joined(parentOf(from), freshName(kFolderNames, parentOf(from)));
    return QStringLiteral("%1: rename folder %2 to %3%4").arg(m_name, from, to, move(from, to) ? "" : " (failed)");
}

QString UserWorkload::deleteFolder()
{
    const QStringList existing = folders().mid(1);
    if (existing.isEmpty())
        return makeFolder();
    const QString relative = pick(existing);
    return QStringLiteral("%1: delete folder %2%3").arg(m_name, relative, remove(relative) ? "" : " (failed)");
}
