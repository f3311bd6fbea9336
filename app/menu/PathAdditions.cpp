/*
 * Both functions work on one split of the path in which a leading "/" counts as a component, so
 * the "first" component is the one at index 1. They handle text only and do not look at the file
 * system.
 */
#include "app/menu/PathAdditions.h"

#include <QStringList>

namespace {

// The path's components, the leading "/" of an absolute path being one of its own.
QStringList pathComponents(const QString& path)
{
    // Doubled and trailing slashes leave no empty components: "/a//b/" becomes "/", "a", "b".
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (path.startsWith(QLatin1Char('/')))
        components.prepend(QStringLiteral("/"));
    return components;
}

} // namespace

std::optional<QString> firstPathComponent(const QString& path)
{
    const QStringList components = pathComponents(path);
    if (components.size() < 2)
        return std::nullopt;
    return components.at(1);
}

QString stringByDeletingFirstPathComponent(const QString& path)
{
    if (!firstPathComponent(path))
        return path;
    const QString first = *firstPathComponent(path);
    QStringList components = pathComponents(path);
    if (components.first() == QLatin1String("/"))
        components.removeFirst();
    components.removeOne(first);
    // The result starts with "/" even for a relative path, whose leading component stays:
    // "Users/ann/x" gives "/Users/x". For "/a" the list is empty and only the "/" remains.
    return QStringLiteral("/") + components.join(QLatin1Char('/'));
}
