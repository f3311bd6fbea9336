#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

// Puts the clone service's root parts where the system reads them, for an
// installation under a prefix the system does not read (`cmake --install
// --prefix /usr/local` of a source tree): its systemd unit, its system-bus
// activation file and policy, and its polkit actions. Under /usr, where the
// package manager put them, there is nothing to do.
//
// Runs as root (through pkexec, from the clone application) and takes no
// paths from anyone: the sources are the installation's own files, found
// from the program's own location, and are used only when they and every
// folder above them belong to root and no one else may write them; the
// destinations are fixed. Each file is written to a new temporary name in
// its destination folder (created exclusively, never following a link),
// then renamed over the old one. Every step's failure is reported; the
// others still run.
class RootServicesInstaller {
public:
    struct File {
        QString source;      // below the installation prefix
        QString destination; // absolute
    };

    struct Layout {
        QString prefix;           // the installation's prefix
        QString destinationRoot;  // prepended to every destination ("" on a real system)
        uid_t owner = 0;          // who must own the sources and their folders
    };

    // The installed root parts of the clone service and where they go.
    static QList<File> files();
    // The prefix the package manager installs into.
    static inline const QString kPackagePrefix = QStringLiteral("/usr");

    // Reloads what reads the files (systemd's units, the system bus's configuration); false on failure.
    using Reload = std::function<bool(QString* failure)>;

    RootServicesInstaller(Layout layout, QList<Reload> reloads);

    // The failures; empty when everything is in place.
    QStringList install() const;

    // Whether a path and every folder above it belong to `owner` and no one else may write them.
    static bool isTrusted(const QString& path, uid_t owner, QString* failure);
    // Writes `contents` to `path` through a temporary file created exclusively beside it.
    static bool replaceFile(const QString& path, const QByteArray& contents, QString* failure);

private:
    bool installFile(const File& file, QString* failure) const;

    Layout m_layout;
    QList<Reload> m_reloads;
};
