/*
 * Renders an event as one line for logs: the flag names, a space, then the path, or both paths of
 * a rename.
 */
#include "platform/fsevents/FileSystemEvent.h"

#include <QStringList>

namespace platform {

QString FileSystemEvent::describe() const
{
    // The table order decides the order of the names, however the flags were combined.
    static const struct {
        Flag flag;
        const char* name;
    } kNames[] = {
        {MustScanSubDirs, "MustScanSubDirs"}, {RootChanged, "RootChanged"},
        {Created, "Created"},                 {Removed, "Removed"},
        {AttributeChanged, "AttributeChanged"}, {Renamed, "Renamed"},
        {Modified, "Modified"},               {IsFile, "IsFile"},
        {IsDirectory, "IsDirectory"},         {IsSymlink, "IsSymlink"},
    };
    QStringList names;
    for (const auto& entry : kNames) {
        if (flags.testFlag(entry.flag))
            names << QString::fromLatin1(entry.name);
    }
    // The space is added even when no flag is set.
    QString text = names.join(QLatin1Char('|')) + QLatin1Char(' ');
    if (!oldPath.isEmpty())
        text += oldPath + QLatin1String(" -> ");
    return text + path;
}

} // namespace platform
