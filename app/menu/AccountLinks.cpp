/*
 * Maps a link's tag to an action, builds the account page addresses from the site's address, and
 * works out the space link's state and text. Nothing is stored here: the remembered snapshot comes
 * in as an argument and goes back in the result.
 */
#include "app/menu/AccountLinks.h"

#include "app/menu/MenuConstants.h"

namespace {

QUrl pageUrl(const QUrl& site, const QString& page)
{
    QUrl url = site.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    QString path = url.path();
    // Exactly one slash joins the two parts: a site path of "/app" or "/app/" gives
    // "/app/my_account".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + page);
    return url;
}

} // namespace

LinkAction linkActionForTag(int tag)
{
    switch (tag) {
    case kLinkTagSpace: return LinkAction::OpenSpace;
    case kLinkTagRestore:
    case kLinkTagRestoreAlternate: return LinkAction::StartRestore;
    case kLinkTagUpgrade: return LinkAction::OpenUpgradePage;
    default: return LinkAction::OpenAccountPage;
    }
}

QUrl accountPageUrl(const QUrl& site)
{
    return pageUrl(site, QStringLiteral("my_account"));
}

QUrl upgradePageUrl(const QUrl& site)
{
    return pageUrl(site, QStringLiteral("my_account/upgrade"));
}

SpaceLinkState spaceLinkState(const QString& notificationName, int level, bool cachedSyncSnapshot)
{
    // A notification overrides both the level and the old snapshot: the start name sets both
    // fields, another name clears both.
    if (!notificationName.isEmpty()) {
        const bool ready = notificationName == kQSyncVaskDStart;
        return {ready, ready};
    }
    return {level >= kLevelStartupFinished && cachedSyncSnapshot, cachedSyncSnapshot};
}

QString spaceLinkText(bool ready)
{
    return ready ? QStringLiteral("OPEN SPACE") : QStringLiteral("Retrieving Cloud Data");
}
