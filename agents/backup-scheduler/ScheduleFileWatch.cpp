/*
 * Watches the schedule file's folder and compares file stamps, both on folder events and when
 * check() is called directly.
 */
#include "agents/backup-scheduler/ScheduleFileWatch.h"

#include <QFileInfo>

#include <utility>

ScheduleFileWatch::ScheduleFileWatch(QString path, QObject* parent)
    : QObject(parent), m_path(std::move(path)),
      m_seen(platform::FileStamp::ofPath(m_path, platform::FileStamp::Links::Follow))
{
    watchFolder();
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ScheduleFileWatch::check);
}

void ScheduleFileWatch::watchFolder()
{
    const QString folder = QFileInfo(m_path).path();
    // A folder already watched is not added twice.
    if (m_watcher.directories().isEmpty() && QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
}

void ScheduleFileWatch::check()
{
    watchFolder();
    const platform::FileStamp now = platform::FileStamp::ofPath(m_path, platform::FileStamp::Links::Follow);
    if (now == m_seen)
        return;
    // Stored before the signal, so a slot that calls check() again finds no difference.
    m_seen = now;
    emit changed();
}
