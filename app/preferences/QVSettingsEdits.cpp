/*
 * Adds an edited service address to the collected entries, in normalised form.
 */
#include "QVSettingsEdits.h"

#include "app/preferences/QVServiceAddress.h"
#include "interfaces/SettingsContract.h"

namespace {
constexpr qlonglong kHttpsOn = 1; // only https addresses are stored
}

void QVSettingsEdits::putAddress(const QString& key, const QString& now, const QString& loaded,
                                 const QString& defaultAddress, const QString& fieldName, QString* problem)
{
    // An untouched field leaves before the check, so an old address that would be refused does not
    // trouble the user or get rewritten.
    if (now == loaded)
        return;
    const QVServiceAddress::Result address = QVServiceAddress::normalise(now, defaultAddress, fieldName);
    if (!address.accepted()) {
        if (problem)
            *problem = address.problem;
        return;
    }
    m_entries.insert(key, address.address);
    m_entries.insert(settingscontract::kUseSSLKey, kHttpsOn);
}
