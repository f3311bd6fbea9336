#pragma once

#include "interfaces/SyncContract.h"

#include <QMetaType>
#include <QString>
#include <QUrl>


// What a link label does when it is activated, chosen by the tag its panel
// gives it, and the web addresses of the account's pages.

inline constexpr int kLinkTagSpace = 100;
inline constexpr int kLinkTagRestore = 110;
inline constexpr int kLinkTagUpgrade = 111;
inline constexpr int kLinkTagRestoreAlternate = 120;
inline constexpr int kLinkTagAccount = 0;   // any tag not listed above opens the account page

enum class LinkAction { OpenSpace, StartRestore, OpenUpgradePage, OpenAccountPage };

LinkAction linkActionForTag(int tag);
Q_DECLARE_METATYPE(LinkAction)

// The account page, <site>my_account, and the upgrade page,
// <site>my_account/upgrade. They carry no token: an address handed to the
// browser lands in its history and in logs (the opener's own errors name it),
// and the service offers no short-lived login code, so the user signs in on
// the site.
QUrl accountPageUrl(const QUrl& site);
QUrl upgradePageUrl(const QUrl& site);

// The file-space link: ready once the sync service has its remote tree and
// start-up has finished. `notificationName` is the sync service's start or
// stop notification that caused the refresh, empty for a plain refresh;
// `cachedSyncSnapshot` is the remembered readiness, updated by a notification.
struct SpaceLinkState {
    bool ready = false;
    bool cachedSyncSnapshot = false;
};
inline const QString kQSyncVaskDStart = synccontract::kStartNotification;
inline const QString kQSyncVaskDStop = synccontract::kStopNotification;
SpaceLinkState spaceLinkState(const QString& notificationName, int level, bool cachedSyncSnapshot);
QString spaceLinkText(bool ready);
