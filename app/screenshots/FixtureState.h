#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

// The moments of the application that the screenshots show: what the
// services and the account say in each, as plain values.
struct FixtureState {
    QString name;
    int level = 11;
    bool online = true;
    int cloudStatus = 4;
    bool maintenance = false;
    QVariantMap accountInfo;                  // as stored under "QuarnVask Account Info"
    std::optional<QVariantMap> backupStatus;  // the backup service's menu-bar status
};

// idle, uploading, paused, maintenance, space limit, signed out.
std::vector<FixtureState> fixtureStates();
