/*
 * Decides whether a path argument may be used and turns a refusal into an error for the caller.
 * The accept functions return the result of refuse, which logs the reason, fails the running bus
 * call and gives false. isInSets only answers the question and reports nothing, so it can be asked
 * without ending a call.
 */
#include "services/backup/BackupPathArguments.h"

#include "platform/bus/BusCallContext.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

#include <algorithm>

namespace backuppatharguments {

namespace {

bool refuse(const char* method, ErrorCode code, const QString& why)
{
    const QString message = QStringLiteral("%1: %2").arg(QLatin1String(method), why);
    QV_LOG("Refused %s", qPrintable(message));
    platform::BusCallContext::failRunningCall(platform::Error(kErrorDomain, code, message));
    return false;
}

} // namespace

bool acceptSetPath(const char* method, const QString& path)
{
    if (platform::paths::isCleanAbsolutePath(path))
        return true;
    return refuse(method, kErrorUncleanPath,
                  QStringLiteral("\"%1\" is not a clean absolute path (no empty, \".\" or \"..\" component, no "
                                 "control character)")
                      .arg(platform::paths::printablePath(path)));
}

bool acceptSetPaths(const char* method, const QStringList& paths)
{
    // Stops at the first refused path, so a call fails with one error. An empty list is accepted.
    return std::all_of(paths.cbegin(), paths.cend(), [method](const QString& path) { return acceptSetPath(method, path); });
}

bool acceptStorablePath(const char* method, const QString& path)
{
    if (!platform::paths::hasUnsafeCharacter(path))
        return true;
    return refuse(method, kErrorUncleanPath,
                  QStringLiteral("\"%1\" holds a control character").arg(platform::paths::printablePath(path)));
}

bool acceptStorablePaths(const char* method, const QStringList& paths)
{
    return std::all_of(paths.cbegin(), paths.cend(),
                       [method](const QString& path) { return acceptStorablePath(method, path); });
}

bool isInSets(const QString& path, const QVariantMap& sets)
{
    // A set is named as it was stored; anything below it must be clean.
    if (sets.contains(path) || sets.values().contains(QVariant(path)))
        return true;
    // Checked before the comparison, because /a/../b begins with /a yet names something outside
    // it.
    if (!platform::paths::isCleanAbsolutePath(path))
        return false;
    for (auto it = sets.cbegin(); it != sets.cend(); ++it) {
        // Both sides of an entry count, so a path may lie below the key or below the local path
        // stored with it.
        if (platform::paths::isAtOrBelow(path, it.key()) || platform::paths::isAtOrBelow(path, it.value().toString()))
            return true;
    }
    return false;
}

bool acceptPathInSets(const char* method, const QString& path, const QVariantMap& sets)
{
    if (isInSets(path, sets))
        return true;
    // An unclean path is reported as such and ends here; only a clean one gets the error for lying
    // outside, so a single error is raised.
    if (!acceptSetPath(method, path))
        return false;
    return refuse(method, kErrorOutsideBackupSets,
                  QStringLiteral("\"%1\" lies outside every backup set").arg(platform::paths::printablePath(path)));
}

} // namespace backuppatharguments
