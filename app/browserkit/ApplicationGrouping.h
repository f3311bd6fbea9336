#pragma once

#include "app/browserkit/BrowserItem.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class DirSnapshot;

// The files below a folder grouped by the application that opens them, the
// work behind the browsers' applications view. Pure: the lookup of a file
// name's application comes in, and is asked once per distinct name (files
// of one name share the answer found for the first of them). Files no
// application opens form the group "Others".
namespace browserkit::applications {

inline const QString kOthersName = QStringLiteral("Others");

struct Application {
    // What tells two applications apart (a desktop entry id); empty for "Others".
    QString id;
    QString name;
    QString iconName;
};

struct Group {
    Application application;
    std::vector<BrowserItem> files;

    bool isOthers() const { return application.id.isEmpty(); }
    // "1 file", "5 files".
    QString countText() const;
};

using Lookup = std::function<std::optional<Application>(const QString& fileName)>;
// Called with the files handled and the files in all.
using Progress = std::function<void(qsizetype done, qsizetype total)>;

// Every file below `folder` of the snapshot (folders walked, packages too),
// with paths as the snapshot names them prefixed by `pathPrefix` (the place
// of a copied part in the whole snapshot; empty when none). Without
// `includeHidden`, files whose names begin with "." are left out.
std::vector<BrowserItem> collectFiles(const DirSnapshot& snapshot, const QString& folder,
                                      const QString& pathPrefix = QString(), bool includeHidden = true);
// Groups ordered by name (exact comparison: "Zeta" before "alpha"), each
// group's files by path.
std::vector<Group> groupByApplication(const std::vector<BrowserItem>& files, const Lookup& lookup,
                                      const Progress& progress = {});

// The desktop's default application of a file name's type (its MIME type by
// name, the handler from the desktop's MIME associations). Safe on worker threads.
std::optional<Application> desktopApplicationFor(const QString& fileName);

} // namespace browserkit::applications
