/*
 * Keeps one autostart entry per user in step with a given program path. The text from entryText()
 * is both what gets written and what an existing file is compared with, byte for byte, so adding
 * and removing first ask loginItemForURL() whether the entry is exactly the expected one. An entry
 * with any other content counts as absent: adding replaces it, removing leaves it alone and still
 * answers true.
 */
#include "app/coordinator/QVNeoLoginItems.h"

#include "app/coordinator/DesktopEntryText.h"

#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kAutostartFolder = QStringLiteral("autostart");
const QString kEntrySuffix = QStringLiteral(".desktop");

// An unreadable file gives empty bytes, which never equal an entry's text, so it is treated as no
// entry.
QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QVNeoLoginItems::QVNeoLoginItems(QString program) : m_program(std::move(program)) {}

QString QVNeoLoginItems::entryPath()
{
    return QDir(platform::paths::preferences()).filePath(kAutostartFolder + u'/' + kApplicationId + kEntrySuffix);
}

// Any change to this template makes entries already on disk stop matching: addLoginItem() then
// rewrites them, and removeLoginItem() no longer finds them. The three values are filled in by one
// arg() call, so a "%1" inside the program path is not taken for a placeholder.
QString QVNeoLoginItems::entryText(const QString& program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Icon=%3\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(kApplicationName, desktopentrytext::desktopCommandLine({program}), kApplicationId);
}

std::optional<QString> QVNeoLoginItems::loginItemForURL(const QString& program) const
{
    platform::log::writePlain(QStringLiteral("App URL: ") + program);
    const QString path = entryPath();
    if (!QFileInfo(path).isFile() || fileContents(path) != entryText(program).toUtf8())
        return std::nullopt;
    return path;
}

bool QVNeoLoginItems::addLoginItem(const QString& program)
{
    if (loginItemForURL(program)) {
        platform::log::writePlain(QStringLiteral("Login Item has already been added to the list."));
        return true;
    }
    platform::log::writePlain(QStringLiteral("Path adding to login item list is: ") + program);
    const QString path = entryPath();
    const QByteArray text = entryText(program).toUtf8();
    // The chain below stops at the first failure, and without commit() the temporary file is
    // discarded. The folder must exist before open(), because the temporary file is created next
    // to the target.
    QSaveFile file(path);
    // Unbuffered, so a short write shows here and the old entry stays.
    const bool written = platform::paths::ensureFolder(QFileInfo(path).path())
                         && file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
                         && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
                         && file.write(text) == text.size() && file.commit();
    if (!written)
        return false;
    platform::log::writePlain(QStringLiteral("Added login item is: ") + path);
    return true;
}

bool QVNeoLoginItems::removeLoginItem(const QString& program)
{
    const std::optional<QString> item = loginItemForURL(program);
    if (!item)
        return true;
    platform::log::writePlain(QStringLiteral("Old Login Item is: ") + *item);
    return QFile::remove(*item);
}
