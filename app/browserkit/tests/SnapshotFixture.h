/*
 * Supplies attribute maps for files and folders and builds snapshots from them for the browser
 * kit's tests. emptySnapshot sets the root, and mixedSnapshot adds items below it, a parent before
 * its children. The order of these calls matters, as tests compare listings that follow it. A new
 * snapshot is made for each call, so a test may change its own freely.
 */
#pragma once

#include "core/snapshot/DirSnapshot.h"

#include <QDateTime>

#include <memory>

// A small snapshot of the shape the browsers show, built item by item.
namespace browserkit::testing {

// The size is a qint64 on purpose, as a size given as text is not read as a number. The default
// time is shared with folderInfo.
inline QVariantMap fileInfo(qint64 size, qint64 seconds = 1'700'000'000)
{
    return {{NSFileType, NSFileTypeRegular}, {NSFileSize, size},
            {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(seconds)}};
}

inline QVariantMap folderInfo()
{
    return {{NSFileType, NSFileTypeDirectory}, {NSFileSize, qint64(0)},
            {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(1'700'000'000)}};
}

inline std::shared_ptr<DirSnapshot> emptySnapshot()
{
    auto snapshot = std::make_shared<DirSnapshot>();
    snapshot->setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
    return snapshot;
}

// "/Trash" (holding old.txt) listed first, folders Docs, Documents (with
// nested folders), Photos, a package Tools.app with nested files, files.
inline std::shared_ptr<DirSnapshot> mixedSnapshot()
{
    auto snapshot = emptySnapshot();
    snapshot->addItemAtPath("/Trash", folderInfo());
    snapshot->addItemAtPath("/Trash/old.txt", fileInfo(5));
    snapshot->addItemAtPath("/Docs", folderInfo());
    snapshot->addItemAtPath("/Docs/a.txt", fileInfo(100, 1'700'000'100));
    snapshot->addItemAtPath("/Documents", folderInfo());
    snapshot->addItemAtPath("/Documents/Work", folderInfo());
    snapshot->addItemAtPath("/Documents/Work/plan.odt", fileInfo(1536));
    snapshot->addItemAtPath("/Documents/Work/Old", folderInfo());
    snapshot->addItemAtPath("/Documents/notes.md", fileInfo(12));
    snapshot->addItemAtPath("/Photos", folderInfo());
    snapshot->addItemAtPath("/Tools.app", folderInfo());
    snapshot->addItemAtPath("/Tools.app/Contents", folderInfo());
    snapshot->addItemAtPath("/Tools.app/Contents/bin", fileInfo(10));
    snapshot->addItemAtPath("/Tools.app/Contents/Res", folderInfo());
    // With the 10 bytes of "bin" this brings the package to 30, a sum the icon grid's test relies
    // on.
    snapshot->addItemAtPath("/Tools.app/Contents/Res/icon.png", fileInfo(20));
    // Its date is older than the others, and 2048 bytes show as "2 KB".
    snapshot->addItemAtPath("/readme.txt", fileInfo(2048, 1'690'000'000));
    return snapshot;
}

} // namespace browserkit::testing
