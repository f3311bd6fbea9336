#pragma once

#include <QObject>
#include <QPalette>
#include <QDBusVariant>
#include <QVariant>

#include <optional>

// Whether the desktop is dark: the desktop portal's colour-scheme setting
// ("org.freedesktop.appearance" "color-scheme": 1 dark, 2 light, 0 no
// preference), followed through its change signal; where no portal answers,
// or it states no preference, the lightness of the application's palette.
// The portal is asked without waiting: until it answers, the palette decides.
class InterfaceTheme : public QObject {
    Q_OBJECT
public:
    static constexpr int kPortalCallTimeoutMs = 2000;

    explicit InterfaceTheme(QObject* parent = nullptr);

    // Starts asking the portal and listening to its changes.
    void start();
    bool isDark() const;

    // The portal's colour-scheme value as dark or light; none for "no preference" or anything unknown.
    static std::optional<bool> darkFromColorScheme(const QVariant& value);
    static bool darkFromPalette();
    // The palette with its controls kept legible on dark desktops: a text
    // field set apart from the window (styles draw its frame in a shade of
    // the window), and disabled texts readable on their buttons and fields.
    // Light palettes come back unchanged.
    static QPalette legiblePalette(QPalette palette);

signals:
    void darkModeChanged(bool dark);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void setPortalScheme(std::optional<bool> dark);

    std::optional<bool> m_portalDark;
};
