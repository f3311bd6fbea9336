/*
 * Picks the path a restored file is written to and tells whether a path lies within given folders.
 * destinationIn() joins a folder and a name only when both are plain, and freeDestination() then
 * takes that path or an unoccupied name beside it. The plainness checks judge the text as given,
 * while isAtOrBelowAny() cleans its path first.
 */
#include "services/restore/RestorePaths.h"

#include "platform/paths/PathContainment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace restorepaths {

namespace {

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
           && !name.contains(QChar(0));
}

bool somethingAt(const QString& path)
{
    struct stat status {};
    // lstat() does not follow links, so a link whose target is missing still counts as something
    // in the way.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

QString parentOf(const QString& path) { return QFileInfo(path).path(); }

} // namespace

QString lastComponent(const QString& path) { return path.section(u'/', -1); }

bool isPlainRemotePath(const QString& path)
{
    if (!path.startsWith(u'/'))
        return false;
    if (path == QLatin1String("/"))
        return true;
    // Without the leading "/" the first component is not empty; "/a//b" and "/a/" still yield an
    // empty one and fail.
    const QStringList components = path.mid(1).split(u'/');
    return std::all_of(components.cbegin(), components.cend(), isPlainName);
}

std::optional<QString> destinationIn(const QString& folder, const QString& name)
{
    // One trailing "/" is how folders are often written; more is not plain.
    const QString base = folder.size() > 1 && folder.endsWith(u'/') ? folder.chopped(1) : folder;
    if (!isPlainRemotePath(base) || !isPlainName(name))
        return std::nullopt;
    // The root already ends in "/", so adding another would give "//name".
    return base == QLatin1String("/") ? base + name : base + u'/' + name;
}

std::optional<QString> freeDestination(const QString& destination,
                                       const std::function<QString(const QString&, qint32)>& alternative)
{
    if (!somethingAt(destination))
        return destination;
    for (qint32 iteration = 1; alternative && iteration <= kKeepBothAttempts; ++iteration) {
        const QString candidate = alternative(destination, iteration);
        // One unusable candidate ends the search; it is not skipped.
        if (candidate.isEmpty() || parentOf(candidate) != parentOf(destination)
            || !isPlainName(lastComponent(candidate)))
            return std::nullopt;
        if (!somethingAt(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool isAtOrBelowAny(const QString& path, const QStringList& folders)
{
    const QString cleaned = QDir::cleanPath(path);
    if (!cleaned.startsWith(u'/'))
        return false;
    return std::any_of(folders.cbegin(), folders.cend(), [&](const QString& folder) {
        return folder.startsWith(u'/') && platform::paths::isAtOrBelow(cleaned, folder);
    });
}

} // namespace restorepaths
