#include "app/account/QVRemoteTaskArguments.h"

#include "core/util/SettingsValues.h"
#include "platform/paths/PathContainment.h"

#include <QDir>
#include <QUrl>

using namespace settingsvalues;

namespace remotetaskarguments {

namespace {

const QString kHomePrefix = QStringLiteral("~");
const QChar kListSeparator = u',';

bool hasDotComponent(const QString& path)
{
    const QStringList components = path.split(u'/');
    return components.contains(QStringLiteral("..")) || components.contains(QStringLiteral("."));
}

bool isAllowedPath(const QString& path, const QString& home, const QStringList& mountFolders)
{
    if (!QDir::isAbsolutePath(path) || hasDotComponent(path) || path.contains(QChar(0)))
        return false;
    const QString clean = QDir::cleanPath(path);
    for (const QString& store : credentialStores(home)) {
        if (platform::paths::isAtOrBelow(clean, store))
            return false;
    }
    if (platform::paths::isAtOrBelow(clean, home))
        return true;
    for (const QString& folder : mountFolders) {
        if (clean != folder && platform::paths::isAtOrBelow(clean, folder))
            return true;
    }
    return false;
}

} // namespace

std::optional<qint64> decimalInteger(const QVariant& argument)
{
    const std::optional<QString> text = stringOf(argument);
    if (!text || text->isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (!c.isDigit() && !(i == 0 && (c == u'+' || c == u'-')))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text->toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QString> httpsUrl(const QVariant& argument)
{
    const std::optional<QString> text = stringOf(argument);
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    return *text;
}

QStringList credentialStores(const QString& home)
{
    const QDir folder(home);
    return {folder.filePath(QStringLiteral(".local/share/keyrings")), folder.filePath(QStringLiteral(".ssh")),
            folder.filePath(QStringLiteral(".gnupg"))};
}

std::optional<QStringList> pathList(const QVariant& argument, const QString& home, const QStringList& mountFolders)
{
    if (!argument.isValid() || argument.isNull())
        return QStringList();
    const std::optional<QString> text = stringOf(argument);
    if (!text)
        return std::nullopt;
    QStringList paths;
    for (const QString& piece : text->split(kListSeparator)) {
        QString path = piece.trimmed();
        if (path.isEmpty())
            continue;
        if (path == kHomePrefix || path.startsWith(kHomePrefix + u'/'))
            path = home + path.mid(kHomePrefix.size());
        if (!isAllowedPath(path, home, mountFolders))
            return std::nullopt;
        paths << QDir::cleanPath(path);
    }
    return paths;
}

} // namespace remotetaskarguments
