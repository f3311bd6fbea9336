/*
 * Finds the programs for a MIME type by reading the desktop entry files in a list of folders. Each
 * lookup walks the folders in order, parses the entries anew and keeps those that pass the filter,
 * so nothing is cached and a newly installed program shows up at the next call. The folder order
 * matters, because an id is judged once, by the first folder that has it.
 */
#include "app/space/DesktopApplications.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>

namespace {

const QString kEntryGroup = QStringLiteral("[Desktop Entry]");
const QString kDesktopSuffix = QStringLiteral("*.desktop");

// The defaults fail the filter: a file that cannot be opened, or has no Type line, is no
// application.
struct Entry {
    QString name;
    QStringList mimeTypes;
    bool application = false;
    bool hidden = false;
};

Entry readEntry(const QString& path)
{
    Entry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as those for extra actions, have Name keys of their own that must
            // not replace the entry's.
            inGroup = line == kEntryGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals <= 0)
            continue;
        // The key is compared whole, so a translated "Name[de]" is passed over and the plain Name
        // is used.
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("MimeType"))
            entry.mimeTypes = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        else if (key == QLatin1String("Type"))
            entry.application = value == QLatin1String("Application");
        else if (key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden"))
            entry.hidden = entry.hidden || value == QLatin1String("true");
    }
    return entry;
}

} // namespace

DesktopApplications::DesktopApplications(QStringList applicationFolders) : m_folders(std::move(applicationFolders))
{
    if (m_folders.isEmpty())
        m_folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

std::vector<DesktopApplications::Application> DesktopApplications::handlersForMimeType(const QString& mimeType) const
{
    std::vector<Application> found;
    QSet<QString> seen;
    for (const QString& folder : m_folders) {
        const QStringList names = QDir(folder).entryList({kDesktopSuffix}, QDir::Files | QDir::Readable);
        for (const QString& id : names) {
            // The first folder that has an id decides it, also when it hides it.
            if (seen.contains(id))
                continue;
            seen.insert(id);
            const Entry entry = readEntry(QDir(folder).filePath(id));
            // The type has to match exactly: an entry that lists only "text/plain" is not found
            // for "text/x-csrc".
            if (entry.application && !entry.hidden && !entry.name.isEmpty() && entry.mimeTypes.contains(mimeType))
                found.push_back({id, entry.name});
        }
    }
    std::sort(found.begin(), found.end(), [](const Application& a, const Application& b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return found;
}
