#pragma once

#include <QString>

#include <optional>

// Starting the application at login: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<application id>.desktop that runs the
// application's program. Entries have no order on this desktop, so there is
// no "last item" to insert after; the entry is written atomically (mode 0600).
//
// Runs on its caller's thread; failures are printed and answered as false.
class QVNeoLoginItems {
public:
    static inline const QString kApplicationId = QStringLiteral("com.veltranic.QuarnDrive-Vask");
    static inline const QString kApplicationName = QStringLiteral("QuarnDrive Vask");

    // `program`: the installed application program (see mainBundleURL()).
    explicit QVNeoLoginItems(QString program);

    // The application's program, whose start at login the entry asks for.
    QString mainBundleURL() const { return m_program; }
    // The autostart entry's path.
    static QString entryPath();
    // The entry's path when it exists and runs `program`.
    std::optional<QString> loginItemForURL(const QString& program) const;
    // True when the entry runs `program` afterwards (present already or written).
    bool addLoginItem(const QString& program);
    // True when no entry runs `program` afterwards (none found or removed).
    bool removeLoginItem(const QString& program);

    // The text of the entry for `program`.
    static QString entryText(const QString& program);

private:
    QString m_program;
};
