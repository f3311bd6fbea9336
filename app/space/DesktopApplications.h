#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The desktop's applications that open a MIME type, read from their desktop
// entries (the "applications" folders of the XDG data folders, the user's
// first, so the user's own entry of an id wins). Entries that are hidden,
// not shown, or not applications are left out.
class DesktopApplications {
public:
    struct Application {
        QString id;   // "org.gnome.eog.desktop"
        QString name; // "Image Viewer"
    };

    // Defaults: the standard applications folders.
    explicit DesktopApplications(QStringList applicationFolders = {});

    // Sorted by name.
    std::vector<Application> handlersForMimeType(const QString& mimeType) const;

private:
    QStringList m_folders;
};
