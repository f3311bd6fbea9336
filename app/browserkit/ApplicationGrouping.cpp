/*
 * Turns a snapshot's folder tree into application groups in two steps. collectFiles() flattens the
 * tree into a list of files, and groupByApplication() sorts that list into groups through the
 * given lookup. Both work only on their arguments and local state.
 */
#include "app/browserkit/ApplicationGrouping.h"

#include "app/browserkit/BrowserPaths.h"

#include "core/snapshot/DirSnapshot.h"

#include <QHash>

#include <algorithm>
#include <map>

namespace browserkit::applications {

QString Group::countText() const
{
    return files.size() == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files.size());
}

std::vector<BrowserItem> collectFiles(const DirSnapshot& snapshot, const QString& folder, const QString& pathPrefix,
                                      bool includeHidden)
{
    std::vector<BrowserItem> files;
    // Folders still to be read; a list instead of recursion keeps deep trees off the call stack.
    // The last one added is read first, so the files come out in no useful order.
    QStringList folders{folder};
    while (!folders.isEmpty()) {
        const QString current = folders.takeLast();
        for (const QVariant& entry : snapshot.contentsOfDirectoryAtPath(current).value_or(QVariantList())) {
            BrowserItem item = BrowserItem::fromNode(entry.toMap());
            if (item.isDirectory()) {
                folders << item.path;
                continue;
            }
            // Only the file's own name is tested. Folders were queued above, so "/.config/app.ini"
            // is kept even when hidden files are left out.
            if (!includeHidden && paths::isHiddenName(item.name()))
                continue;
            // The prefix "/docs" turns "/a.txt" into "/docs/a.txt"; a root prefix leaves the path
            // as it is.
            if (!pathPrefix.isEmpty())
                item.path = pathPrefix == paths::kRoot ? item.path : pathPrefix + item.path;
            files.push_back(std::move(item));
        }
    }
    return files;
}

std::vector<Group> groupByApplication(const std::vector<BrowserItem>& files, const Lookup& lookup,
                                      const Progress& progress)
{
    // Keeps empty answers too, so a name that no application opens is not looked up again.
    QHash<QString, std::optional<Application>> byName;
    std::map<QString, Group> groups;  // by application id; "" is "Others"
    const auto total = qsizetype(files.size());
    qsizetype done = 0;
    for (const BrowserItem& file : files) {
        const QString name = file.name();
        auto known = byName.constFind(name);
        if (known == byName.constEnd())
            known = byName.insert(name, lookup ? lookup(name) : std::nullopt);
        const Application application = known->value_or(Application{{}, kOthersName, {}});
        Group& group = groups[application.id];
        if (group.files.empty())
            group.application = application;
        group.files.push_back(file);
        if (progress)
            progress(++done, total);
    }
    std::vector<Group> ordered;
    ordered.reserve(groups.size());
    for (auto& [id, group] : groups) {
        std::sort(group.files.begin(), group.files.end(),
                  [](const BrowserItem& a, const BrowserItem& b) { return a.path < b.path; });
        ordered.push_back(std::move(group));
    }
    // Groups of equal name keep the id order they had in the map, so the result is the same from
    // run to run.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Group& a, const Group& b) { return a.application.name < b.application.name; });
    return ordered;
}

} // namespace browserkit::applications
