/*
 * Reads and writes the preferences' entries in the settings domain. The general settings live at
 * the top level, and the address is normalised before a write is attempted. Service settings are
 * merged into the dictionary under the service's key, with a report of whether anything differed.
 * Edits are made inside callbacks given to the domain, so they work on the dictionary it hands
 * over and not on a copy loaded earlier.
 */
#include "QVMainSettings.h"

#include "app/preferences/QVServiceAddress.h"
#include "interfaces/SettingsContract.h"
#include "platform/settings/SettingsDomain.h"

#include <QMetaType>

#include <utility>

using namespace settingscontract;

namespace {

const QString kApiAddressField = QStringLiteral("service address");
// Switches are stored as numbers.
constexpr qlonglong kOn = 1;
constexpr qlonglong kOff = 0;

// Stored numbers compare by value whatever their width; other values exactly.
bool sameValue(const QVariant& stored, const QVariant& edited)
{
    // Text is excluded explicitly because a QString also counts as convertible to a number. An int
    // 1 and a 64-bit 1 are thus equal, while the text "1" and the number 1 go to the exact
    // comparison.
    const bool bothNumbers = stored.canConvert<qlonglong>() && edited.canConvert<qlonglong>()
                             && stored.typeId() != QMetaType::QString && edited.typeId() != QMetaType::QString;
    return bothNumbers ? stored.toLongLong() == edited.toLongLong() : stored == edited;
}

} // namespace

QVMainSettings::QVMainSettings(platform::SettingsDomain& domain, QString defaultAddress)
    : m_domain(domain), m_defaultAddress(std::move(defaultAddress))
{
}

QString QVMainSettings::builtInDefaultAddress()
{
    return QStringLiteral(QV_DEFAULT_API_URL);
}

QVMainSettings::General QVMainSettings::loadGeneral() const
{
    const QVariantMap stored = m_domain.dictionary();
    const QVariant address = stored.value(kApiUrlKey);
    General general;
    // A missing key gives an invalid QVariant, whose type is not QString either, so missing and
    // non-text values both fall back to the default.
    general.apiAddress = address.typeId() == QMetaType::QString ? address.toString() : m_defaultAddress;
    general.debugLog = stored.value(kDebugLogKey).toBool();
    return general;
}

QString QVMainSettings::saveGeneral(const General& general, platform::Error* error)
{
    const QVServiceAddress::Result address =
        QVServiceAddress::normalise(general.apiAddress, m_defaultAddress, kApiAddressField);
    // Returns before the domain is touched, so a refused address also keeps the debug switch from
    // being saved, and `error` is not set.
    if (!address.accepted())
        return address.problem;
    const bool written = m_domain.update(
        [&](QVariantMap& domain) {
            domain.insert(kApiUrlKey, address.address);
            domain.insert(kUseSSLKey, kOn); // only https addresses are stored
            domain.insert(kDebugLogKey, general.debugLog ? kOn : kOff);
        },
        error);
    return written ? QString() : QStringLiteral("The settings could not be saved.");
}

// The comparison runs in the same callback as the write, so it is made against the values being
// replaced.
bool QVMainSettings::writeServiceSettings(const QString& serviceKey, const QVariantMap& edits, bool* changed,
                                          platform::Error* error)
{
    bool differs = false;
    const bool written = m_domain.updateSubDictionary(
        serviceKey,
        [&](QVariantMap& settings) {
            for (auto edit = edits.constBegin(); edit != edits.constEnd(); ++edit) {
                const auto stored = settings.constFind(edit.key());
                // Must come before the insert, which would overwrite the value to compare with.
                // Once one edit differs, the flag stays true for the rest.
                differs = differs || stored == settings.constEnd() || !sameValue(*stored, edit.value());
                settings.insert(edit.key(), edit.value());
            }
        },
        error);
    // A failed write reports no change, even if the edits differed, because the stored values were
    // not replaced.
    if (changed)
        *changed = written && differs;
    return written;
}
