/*
 * Maps remote paths to local ones and judges names, mostly on the text alone; only confinedPath()
 * looks at the disk. No state is kept, so the functions can be called in any order. An empty
 * optional from confinedPath() is a refusal, while checkTypedName() returns a value exactly when
 * it refuses.
 */
#include "app/space/QSNeoSpacePaths.h"

#include "platform/paths/PathContainment.h"

#include <QDir>
#include <QFileInfo>

namespace qsneospacepaths {

std::optional<QString> confinedPath(const QString& base, const QString& remotePath)
{
    if (base.isEmpty() || !platform::paths::isPlainAbsolutePath(remotePath))
        return std::nullopt;
    const QString root = QDir::cleanPath(base);
    QString current = root;
    // With base "/data" and "/a/b" this looks at "/data/a", then "/data/a/b"; the base itself is
    // not tested for being a link.
    for (const QString& component : remotePath.split(u'/', Qt::SkipEmptyParts)) {
        current = joined(current, component);
        const QFileInfo info(current);
        // A link inside the folder may point anywhere: never go through one.
        if (info.isSymLink())
            return std::nullopt;
        // exists() follows links and is false for a dangling one, so the link test has to come
        // first. Below a missing component there is nothing left to test, and the path is still
        // returned.
        if (!info.exists())
            break;
    }
    return remotePath == QStringLiteral("/") ? root : root + remotePath;
}

bool isTrashOrInTrash(const QString& remotePath) { return platform::paths::isAtOrBelow(remotePath, kTrash); }

QString parentOf(const QString& remotePath)
{
    const qsizetype slash = remotePath.lastIndexOf(u'/');
    // "/Music" has its last slash at 0 and gives "/"; "/Music/a" has it at 6 and gives "/Music".
    return slash <= 0 ? QStringLiteral("/") : remotePath.left(slash);
}

QString nameOf(const QString& path)
{
    QString trimmed = path;
    // Stops at one character, so "/" yields an empty name, while "/a/b/" yields "b".
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

std::optional<QString> packageRootOfPath(const QString& path)
{
    const QStringList components = path.split(u'/');
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& component = components.at(i);
        for (const QString& extension : kPackageExtensions) {
            // Something must stand before a dotted extension, so a component named just ".app"
            // does not count. "/Apps/My.app/x" matches at index 2 and returns "/Apps/My.app".
            const bool named = extension.startsWith(u'.') ? component.size() > extension.size()
                                                              && component.endsWith(extension)
                                                          : component == extension;
            if (named)
                return components.mid(0, i + 1).join(u'/');
        }
    }
    return std::nullopt;
}

std::optional<RefusedName> checkTypedName(const QString& name, const QStringList& siblings, const QString& ownName)
{
    const bool unusable = name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")
                          || name.contains(u'/') || name.contains(QChar(0));
    if (unusable) {
        return RefusedName{QStringLiteral("The name %1 can’t be used.").arg(name),
                           QStringLiteral("Try using a name with fewer characters, or with no special characters.")};
    }
    // The default empty `ownName` exempts no name, since an empty name was refused above.
    if (name != ownName && siblings.contains(name))
        return RefusedName{QStringLiteral("The name %1 is already taken. Please choose a different name.").arg(name),
                           QString()};
    return std::nullopt;
}

} // namespace qsneospacepaths
