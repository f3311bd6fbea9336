#pragma once

#include "platform/paths/FileStamp.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

// Tells when the schedule file was written. The preferences replace the file
// by a rename, which a watch on the file itself would lose, so the folder is
// watched and the file's stamp compared: changed() is emitted once per new
// version of the file (also when it appears or goes). A folder that does not
// exist yet is looked for again at each check().
class ScheduleFileWatch : public QObject {
    Q_OBJECT
public:
    explicit ScheduleFileWatch(QString path, QObject* parent = nullptr);

    // Compares the file with the version last seen; emits changed() when it differs.
    void check();

signals:
    void changed();

private:
    void watchFolder();

    QString m_path;
    QFileSystemWatcher m_watcher;
    platform::FileStamp m_seen;
};
