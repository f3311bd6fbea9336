// The mirror engine on directory fixtures that need no privileges.

#include "clone/engine/tests/MirrorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qvclone::test {
namespace {

constexpr uint64_t kSparseSize = 32 * 1024 * 1024;
constexpr size_t kLinkTextLength = 1023;

// One of everything an unprivileged user can make.
void buildRichTree(const MirrorPair& pair)
{
    makeDir(pair.src("docs"), 0750);
    makeDir(pair.src("docs/deep"));
    makeDir(pair.src("docs/deep/deeper"));
    makeDir(pair.src("shared"));
    writeFile(pair.src("empty"), "");
    writeFile(pair.src("docs/report.txt"), "quarterly figures\n", 0640);
    writeFile(pair.src("docs/deep/deeper/leaf"), std::string(100000, 'x'), 0600);
    writeFile(pair.src("docs/script.sh"), "#!/bin/sh\n", 0755);
    makeSparseFile(pair.src("disk.img"), kSparseSize, kSparseSize / 2, "marker");
    // Three names of one file in two folders.
    writeFile(pair.src("docs/linked"), "one inode\n");
    ASSERT_EQ(link(pair.src("docs/linked").c_str(), pair.src("shared/linked-again").c_str()), 0);
    ASSERT_EQ(link(pair.src("docs/linked").c_str(), pair.src("shared/third-name").c_str()), 0);
    ASSERT_EQ(symlink(std::string(kLinkTextLength, 'L').c_str(), pair.src("long-link").c_str()), 0);
    ASSERT_EQ(symlink("docs/report.txt", pair.src("relative-link").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/elsewhere", pair.src("dangling-link").c_str()), 0);
    ASSERT_EQ(mkfifo(pair.src("docs/pipe").c_str(), 0620), 0);
    makeSocket(pair.src("docs/socket"));
    setXattr(pair.src("docs/report.txt"), "user.origin", "scanner");
    setXattr(pair.src("docs"), "user.tag", "blue");
    setAcl(pair.src("docs/report.txt"), "u::rw-,u:4321:r--,g::r--,m::r--,o::---");
    setAcl(pair.src("docs/deep"), "u::rwx,g::r-x,o::r-x,u:4321:rwx,m::rwx", true);
    setTime(pair.src("docs/report.txt"), 1500000000, 123456789);
    setTime(pair.src("long-link"), 1400000000, 987654321);
    setTime(pair.src("docs/deep/deeper"), 1300000000, 1);
}

TEST(MirrorEngine, EmptyTargetReceivesEveryKindOfObject)
{
    MirrorPair pair;
    buildRichTree(pair);
    mirror_report report = pair.run();
    ASSERT_EQ(report.error, 0);
    EXPECT_EQ(pair.differences(), "");
    EXPECT_EQ(report.counts.skipped, 0u);
    struct stat st {};
    ASSERT_EQ(lstat(pair.dst("disk.img").c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, static_cast<off_t>(kSparseSize) / 4) << "the sparse file lost its holes";
    ASSERT_EQ(lstat(pair.dst("shared/third-name").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 3u);
    EXPECT_NE(lstat(pair.dst("docs/socket").c_str(), &st), 0) << "sockets are never made";
}

TEST(MirrorEngine, EqualTreesNeedNoOperationAndStayIdempotent)
{
    MirrorPair pair;
    buildRichTree(pair);
    ASSERT_EQ(pair.run().error, 0);
    for (int again = 0; again < 2; ++again) {
        mirror_report report = pair.run();
        ASSERT_EQ(report.error, 0);
        EXPECT_EQ(operationCount(report), 0u) << "run " << again + 2;
        EXPECT_EQ(pair.differences(), "");
    }
}

// A change made after a first mirror, and what the next run must do.
struct ChangeCase {
    const char* name;
    std::function<void(const MirrorPair&)> change;
    bool metadataOnly; // no object is copied again
};

class MirrorChange : public testing::TestWithParam<ChangeCase> { };

TEST_P(MirrorChange, NextRunMirrorsTheChange)
{
    MirrorPair pair;
    buildRichTree(pair);
    ASSERT_EQ(pair.run().error, 0);
    GetParam().change(pair);
    mirror_report report = pair.run();
    ASSERT_EQ(report.error, 0);
    EXPECT_EQ(pair.differences(), "");
    EXPECT_GT(operationCount(report), 0u);
    if (GetParam().metadataOnly) {
        EXPECT_EQ(report.counts.copied, 0u);
        EXPECT_GT(report.counts.meta_updated, 0u);
    }
}

const ChangeCase kChangeCases[] = {
    { "ContentChange",
        [](const MirrorPair& p) {
            writeFile(p.src("docs/report.txt"), "revised figures!\n", 0640);
        },
        false },
    { "SameSizeNewTime",
        [](const MirrorPair& p) {
            writeFile(p.src("empty"), "");
            setTime(p.src("empty"), 1600000000, 5);
        },
        false },
    { "ChmodOnly", [](const MirrorPair& p) { chmod(p.src("docs/script.sh").c_str(), 0700); }, true },
    { "XattrOnly", [](const MirrorPair& p) { setXattr(p.src("docs/report.txt"), "user.origin", "camera"); }, true },
    { "XattrRemovedOnly", [](const MirrorPair& p) { lremovexattr(p.src("docs").c_str(), "user.tag"); }, true },
    { "AclOnly",
        [](const MirrorPair& p) { setAcl(p.src("docs/report.txt"), "u::rw-,u:4321:rw-,g::r--,m::rw-,o::---"); }, true },
    { "DefaultAclOnly",
        [](const MirrorPair& p) { setAcl(p.src("docs/deep"), "u::rwx,g::r-x,o::---", true); }, true },
    { "DirectoryTimeOnly", [](const MirrorPair& p) { setTime(p.src("docs/deep"), 1234567890, 42); }, true },
    { "FileReplacedByFolder",
        [](const MirrorPair& p) {
            unlink(p.src("docs/report.txt").c_str());
            makeDir(p.src("docs/report.txt"));
            writeFile(p.src("docs/report.txt/inside"), "now a folder");
        },
        false },
    { "FolderReplacedByFile",
        [](const MirrorPair& p) {
            removeTree(p.src("docs/deep"));
            writeFile(p.src("docs/deep"), "now a file");
        },
        false },
    { "ExtraTargetTreeRemoved",
        [](const MirrorPair& p) {
            makeDir(p.dst("stray"));
            makeDir(p.dst("stray/nested"));
            writeFile(p.dst("stray/nested/file"), "not in the source");
            writeFile(p.dst("docs/stray-file"), "not in the source");
        },
        false },
    { "LinkRetargeted",
        [](const MirrorPair& p) {
            unlink(p.src("relative-link").c_str());
            symlink("docs/script.sh", p.src("relative-link").c_str());
        },
        false },
    { "HardLinkAddedAndOneRemoved",
        [](const MirrorPair& p) {
            unlink(p.src("shared/third-name").c_str());
            link(p.src("docs/report.txt").c_str(), p.src("shared/report-link").c_str());
        },
        false },
    { "NewFolderWithLinksInside",
        [](const MirrorPair& p) {
            makeDir(p.src("fresh"));
            makeDir(p.src("fresh/a"));
            makeDir(p.src("fresh/b"));
            writeFile(p.src("fresh/a/one"), "linked inside a new folder");
            link(p.src("fresh/a/one").c_str(), p.src("fresh/b/two").c_str());
            link(p.src("fresh/a/one").c_str(), p.src("docs/three").c_str());
        },
        false },
};

INSTANTIATE_TEST_SUITE_P(Cases, MirrorChange, testing::ValuesIn(kChangeCases),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST(MirrorEngine, TwoSeparateCopiesOnTargetAreRelinked)
{
    MirrorPair pair;
    buildRichTree(pair);
    ASSERT_EQ(pair.run().error, 0);
    // Break the target's link group into independent copies with equal data.
    for (const char* name : { "shared/linked-again", "shared/third-name" }) {
        unlink(pair.dst(name).c_str());
        writeFile(pair.dst(name), "one inode\n");
    }
    mirror_report report = pair.run();
    ASSERT_EQ(report.error, 0);
    EXPECT_EQ(pair.differences(), "");
    EXPECT_EQ(report.counts.copied, 0u) << "relinking needs no data copy";
    struct stat st {};
    ASSERT_EQ(lstat(pair.dst("docs/linked").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 3u);
}

void buildWideTree(const MirrorPair& pair, int folders, int filesPerFolder)
{
    for (int f = 0; f < folders; ++f) {
        std::string folder = pair.src("folder" + std::to_string(f));
        makeDir(folder);
        for (int i = 0; i < filesPerFolder; ++i)
            writeFile(folder + "/file" + std::to_string(i), "data " + std::to_string(i));
    }
    for (int i = 0; i < filesPerFolder; ++i)
        writeFile(pair.src("top" + std::to_string(i)), "top " + std::to_string(i));
}

// A stop asked at some report ends the run, even while the readers wait to
// push onto queues of one slot that the copy thread no longer drains.
TEST(MirrorEngine, ProgressStopEndsTheRunAtAnyReport)
{
    for (int stopAt : { 1, 3, 20 }) {
        MirrorPair pair;
        buildWideTree(pair, 6, 40);
        int reports = 0;
        mirror_report report = pair.run([&](const sync_progress&) { return ++reports >= stopAt ? 1 : 0; }, 1);
        EXPECT_TRUE(report.stopped) << "stop at report " << stopAt;
        EXPECT_EQ(report.error, ECANCELED);
        EXPECT_EQ(reports, stopAt) << "no report after the stop";
        EXPECT_NE(pair.differences(), "");
        // What the stopped run left is mended by the next.
        ASSERT_EQ(pair.run().error, 0);
        EXPECT_EQ(pair.differences(), "");
    }
}

TEST(MirrorEngine, ProgressCountsEveryObjectAndByte)
{
    MirrorPair pair;
    buildWideTree(pair, 3, 10);
    sync_progress last;
    mirror_report report = pair.run([&](const sync_progress& p) {
        EXPECT_LE(p.done, p.total);
        last = p;
        return 0;
    });
    ASSERT_EQ(report.error, 0);
    EXPECT_GE(report.progress.done, (3u * 10 + 10 + 3) * 1000);
    EXPECT_GE(last.done, report.progress.done - 1000 * 4) << "reports follow the work";
}

TEST(MirrorEngine, SourceFileVanishingMidRunIsSkippedAndCounted)
{
    MirrorPair pair;
    buildWideTree(pair, 2, 5);
    const int vanishing = 3;
    for (int i = 0; i < vanishing; ++i)
        writeFile(pair.src("vanish" + std::to_string(i)), "here at listing time");
    bool removed = false;
    mirror_report report = pair.run([&](const sync_progress&) {
        // Every copy begins with a report, so these go after their listing
        // and before their copy.
        if (!removed) {
            for (int i = 0; i < vanishing; ++i)
                unlink(pair.src("vanish" + std::to_string(i)).c_str());
            removed = true;
        }
        return 0;
    });
    EXPECT_EQ(report.error, 0);
    EXPECT_EQ(report.counts.skipped, static_cast<uint64_t>(vanishing));
    // The removals changed the source root after it was read.
    OracleOptions options;
    options.compareRootTimes = false;
    EXPECT_EQ(pair.differences(options), "");
}

// Runs the engine as an ordinary user does: root's right to pass over file
// modes is given up in a child first, so that a mode the owner cannot read
// refuses root too.
mirror_report runWithoutPassingOverModes(MirrorPair& pair)
{
    if (geteuid() != 0)
        return pair.run();
    mirror_report report;
    int channel[2];
    if (pipe(channel) != 0) {
        report.error = errno;
        return report;
    }
    const pid_t child = fork();
    if (child == 0) {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] {};
        if (syscall(SYS_capget, &header, caps) == 0) {
            for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
                caps[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
            if (syscall(SYS_capset, &header, caps) == 0) {
                mirror_options quiet;
                quiet.log = [](const std::string&) {};
                report = mirror(pair.source(), pair.target(), {}, quiet);
            } else {
                report.error = errno;
            }
        }
        const bool written = write(channel[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    if (read(channel[0], &report, sizeof report) != static_cast<ssize_t>(sizeof report))
        report.error = EIO;
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return report;
}

// Objects the run may not read are passed over and counted; the rest of the
// tree is mirrored and the run succeeds.
TEST(MirrorEngine, ObjectsTheRunMayNotReadAreSkippedAndCounted)
{
    MirrorPair pair;
    writeFile(pair.src("readable"), "copied");
    writeFile(pair.src("unreadable"), "refused", 0);
    makeDir(pair.src("closed"));
    writeFile(pair.src("closed/inside"), "behind a closed folder");
    makeDir(pair.src("open"));
    writeFile(pair.src("open/file"), "copied too");
    ASSERT_EQ(chmod(pair.src("closed").c_str(), 0), 0);
    mirror_report report = runWithoutPassingOverModes(pair);
    chmod(pair.src("closed").c_str(), 0755);
    ASSERT_EQ(report.error, 0) << strerror(report.error);
    EXPECT_EQ(report.counts.skipped, 2u);
    const TreePicture target = pictureOf(pair.target());
    EXPECT_EQ(target.at("readable").bytes, "copied");
    EXPECT_EQ(target.at("open/file").bytes, "copied too");
    EXPECT_EQ(target.count("unreadable"), 0u);
    EXPECT_EQ(target.count("closed/inside"), 0u);
}

TEST(MirrorEngine, LinksInEitherTreeAreNeverFollowed)
{
    MirrorPair pair;
    makeDir(pair.outside("elsewhere"));
    writeFile(pair.outside("elsewhere/precious"), "must stay");
    writeFile(pair.outside("lone-file"), "must stay too");
    // Source: a link out of the tree, and real objects where the target has links.
    ASSERT_EQ(symlink(pair.outside("elsewhere").c_str(), pair.src("escape").c_str()), 0);
    makeDir(pair.src("d"));
    writeFile(pair.src("d/new"), "belongs in the target");
    writeFile(pair.src("f"), "replaces a link");
    // Target: links out of the tree under the same names, and one the source lacks.
    ASSERT_EQ(symlink(pair.outside("elsewhere").c_str(), pair.dst("d").c_str()), 0);
    ASSERT_EQ(symlink(pair.outside("lone-file").c_str(), pair.dst("f").c_str()), 0);
    ASSERT_EQ(symlink(pair.outside("elsewhere").c_str(), pair.dst("gone").c_str()), 0);
    TreePicture before = pictureOf(pair.outside("elsewhere"));
    mirror_report report = pair.run();
    ASSERT_EQ(report.error, 0);
    EXPECT_EQ(pair.differences(), "");
    EXPECT_TRUE(differences(before, pictureOf(pair.outside("elsewhere"))).empty());
    struct stat st {};
    EXPECT_EQ(stat(pair.outside("lone-file").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 13);
}

// A folder of either tree swapped for a link out of it while a run goes on
// (the folder itself kept inside its tree under another name): whatever the
// run does after the swap, nothing outside the two trees is read, written or
// removed. The swap comes at the run's first report, before the copy thread
// reaches the folder's operations.
TEST(MirrorEngine, AFolderSwappedForALinkMidRunLeadsNowhereOutside)
{
    const struct {
        const char* name;
        bool inSource;
    } cases[] = { { "source folder swapped", true }, { "target folder swapped", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorPair pair;
        // The folder outside holds files of the names the run will copy and remove.
        constexpr int kNewFiles = 20;
        makeDir(pair.outside("elsewhere"));
        for (int i = 0; i < kNewFiles; ++i)
            writeFile(pair.outside("elsewhere/new" + std::to_string(i)), "never copied");
        writeFile(pair.outside("elsewhere/stray"), "never removed");
        makeDir(pair.src("a"));
        makeDir(pair.src("d"));
        writeFile(pair.src("d/kept"), "first run");
        ASSERT_EQ(pair.run().error, 0);
        // Work for the second run in both folders, and a target file to remove.
        writeFile(pair.src("a/new"), "second run");
        for (int i = 0; i < kNewFiles; ++i)
            writeFile(pair.src("d/new" + std::to_string(i)), "second run");
        writeFile(pair.dst("d/stray"), "not in the source");
        const std::string swapped = c.inSource ? pair.src("d") : pair.dst("d");
        const TreePicture outsideBefore = pictureOf(pair.outside("elsewhere"));
        bool done = false;
        pair.run([&](const sync_progress&) {
            if (!done) {
                done = true;
                EXPECT_EQ(rename(swapped.c_str(), (swapped + "-moved").c_str()), 0);
                EXPECT_EQ(symlink(pair.outside("elsewhere").c_str(), swapped.c_str()), 0);
            }
            return 0;
        });
        ASSERT_TRUE(done);
        EXPECT_TRUE(differences(outsideBefore, pictureOf(pair.outside("elsewhere"))).empty())
            << "the folder outside the trees changed";
        for (const auto& [path, entry] : pictureOf(pair.target()))
            EXPECT_NE(entry.bytes, "never copied") << path << " was read outside the source";
        // What the swap left is mended by the next run.
        ASSERT_EQ(pair.run().error, 0);
        EXPECT_EQ(pair.differences(), "");
    }
}

TEST(MirrorEngine, RefusesTreesThatHoldEachOther)
{
    MirrorPair pair;
    makeDir(pair.src("inner"));
    const std::pair<std::string, std::string> cases[] = {
        { pair.source(), pair.src("inner") },
        { pair.src("inner"), pair.source() },
        { pair.source(), pair.source() },
        { pair.source(), pair.source() + "/inner/.." },
    };
    mirror_options quiet;
    quiet.log = [](const std::string&) {};
    for (const auto& [source, target] : cases) {
        mirror_report report = mirror(source, target, {}, quiet);
        EXPECT_EQ(report.error, EINVAL) << source << " onto " << target;
    }
    EXPECT_TRUE(pictureOf(pair.src("inner")).size() == 1) << "nothing was written";
}

} // namespace
} // namespace qvclone::test
