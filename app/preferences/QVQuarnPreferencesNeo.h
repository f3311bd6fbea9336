#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>

class QCheckBox;
class QLabel;
class QMenu;

// The general pane of the main window: start at login, the version, and the
// options that ask the application for a service (the preferences window,
// the welcome guide, help, about, disconnect, quit). The pane decides nothing: each option is
// handed on as optionsRequested with {"menuItem": tag} ({"menuItem": 25,
// "status": 0 or 1} for start at login). The tray icon's menu offers the
// same options through addOptions().
class QVQuarnPreferencesNeo : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreferences = 20;
    static constexpr int kHelp = 21;
    static constexpr int kAbout = 22;
    static constexpr int kQuit = 23;
    static constexpr int kDisconnect = 24;
    static constexpr int kStartAtLogin = 25;
    static constexpr int kWelcome = 27;
    static inline const QString kMenuItemKey = QStringLiteral("menuItem");
    static inline const QString kStatusKey = QStringLiteral("status");

    QVQuarnPreferencesNeo(const QString& version, const QString& build, QWidget* parent = nullptr);

    QCheckBox* startAtLoginCheckbox() const { return m_startAtLogin; }
    QLabel* labelVersion() const { return m_version; }
    // The option control carrying `tag`; none for a tag the pane does not offer.
    QWidget* optionControl(int tag) const;

    // Posts the option of `tag` (the controls' action).
    void menuPreferencesClicked(int tag);
    // Adds the options, in the pane's order, to a menu; each triggers `target`'s optionsRequested.
    static void addOptions(QMenu* menu, QVQuarnPreferencesNeo* target);

signals:
    void optionsRequested(const QVariantMap& userInfo);

private:
    QCheckBox* m_startAtLogin = nullptr;
    QLabel* m_version = nullptr;
};
