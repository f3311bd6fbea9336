#pragma once

#include "platform/error/Error.h"

#include <QString>
#include <QVariantMap>

namespace platform {
class SettingsDomain;
}

// The entries of the main settings domain that the preferences edit besides
// the report settings: the application's API address and the debug switch at
// the top level, and the services' own dictionaries.
//
// Every write is one read-modify-write under the domain's lock, so keys the
// services or another process wrote meanwhile (their path lists, markers and
// defaults, or a change made while the window was open) survive a Save.
class QVMainSettings {
public:
    struct General {
        QString apiAddress;
        bool debugLog = false;
        bool operator==(const General&) const = default;
    };

    // `defaultAddress` stands for an empty or missing API address.
    QVMainSettings(platform::SettingsDomain& domain, QString defaultAddress);

    General loadGeneral() const;
    // Empty once written; a sentence for the user when the address is
    // refused, and then nothing is written.
    QString saveGeneral(const General& general, platform::Error* error = nullptr);

    // Sets `edits` in the dictionary under `serviceKey`, keeping every other
    // key it holds. *changed tells whether any edit differs from the stored
    // value (a key the dictionary lacks counts as a change), which is when
    // the service must restart to take it.
    bool writeServiceSettings(const QString& serviceKey, const QVariantMap& edits, bool* changed,
                              platform::Error* error = nullptr);

    const QString& defaultAddress() const { return m_defaultAddress; }
    // The service's address this build was made for.
    static QString builtInDefaultAddress();

private:
    platform::SettingsDomain& m_domain;
    QString m_defaultAddress;
};
