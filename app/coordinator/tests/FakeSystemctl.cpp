/*
 * Puts a shell script named systemctl first on PATH and shares a state folder with it. The script
 * logs its arguments and keeps a marker file for each active unit; the methods read and write the
 * same files, so either side sees the other's changes at once. PATH belongs to the whole process,
 * so nested objects must be destroyed in reverse order to restore it.
 */
#include "app/coordinator/tests/FakeSystemctl.h"

#include <QDir>
#include <QFile>

namespace {

// The verb is taken from the second argument and the unit from the fifth. Logging comes before the
// manager check, so refused calls are recorded too. An inactive unit gives 3, an unlisted verb 1.
const char kScript[] = R"(#!/bin/sh
state="$(dirname "$0")/state"
echo "$*" >> "$state/calls"
[ -e "$state/no-manager" ] && exit 1
case "$2" in
  show-environment|daemon-reload) exit 0 ;;
  enable) touch "$state/active-$5"; exit 0 ;;
  disable) rm -f "$state/active-$5"; exit 0 ;;
  is-active) [ -e "$state/active-$5" ] && exit 0; exit 3 ;;
esac
exit 1
)";

} // namespace

FakeSystemctl::FakeSystemctl() : m_savedPath(qgetenv("PATH"))
{
    QDir(m_dir.path()).mkdir(QStringLiteral("state"));
    QFile script(m_dir.filePath(QStringLiteral("systemctl")));
    if (script.open(QIODevice::WriteOnly)) {
        script.write(kScript);
        script.close();
        // Without the execute bit the PATH search would pass over this file and reach a real
        // systemctl.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The old PATH stays behind the new folder because the script itself needs dirname, touch and
    // rm.
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_savedPath);
}

FakeSystemctl::~FakeSystemctl() { qputenv("PATH", m_savedPath); }

void FakeSystemctl::setManagerRunning(bool running)
{
    // The marker means the opposite of the argument: while it exists, the script fails.
    const QString marker = m_dir.filePath(QStringLiteral("state/no-manager"));
    if (running)
        QFile::remove(marker);
    else
        QFile(marker).open(QIODevice::WriteOnly);
}

void FakeSystemctl::setActive(const QString& unit, bool active)
{
    const QString marker = m_dir.filePath(QStringLiteral("state/active-") + unit);
    if (active)
        QFile(marker).open(QIODevice::WriteOnly);
    else
        QFile::remove(marker);
}

bool FakeSystemctl::isActive(const QString& unit) const
{
    return QFile::exists(m_dir.filePath(QStringLiteral("state/active-") + unit));
}

QStringList FakeSystemctl::calls() const
{
    QFile file(m_dir.filePath(QStringLiteral("state/calls")));
    // The log does not exist until the first call, nor after clearCalls().
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void FakeSystemctl::clearCalls() { QFile::remove(m_dir.filePath(QStringLiteral("state/calls"))); }

QStringList FakeSystemctl::changes() const
{
    QStringList changes;
    for (const QString& call : calls()) {
        if (!call.contains(QStringLiteral("show-environment")) && !call.contains(QStringLiteral("is-active")))
            changes << call;
    }
    return changes;
}
