#pragma once

#include "app/menu/MenuConstants.h"

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <functional>

// What the account strip shows and decides, as pure functions of the stored
// account information, the start-up level and the cloud state, so that the
// rules are tested without a window.

struct AccountStripTexts {
    QString name;        // the signed-in user, empty when unknown
    QString usedSpace;   // "1.5 GB used of 10 GB", or the waiting text
};

inline const QString kQuarnAskingForSpace = QStringLiteral("Calculating used space...");

// Formats a byte count for the strip (the application's one size formatter).
using SizeFormatter = std::function<QString(double bytes)>;

AccountStripTexts accountStripTexts(const QVariantMap& accountInfo, const SizeFormatter& formatSize);

// True when the account has an unlimited plan: the service sends its
// "unlimited" flag with every answer, so only a true flag counts.
bool hasUnlimitedPlan(const QVariantMap& accountInfo);

// True when the account's storage is full: used space above a known quota.
// An unknown quota is not a full one, and an unlimited plan is never full.
bool spaceLimitReached(const QVariantMap& accountInfo);

// Whether the strip tells the services about the space limit at this level.
bool postsSpaceLimit(int level);

// The state light and its text for the cloud state.
struct CloudStateView {
    QString text;       // empty: the text is hidden (the cloud is on)
    QString imageName;  // "green", "yellow", "red" or "gray"
};

CloudStateView cloudStateView(bool internetReachable, int cloudStatus);
// The strip's light and text: the cloud's state, and while the cloud is on,
// a full storage ("Storage limit reached" in red: the backup stops sending).
CloudStateView stripStateView(bool internetReachable, int cloudStatus, bool spaceLimit);

