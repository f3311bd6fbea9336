// The restore run's decisions and the status poll's progress, as tables.
#include "interfaces/BackupContract.h"
#include "restore/RestoreProgress.h"
#include "restore/RestoreRequests.h"

#include <gtest/gtest.h>

using namespace restorerequests;
using Kind = Request::Kind;

namespace {

// An invalid `downloaded` leaves the key out of the progress map instead of storing zero. The
// table needs that difference: a count of 0 still shows progress, while a missing count hides it.
QVariantMap downloading(QVariant downloaded, QVariantMap enqueueing, QVariantMap paths = {})
{
    QVariantMap progress{{"paths", paths}};
    if (downloaded.isValid())
        progress.insert("downloaded", downloaded);
    return {{"status", qbackupstatus::qbackupdStatusDownloading},
            {"info", QVariantMap{{qbackupstatus::qbackupdStatusDownloading, progress},
                                 {qbackupstatus::qbackupdStatusEnqueueing, enqueueing}}}};
}

} // namespace

TEST(RestoreProgressText, FollowsTheDownloadCounts)
{
    using Change = RestoreProgress::Change;
    struct Case {
        const char* name;
        std::optional<QVariantMap> status;
        Change change;
        QString statusLine, percent, currentFile;
        int value, maximum;
    };
    // The queue size is the sum of `added_or_mod` over the folders, here 3 + 1 = 4.
    const QVariantMap fourQueued{{"/home/u/a", QVariantMap{{"added_or_mod", 3}}},
                                 {"/home/u/b", QVariantMap{{"added_or_mod", 1}}}};
    // The file shown is the one after those already done: 1 downloaded of 4 reads "2 of 4", value
    // 2, 50%. The maximum never falls below that value, so 4 done of 4 gives 5 of 5 and an empty
    // queue gives 1 of 1, both 100%. A status outside the download leaves the display as it is,
    // whereas no answer at all clears it.
    const Case cases[] = {
        {"2 of 4", downloading(1, fourQueued, {{"/home/u/a/x.txt", true}}), Change::Show,
         "Downloading 2 of 4 files...", "50%", "/home/u/a/x.txt", 2, 4},
        {"nothing queued", downloading(0, {}), Change::Show, "Downloading 1 of 1 files...", "100%", "", 1, 1},
        {"more done than queued", downloading(4, fourQueued), Change::Show, "Downloading 5 of 5 files...", "100%",
         "", 5, 5},
        {"no count yet", downloading(QVariant(), fourQueued), Change::Hide, "", "", "", 0, 0},
        {"completed", QVariantMap{{"status", qbackupstatus::qbackupdStatusBackupCompleted}}, Change::Hide, "", "", "",
         0, 0},
        {"another status", QVariantMap{{"status", qbackupstatus::qbackupdStatusStarted}}, Change::Unchanged, "", "",
         "", 0, 0},
        {"no answer", std::nullopt, Change::Clear, "", "", "", 0, 0},
    };
    for (const Case& c : cases) {
        const RestoreProgress progress = RestoreProgress::of(c.status);
        EXPECT_EQ(progress.change, c.change) << c.name;
        EXPECT_EQ(progress.statusLine, c.statusLine) << c.name;
        EXPECT_EQ(progress.percent, c.percent) << c.name;
        EXPECT_EQ(progress.currentFile, c.currentFile) << c.name;
        EXPECT_EQ(progress.value, c.value) << c.name;
        EXPECT_EQ(progress.maximum, c.maximum) << c.name;
    }
}

