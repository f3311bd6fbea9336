#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

namespace platform::testing {

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and TMPDIR into a
// fresh temporary folder for the lifetime of the object, and restores the old
// values afterwards. Every folder answered by platform::paths moves with it.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString path() const { return m_dir.path(); }
    // A path below the temporary home.
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }

private:
    void setVariable(const char* name, const QString& value);

    QTemporaryDir m_dir;
    QHash<QByteArray, QByteArray> m_saved;
    QHash<QByteArray, bool> m_wasSet;
};

} // namespace platform::testing
