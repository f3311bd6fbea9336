/*
 * Creates the folders first and then redirects the environment to them, remembering what was there
 * so that destruction can put it back.
 */
#include "platform/testsupport/TemporaryHome.h"

#include <QDir>

namespace platform::testing {

TemporaryHome::TemporaryHome()
{
    const QString root = m_dir.path();
    for (const char* folder : {".local/share", ".local/state", ".config", ".cache", "tmp"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    setVariable("HOME", root);
    setVariable("XDG_DATA_HOME", root + QStringLiteral("/.local/share"));
    setVariable("XDG_CONFIG_HOME", root + QStringLiteral("/.config"));
    setVariable("XDG_CACHE_HOME", root + QStringLiteral("/.cache"));
    setVariable("XDG_STATE_HOME", root + QStringLiteral("/.local/state"));
    setVariable("TMPDIR", root + QStringLiteral("/tmp"));
}

// Runs before m_dir is destroyed, so the variables point at the old places again before the folder
// goes.
TemporaryHome::~TemporaryHome()
{
    for (auto it = m_wasSet.cbegin(); it != m_wasSet.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), m_saved.value(it.key()));
        else
            qunsetenv(it.key().constData());
    }
}

// Call it once per name: a second call would save the temporary value as the old one.
void TemporaryHome::setVariable(const char* name, const QString& value)
{
    // qgetenv() answers the same for an unset and an empty variable, so whether it was set is kept
    // apart.
    m_wasSet.insert(name, qEnvironmentVariableIsSet(name));
    m_saved.insert(name, qgetenv(name));
    qputenv(name, value.toLocal8Bit());
}

} // namespace platform::testing
