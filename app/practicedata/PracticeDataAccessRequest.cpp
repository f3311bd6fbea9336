/*
 * Parses in two passes: the first reads option and folder pairs and checks the form of each path,
 * the second checks how the folders lie to the allowed roots and to one another. Since the second
 * waits for complete lists, a traverse folder may be named before its tree. The first check that
 * fails ends the parse with its reason in *error; on success *error is left as it was. Paths are
 * compared as text alone, without looking at the disk.
 */
#include "app/practicedata/PracticeDataAccessRequest.h"

#include <QDir>

#include <algorithm>

namespace {

const QString kTreeOption = QStringLiteral("--tree");
const QString kTraverseOption = QStringLiteral("--traverse");

// cleanPath works on the text alone, so "/mnt/a/../b" becomes "/mnt/b", differs from the input and
// fails. "/" is already clean and has to be excluded by itself.
bool isCleanAbsolute(const QString& path)
{
    return path.startsWith(u'/') && path != QStringLiteral("/") && !path.contains(QChar(u'\0'))
           && QDir::cleanPath(path) == path;
}

} // namespace

bool PracticeDataAccessRequest::isInside(const QString& path, const QString& folder)
{
    // The closing slash makes whole components count: "/mnt/ab" does not start with "/mnt/a/".
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix) && path.size() > prefix.size();
}

std::optional<PracticeDataAccessRequest> PracticeDataAccessRequest::parse(const QStringList& arguments,
                                                                           const QStringList& allowedRoots,
                                                                           QString* error)
{
    const auto refuse = [error](const QString& why) {
        *error = why;
        return std::nullopt;
    };
    PracticeDataAccessRequest request;
    if (arguments.size() % 2 != 0)
        return refuse(QStringLiteral("every option takes one folder"));
    for (int i = 0; i < arguments.size(); i += 2) {
        const QString& option = arguments.at(i);
        const QString& path = arguments.at(i + 1);
        if (!isCleanAbsolute(path))
            return refuse(QStringLiteral("not a clean absolute path: ") + path);
        if (option == kTreeOption)
            request.trees << path;
        else if (option == kTraverseOption)
            request.traverse << path;
        else
            return refuse(QStringLiteral("unknown option: ") + option);
    }
    if (request.trees.isEmpty() || request.trees.size() > kMaximumTrees)
        return refuse(QStringLiteral("one or two folders are made readable"));
    for (const QString& tree : std::as_const(request.trees)) {
        const bool allowed = std::any_of(allowedRoots.begin(), allowedRoots.end(),
                                         [&](const QString& root) { return isInside(tree, root); });
        if (!allowed)
            return refuse(QStringLiteral("outside the practice-data volume: ") + tree);
    }
    for (const QString& folder : std::as_const(request.traverse)) {
        // The arguments swap roles here: the tree must lie inside the traverse folder.
        const bool parent = std::any_of(request.trees.begin(), request.trees.end(),
                                        [&](const QString& tree) { return isInside(tree, folder); });
        if (!parent)
            return refuse(QStringLiteral("not a parent of a folder made readable: ") + folder);
    }
    return request;
}
