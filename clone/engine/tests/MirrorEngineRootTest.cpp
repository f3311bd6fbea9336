// The mirror engine where only root can make the fixture: foreign owners,
// device nodes, protection attributes, and a file system mounted inside the
// source. Every case touches only its own temporary trees; the mount lives in
// a private mount namespace of a child process.

#include "clone/engine/tests/MirrorTestSupport.h"

#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qvclone::test {
namespace {

constexpr uid_t kForeignUid = 4321;
constexpr gid_t kForeignGid = 8765;
constexpr int kChildSkipped = 77;

#define SKIP_UNLESS_ROOT()                                                                        \
    do {                                                                                          \
        if (geteuid() != 0)                                                                       \
            GTEST_SKIP() << "needs root (owners, device nodes, protection attributes, mounts)"; \
    } while (0)

TEST(MirrorEngineAsRoot, ForeignOwnersAndDeviceNodes)
{
    SKIP_UNLESS_ROOT();
    MirrorPair pair;
    makeDir(pair.src("home"), 0700);
    writeFile(pair.src("home/tool"), "#!/bin/sh\n", 0755);
    ASSERT_EQ(chown(pair.src("home").c_str(), kForeignUid, kForeignGid), 0);
    ASSERT_EQ(chown(pair.src("home/tool").c_str(), kForeignUid, kForeignGid), 0);
    ASSERT_EQ(chmod(pair.src("home/tool").c_str(), 06755), 0);
    ASSERT_EQ(mknod(pair.src("null-like").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(pair.src("block-like").c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
    ASSERT_EQ(lchown(pair.src("null-like").c_str(), kForeignUid, 0), 0);
    ASSERT_EQ(symlink("home/tool", pair.src("owned-link").c_str()), 0);
    ASSERT_EQ(lchown(pair.src("owned-link").c_str(), kForeignUid, kForeignGid), 0);
    mirror_report report = pair.run();
    ASSERT_EQ(report.error, 0);
    EXPECT_EQ(pair.differences(), "");
    // An owner change alone is mirrored as metadata.
    ASSERT_EQ(chown(pair.src("home/tool").c_str(), 0, kForeignGid), 0);
    ASSERT_EQ(chmod(pair.src("home/tool").c_str(), 06755), 0);
    report = pair.run();
    ASSERT_EQ(report.error, 0);
    EXPECT_EQ(report.counts.copied, 0u);
    EXPECT_EQ(pair.differences(), "");
}

// Attributes of the name spaces only root may write, on every kind of object
// that can hold them, and a change of one value alone.
TEST(MirrorEngineAsRoot, SecurityAndTrustedAttributesAndTheirChangeAlone)
{
    SKIP_UNLESS_ROOT();
    MirrorPair pair;
    makeDir(pair.src("folder"));
    writeFile(pair.src("folder/file"), "labelled");
    ASSERT_EQ(mkfifo(pair.src("pipe").c_str(), 0600), 0);
    const char* objects[] = { "folder", "folder/file", "pipe" };
    const char* names[] = { "security.qv-label", "trusted.qv-origin" };
    for (const char* object : objects) {
        for (const char* name : names) {
            if (lsetxattr(pair.src(object).c_str(), name, "first", 5, 0) != 0)
                GTEST_SKIP() << "the temporary folder's file system keeps no " << name << " on " << object;
        }
    }
    ASSERT_EQ(pair.run().error, 0);
    EXPECT_EQ(pair.differences(), "");
    for (const char* object : objects) {
        SCOPED_TRACE(object);
        setXattr(pair.src(object), "security.qv-label", "second");
        mirror_report report = pair.run();
        ASSERT_EQ(report.error, 0);
        EXPECT_EQ(report.counts.copied, 0u);
        EXPECT_EQ(report.counts.meta_updated, 1u);
        EXPECT_EQ(pair.differences(), "");
    }
}

TEST(MirrorEngineAsRoot, ProtectionAttributesAreSetLastAndGotPast)
{
    SKIP_UNLESS_ROOT();
    MirrorPair pair;
    makeDir(pair.src("locked"));
    writeFile(pair.src("locked/frozen"), "cannot change");
    writeFile(pair.src("log"), "append only\n");
    writeFile(pair.src("doomed"), "will go");
    if (!setInodeFlags(pair.src("locked/frozen"), FS_IMMUTABLE_FL))
        GTEST_SKIP() << "the temporary folder's file system keeps no immutable attribute";
    ASSERT_TRUE(setInodeFlags(pair.src("log"), FS_APPEND_FL));
    ASSERT_TRUE(setInodeFlags(pair.src("locked"), FS_IMMUTABLE_FL));
    ASSERT_EQ(pair.run().error, 0);
    EXPECT_EQ(pair.differences(), "");
    ASSERT_TRUE(setInodeFlags(pair.dst("doomed"), FS_IMMUTABLE_FL));

    // Change what the protected objects hold; remove a protected target object.
    ASSERT_TRUE(setInodeFlags(pair.src("locked"), 0));
    ASSERT_TRUE(setInodeFlags(pair.src("locked/frozen"), 0));
    writeFile(pair.src("locked/frozen"), "changed after all");
    writeFile(pair.src("locked/new"), "added to a protected folder");
    ASSERT_TRUE(setInodeFlags(pair.src("locked/frozen"), FS_IMMUTABLE_FL));
    ASSERT_TRUE(setInodeFlags(pair.src("locked"), FS_IMMUTABLE_FL));
    unlink(pair.src("doomed").c_str());
    mirror_report report = pair.run();
    ASSERT_EQ(report.error, 0);
    EXPECT_EQ(report.counts.skipped, 0u);
    EXPECT_EQ(pair.differences(), "");
}

// Mirrors in a child with a private mount namespace: a tmpfs holding files
// is mounted inside the source. Exit 0 when the run succeeded.
int mirrorWithMountInChild(const MirrorPair& pair)
{
    pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(kChildSkipped);
        if (mount("tmpfs", pair.src("mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(kChildSkipped);
        writeFile(pair.src("mnt/other-volume"), "not part of the source");
        mirror_options options;
        options.log = [](const std::string&) {};
        mirror_report report = mirror(pair.source(), pair.target(), {}, options);
        _exit(report.error == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

TEST(MirrorEngineAsRoot, FileSystemMountedInsideTheSourceIsKeptEmpty)
{
    SKIP_UNLESS_ROOT();
    MirrorPair pair;
    makeDir(pair.src("mnt"));
    writeFile(pair.src("beside"), "copied");
    int result = mirrorWithMountInChild(pair);
    if (result == kChildSkipped)
        GTEST_SKIP() << "no private mount namespace or tmpfs here";
    ASSERT_EQ(result, 0);
    struct stat st {};
    EXPECT_EQ(stat(pair.dst("beside").c_str(), &st), 0);
    ASSERT_EQ(stat(pair.dst("mnt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(pictureOf(pair.dst("mnt")).size(), 1u) << "the other volume's files were copied";

    // The target's own files there are left alone too.
    writeFile(pair.dst("mnt/kept"), "target's own");
    ASSERT_EQ(mirrorWithMountInChild(pair), 0);
    EXPECT_EQ(stat(pair.dst("mnt/kept").c_str(), &st), 0);
}

} // namespace
} // namespace qvclone::test
