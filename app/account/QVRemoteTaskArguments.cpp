/*
 * Turns the loosely typed arguments of server tasks into checked values, with an empty optional
 * meaning refused. Numbers and addresses are judged on their own, while paths are judged against
 * the home folder, the mount folders and a list of secret stores. That list comes from
 * secretStores and is handed to pathList, which refuses what lies at or inside a store, and to
 * secretStoresBelow, which finds the stores that a permitted parent folder still contains.
 */
#include "app/account/QVRemoteTaskArguments.h"

#include "app/coordinator/QVSharedNeoData.h"
#include "core/history/DataAccess.h"
#include "core/util/SettingsValues.h"
#include "interfaces/SyncContract.h"
#include "platform/paths/PathContainment.h"
#include "platform/settings/SettingsDomain.h"

#include <QDir>
#include <QUrl>

using namespace settingsvalues;

namespace remotetaskarguments {

namespace {

const QString kHomePrefix = QStringLiteral("~");
const QChar kListSeparator = u',';
// The sync service's data folder (its remote snapshot and staged uploads).
const QString kSyncDataFolder = synccontract::kDataFolder;

// Inside the home folder: key pairs, the GnuPG key ring, and the key rings of
// GNOME and KDE (also where $XDG_DATA_HOME points elsewhere).
const QStringList kHomeSecrets{
    QStringLiteral(".ssh"),
    QStringLiteral(".gnupg"),
    QStringLiteral(".local/share/keyrings"),
    QStringLiteral(".local/share/kwalletd"),
    QStringLiteral(".kde/share/apps/kwallet"),
    QStringLiteral(".kde4/share/apps/kwallet"),
};
// Inside $XDG_DATA_HOME.
const QStringList kDataSecrets{
    QStringLiteral("keyrings"),
    QStringLiteral("kwalletd"),
    QVSharedNeoData::kSupportFolderName,
    DataAccess::kStoreFolderName,
    kSyncDataFolder,
};

bool hasDotComponent(const QString& path)
{
    const QStringList components = path.split(u'/');
    return components.contains(QStringLiteral("..")) || components.contains(QStringLiteral("."));
}

bool isAllowedPath(const QString& path, const QString& home, const QStringList& mountFolders,
                   const QStringList& secrets)
{
    // Dot components are looked for in the raw text because cleanPath would resolve them:
    // "/home/u/../v" would turn into "/home/v" and the check would see nothing.
    if (!QDir::isAbsolutePath(path) || hasDotComponent(path) || platform::paths::hasUnsafeCharacter(path))
        return false;
    const QString clean = QDir::cleanPath(path);
    // The stores come before the home folder test, since a path such as ~/.ssh lies below home and
    // would otherwise be accepted there.
    for (const QString& store : secrets) {
        if (platform::paths::isAtOrBelow(clean, store))
            return false;
    }
    if (platform::paths::isAtOrBelow(clean, home))
        return true;
    for (const QString& folder : mountFolders) {
        // Unlike the home folder, a mount folder does not qualify itself: with "/media/u" listed,
        // "/media/u/disk" passes here but "/media/u" does not.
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
    // A sign counts only at index 0, so "-12" passes while "1-2" and " 5" fail. A lone "-" gets
    // through this loop and is refused by toLongLong.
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

QStringList secretStores(const UserFolders& folders)
{
    QStringList stores;
    const auto add = [&stores](const QString& folder, const QString& name) {
        // An unset folder must add nothing, as joining a name to an empty folder would not give an
        // absolute path.
        if (folder.isEmpty())
            return;
        const QString path = QDir::cleanPath(QDir(folder).filePath(name));
        // When the data folder is ~/.local/share, "keyrings" yields the same path as the home
        // entry ".local/share/keyrings" and is kept once.
        if (!stores.contains(path))
            stores << path;
    };
    for (const QString& name : kHomeSecrets)
        add(folders.home, name);
    for (const QString& name : kDataSecrets)
        add(folders.applicationSupport, name);
    for (const QString& domain : {platform::kQuarnDomain, platform::kQuarnRestoreDomain})
        add(folders.preferences, platform::SettingsDomain::fileNameOf(domain));
    return stores;
}

QStringList secretStoresBelow(const QString& path, const QStringList& secrets)
{
    QStringList below;
    for (const QString& store : secrets) {
        if (store != path && platform::paths::isAtOrBelow(store, path))
            below << store;
    }
    return below;
}

std::optional<QStringList> pathList(const QVariant& argument, const QString& home, const QStringList& mountFolders,
                                    const QStringList& secrets)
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
        // With home "/home/u", "~/Docs" becomes "/home/u/Docs". "~other/x" is left as it is and
        // then fails the absolute path test.
        if (path == kHomePrefix || path.startsWith(kHomePrefix + u'/'))
            path = home + path.mid(kHomePrefix.size());
        if (!isAllowedPath(path, home, mountFolders, secrets))
            return std::nullopt;
        paths << QDir::cleanPath(path);
    }
    return paths;
}

} // namespace remotetaskarguments
