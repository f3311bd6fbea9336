#pragma once

#include "platform/systemd/SystemdUserUnits.h"

#include <QHash>
#include <QString>

#include <mutex>

// Installs what the application needs beside itself: the backup scheduler
// as a systemd user unit, and resource files copied into the application's
// support folder. (The application itself starts at login through its XDG
// autostart entry only; the unit of label kKeepAliveLabel that earlier
// releases wrote is removed as an obsolete one.)
//
// A label names a job ("com.veltranic.VaskScheduler"); its unit is
// "<label>.service" in the user's unit folder. Unit files and resources are
// written only when their content differs, to a temporary name that is then
// renamed over the old one, so a failed write leaves the old file in place
// and the next start tries again.
//
// Where no systemd user manager runs, units are still written, the
// scheduler's program is started directly and the log says so; stopping the
// job then ends that process.
//
// Runs on its caller's thread and blocks while systemctl runs; nothing is
// reported to the caller beyond the log and the Boolean answers.
class QVNeoResourcesInstaller {
public:
    static inline const QString kSchedulerLabel = QStringLiteral("com.veltranic.VaskScheduler");
    static inline const QString kKeepAliveLabel = QStringLiteral("com.veltranic.quarnappd");
    // The tray application's program in the bin folder.
    static inline const QString kApplicationProgram = QStringLiteral("quarndrive-vask");

    // Where the installed programs and shipped resources are.
    struct Locations {
        QString binFolder;
        QString libexecFolder;
        QString resourcesFolder;
        QString supportFolder;
        // Derived from the running program's folder (<prefix>/bin).
        static Locations ofThisInstallation();
    };

    explicit QVNeoResourcesInstaller(Locations locations, platform::SystemdUserUnits units = {});

    // The process's installer, for this installation.
    static QVNeoResourcesInstaller& sharedInstance();

    const Locations& locations() const { return m_locations; }

    // Writes the scheduler-like job's unit (Restart=always) when it changed;
    // it is started later with startDaemonForIdentifier().
    void installResourceIfNeeded(const QString& label);
    // Copies <resources>/<relativePath> to <support>/<relativePath> when
    // missing or different. False when the copy failed (the old file stays).
    bool installNonDaemonResourceIfNeeded(const QString& relativePath);

    bool isDaemonLoaded(const QString& label) const;
    void stopDaemonForIdentifier(const QString& label);
    void startDaemonForIdentifier(const QString& label);
    // Removes the unit of a job earlier releases installed: stopped,
    // disabled, its file deleted.
    void unloadAndRemoveLocalService(const QString& label);

    // The unit file of a label.
    static QString installPathForResourcePlist(const QString& label);
    static QString unitName(const QString& label);
    // The program a job runs: the part of the label after its last ".", in the libexec folder.
    QString installPathForResource(const QString& label) const;

    QString resourceUnitText(const QString& label) const;

    // True when the process runs `program` (itself, or as a script).
    static bool runsProgram(qint64 pid, const QString& program);

private:
    // True when the file now holds `contents`; *changed tells whether it was written.
    static bool writeIfDifferent(const QString& path, const QByteArray& contents, bool* changed);
    bool managerRunning() const;
    void stopDirectlyStarted(const QString& label);

    struct DirectProcess {
        qint64 pid = 0;
        QString program;
    };

    Locations m_locations;
    platform::SystemdUserUnits m_units;
    std::mutex m_directMutex;
    QHash<QString, DirectProcess> m_directlyStarted;
};
