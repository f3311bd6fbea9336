#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace platform {

// The user's systemd service manager, reached through `systemctl --user`
// (found on PATH at each call) with fixed arguments, never through a shell.
// Each call waits for systemctl to end, at most kTimeout. Unit names are
// checked first: only letters, digits and ":-_.@\" ending in ".service" pass.
//
// Unit files of the user live in unitFolder(): $XDG_CONFIG_HOME/systemd/user.
class SystemdUserUnits {
public:
    static constexpr std::chrono::milliseconds kTimeout{30000};
    static inline const QString kProgram = QStringLiteral("systemctl");

    static QString unitFolder();
    static bool isValidUnitName(const QString& unit);

    // True when a user service manager answers (systemd runs this session).
    bool managerRunning() const;
    bool daemonReload() const;
    bool enableNow(const QString& unit) const;
    bool disableNow(const QString& unit) const;
    bool isActive(const QString& unit) const;

private:
    // The exit status; -1 when systemctl cannot be found, started or ended in time.
    int run(const QStringList& arguments) const;
    bool runOnUnit(const QString& verb, const QStringList& options, const QString& unit) const;
};

} // namespace platform