TEST(RestoreDestination, IsTheDefaultFolderOrTheFolderOfTheFirstItem)
{
    struct Case {
        const char* name;
        QVariantMap settings;
        QStringList selection;
        std::optional<QString> expected;
    };
    // The two items lie in different folders, so the expected "/home/u/docs" shows that the first
    // one decides, not their common parent "/home/u".
    const QStringList selection{"/home/u/docs/a.txt", "/home/u/b.txt"};
    // A stored folder wins only if `RestoreToOrigin` reads as false and the folder is not empty;
    // the text "no" does not count as false. Otherwise the parent of the first item is proposed,
    // which for "/top.txt" is "/" and not an empty string. Only when there is neither a usable
    // default nor an item does the result have no value.
    const Case cases[] = {
        {"no settings", {}, selection, "/home/u/docs"},
        {"to the origin", {{"RestoreToOrigin", true}, {"RestoreDestination", "/mnt/x"}}, selection, "/home/u/docs"},
        {"a default folder", {{"RestoreToOrigin", false}, {"RestoreDestination", "/mnt/x"}}, selection, "/mnt/x"},
        {"an empty default", {{"RestoreToOrigin", false}, {"RestoreDestination", ""}}, selection, "/home/u/docs"},
        {"no boolean reading", {{"RestoreToOrigin", "no"}, {"RestoreDestination", "/mnt/x"}}, selection,
         "/home/u/docs"},
        {"an item at the top", {}, {"/top.txt"}, "/"},
        {"nothing selected", {}, {}, std::nullopt},
        {"nothing selected, a default", {{"RestoreToOrigin", false}, {"RestoreDestination", "/mnt/x"}}, {}, "/mnt/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(proposedDestination(c.settings, c.selection), c.expected) << c.name;
}

TEST(RestoreRequestsOfItems, EachItemIsDecidedByItself)
{
    // "/a/two.txt" is missing here and stands between two known paths, so a decision carried over
    // from one item to the next would show up in the result.
    const QStringList known{"/a/one.txt", "/a/three.txt"};
    // The callback tells whether the service knows a path: known items become downloads, unknown
    // ones undeletes. The root "/" and the empty path yield no request at all, and the order of
    // the others is kept.
    const auto requests = itemRequests({"/a/one.txt", "/a/two.txt", "/a/three.txt", "/", ""}, "/into",
                                       [&](const QString& path) { return known.contains(path); });
    const std::vector<Request> expected{{Kind::Download, "/a/one.txt", "/into", {}},
                                        {Kind::Undelete, "/a/two.txt", "/into", {}},
                                        {Kind::Download, "/a/three.txt", "/into", {}}};
    EXPECT_EQ(requests, expected);
}

TEST(RestoreRequestsOfVersions, EachVersionGetsItsOwnNameAndRowsWithoutAPathAreLeftOut)
{
    const auto requests = versionRequests("/docs/report.txt",
                                          {{"/docs/report.txt#3", "2026-12-01T10:00:00Z"},
                                           {"", "2026-12-02T10:00:00Z"},
                                           {"/docs/report.txt#5", "2026-12-03T10:00:00Z"},
                                           {"/docs/report.txt#6", ""}},
                                          "/into");
    // Colons of the timestamp become hyphens and the stamp goes in front of the extension. A
    // version without a timestamp is numbered by its row in the input, left-out rows included:
    // "#6" is the fourth row, hence "version 4", although it is only the third request.
    const std::vector<Request> expected{
        {Kind::Version, "/docs/report.txt#3", "/into", "report (2026-12-01T10-00-00Z).txt"},
        {Kind::Version, "/docs/report.txt#5", "/into", "report (2026-12-03T10-00-00Z).txt"},
        {Kind::Version, "/docs/report.txt#6", "/into", "report (version 4).txt"}};
    EXPECT_EQ(requests, expected);
    // A slash in the stamp is replaced too, since it would otherwise split the file name into a
    // folder and a file. A name without an extension gets the stamp at its end.
    EXPECT_EQ(versionFileName("Makefile", "a/b", 1), "Makefile (a-b)");
    // The leading dot of a hidden file does not start an extension, so the suffix follows the
    // whole name.
    EXPECT_EQ(versionFileName(".bashrc", "", 2), ".bashrc (version 2)");
}
