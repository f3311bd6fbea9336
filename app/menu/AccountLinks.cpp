#include "app/menu/AccountLinks.h"

#include "app/menu/MenuConstants.h"

namespace {

QUrl pageUrl(const QUrl& site, const QString& page, const QString& token)
{
    QString base = site.toString(QUrl::FullyEncoded);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QByteArray encodedToken = QUrl::toPercentEncoding(token);
    return QUrl(base + page + QStringLiteral("?auth_token=") + QString::fromLatin1(encodedToken),
                QUrl::StrictMode);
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

std::optional<QUrl> accountPageUrl(const QUrl& site, const QString& token)
{
    if (token.isEmpty())
        return std::nullopt;
    return pageUrl(site, QStringLiteral("my_account"), token);
}

QUrl upgradePageUrl(const QUrl& site, const QString& token)
{
    return pageUrl(site, QStringLiteral("my_account/upgrade"), token);
}

SpaceLinkState spaceLinkState(const QString& notificationName, int level, bool cachedSyncSnapshot)
{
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
