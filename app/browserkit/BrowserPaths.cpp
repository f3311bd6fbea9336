/*
 * Splits, joins and checks snapshot paths as plain text, without touching a file system. parentOf
 * is the basic step that ancestry repeats up to the root, and extensionOf decides both what a
 * package is and where a name's base ends. Results that don't exist come back as an empty optional
 * or an empty string.
 */
#include "app/browserkit/BrowserPaths.h"

#include "platform/paths/PathContainment.h"

#include <algorithm>

namespace browserkit::paths {

namespace {
const QString kDotName = QStringLiteral(".");
const QString kDotDotName = QStringLiteral("..");
} // namespace

std::optional<QString> parentOf(const QString& path)
{
    if (path.isEmpty() || path == kRoot)
        return std::nullopt;
    QString trimmed = path;
    // Trailing slashes don't count as a component, so "/A/B/" has the parent "/A". Stopping at one
    // character keeps "//" from becoming empty.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    // A slash at index 0 means a top-level item: left(0) would give an empty string instead of the
    // root.
    return slash == 0 ? kRoot : trimmed.left(slash);
}

QString nameOf(const QString& path)
{
    if (path == kRoot)
        return kRoot;
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString joined(const QString& folder, const QString& name)
{
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

bool isAtOrBelow(const QString& path, const QString& folder)
{
    return platform::paths::isAtOrBelow(path, folder);
}

QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at index 0 marks a hidden name, and one at the end has nothing after it; neither makes
    // an extension. "a.tar.gz" gives "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

bool isHiddenName(const QString& name)
{
    return name.startsWith(u'.');
}

bool isPackageName(const QString& name)
{
    return extensionOf(name) == kPackageExtension;
}

int baseNameLength(const QString& name)
{
    const QString extension = extensionOf(name);
    // The extra 1 is the dot: "notes.txt" has 9 - 3 - 1 = 5 characters before it.
    return int(extension.isEmpty() ? name.size() : name.size() - extension.size() - 1);
}

QStringList ancestry(const QString& path)
{
    QStringList chain;
    std::optional<QString> step = path;
    // Ends at the root, or at a relative path's first component, because parentOf then gives
    // nothing. An empty path gives an empty list.
    while (step && !step->isEmpty()) {
        chain.prepend(*step);
        step = parentOf(*step);
    }
    return chain;
}

std::optional<RefusedName> checkTypedName(const QString& name, const QStringList& siblings, const QString& ownName)
{
    // This test comes first, so a name that is both taken and malformed is reported as taken.
    if (name != ownName && siblings.contains(name))
        return RefusedName{QStringLiteral("The name %1 is already taken. Please choose a different name.").arg(platform::paths::printablePath(name)),
                           {}};
    const bool refusedCharacter =
        std::any_of(name.cbegin(), name.cend(), [](QChar c) { return kRefusedCharacters.contains(c); });
    if (refusedCharacter || name == kDotName || name == kDotDotName || platform::paths::hasUnsafeCharacter(name))
        return RefusedName{QStringLiteral("The name %1 can’t be used.").arg(platform::paths::printablePath(name)),
                           QStringLiteral("Try using a name with fewer characters, or with no special characters.")};
    return std::nullopt;
}

bool isUnchangedOrEmpty(const QString& name, const QString& ownName)
{
    return name.isEmpty() || name == ownName;
}

} // namespace browserkit::paths
