#include "app/menu/InterfaceTheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
constexpr uint kPreferDark = 1;
constexpr uint kPreferLight = 2;
constexpr int kMidLightness = 128;

// The portal wraps the value once more in older versions of its Read call.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

InterfaceTheme::InterfaceTheme(QObject* parent) : QObject(parent)
{
}

std::optional<bool> InterfaceTheme::darkFromColorScheme(const QVariant& value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == kPreferDark)
        return true;
    if (scheme == kPreferLight)
        return false;
    return std::nullopt;
}

bool InterfaceTheme::darkFromPalette()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < kMidLightness;
}

bool InterfaceTheme::isDark() const
{
    return m_portalDark.value_or(darkFromPalette());
}

void InterfaceTheme::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    read << kAppearanceGroup << kColorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, kPortalCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError())
            setPortalScheme(darkFromColorScheme(reply.value()));
        call->deleteLater();
    });
}

void InterfaceTheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == kAppearanceGroup && key == kColorSchemeKey)
        setPortalScheme(darkFromColorScheme(value.variant()));
}

void InterfaceTheme::setPortalScheme(std::optional<bool> dark)
{
    const bool before = isDark();
    m_portalDark = dark;
    if (isDark() != before)
        emit darkModeChanged(isDark());
}
