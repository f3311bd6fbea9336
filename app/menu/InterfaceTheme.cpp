/*
 * Decides whether the desktop is dark from the portal's setting, with the application palette as
 * fallback, and adjusts dark palettes for legibility. After start, the first read and later change
 * signals both go through darkFromColorScheme into setPortalScheme, which emits darkModeChanged
 * only when the outcome changes. Without a session bus nothing is subscribed and the palette
 * decides.
 */
#include "app/menu/InterfaceTheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {
// How far apart a field and its window stay on dark palettes, and the step that sets them apart.
constexpr int kFieldContrast = 16;
// A percentage for QColor::lighter: 150 makes the colour half as bright again, so a brightness of
// 40 becomes 60.
constexpr int kFieldLighter = 150;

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
    // Loops until a plain value is left, so one wrapping or several give the same result.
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
    // A value that does not convert to a number states no preference, just as 0 does.
    if (!ok)
        return std::nullopt;
    if (scheme == kPreferDark)
        return true;
    if (scheme == kPreferLight)
        return false;
    return std::nullopt;
}

QPalette InterfaceTheme::legiblePalette(QPalette palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    if (window.lightness() >= kMidLightness)
        return palette;
    // Fields a step lighter than the window, as dark desktop themes draw them.
    if (qAbs(palette.color(QPalette::Active, QPalette::Base).lightness() - window.lightness()) < kFieldContrast)
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::Base, window.lighter(kFieldLighter));
    // Disabled texts halfway between the normal text and the background.
    const auto between = [](const QColor& a, const QColor& b) {
        // Averages each channel: text at 240 on a background at 40 gives 140.
        return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
    };
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::ButtonText, QPalette::Button}, {QPalette::Text, QPalette::Base},
        {QPalette::WindowText, QPalette::Window}};
    // Runs after the field colour was adjusted, so the text on Base is blended with the new Base.
    // The disabled background is set to the active one, because the midpoint is computed against
    // that colour.
    for (const auto& [text, background] : pairs) {
        const QColor back = palette.color(QPalette::Active, background);
        palette.setColor(QPalette::Disabled, background, back);
        palette.setColor(QPalette::Disabled, text, between(palette.color(QPalette::Active, text), back));
    }
    return palette;
}

bool InterfaceTheme::darkFromPalette()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < kMidLightness;
}

bool InterfaceTheme::isDark() const
{
    // An empty portal value means no answer yet or no preference. The palette is read on each
    // call, so the fallback follows the current palette.
    return m_portalDark.value_or(darkFromPalette());
}

void InterfaceTheme::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the read is sent, so a change made while the read is under way is not
    // missed. The string-based slot has to keep the signature named here.
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    read << kAppearanceGroup << kColorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, kPortalCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        QDBusPendingReply<QVariant> reply = *call;
        // An error or timeout leaves the stored value alone, so the palette goes on deciding
        // unless a change signal has supplied a preference.
        if (!reply.isError())
            setPortalScheme(darkFromColorScheme(reply.value()));
        call->deleteLater();
    });
}

void InterfaceTheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The signal reports other settings too, so both group and key must match.
    if (group == kAppearanceGroup && key == kColorSchemeKey)
        setPortalScheme(darkFromColorScheme(value.variant()));
}

void InterfaceTheme::setPortalScheme(std::optional<bool> dark)
{
    // Compares outcomes, not stored values: if the palette is already dark and the portal then
    // answers dark, nothing is emitted.
    const bool before = isDark();
    m_portalDark = dark;
    if (isDark() != before)
        emit darkModeChanged(isDark());
}
