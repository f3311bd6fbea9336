/*
 * Checks that a cloned system's fstab is pointed from the source's UUID to the target's. The pure
 * text rewrite is tested first, then the replacement of the file below a target folder. The
 * remaining tests pin the result codes and show that links and bad input leave files alone.
 */
#include "clone/service/FstabFixup.h"

#include "clone/engine/tests/support/FixtureTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using qvclone::service::FstabFixup;
using qvclone::test::FixtureTree;
using qvclone::test::makeDir;
using qvclone::test::writeFile;

namespace {

constexpr const char* kSource = "5a4e6c2d-1111-4a2b-9c3d-0123456789ab";
constexpr const char* kTarget = "77aa0000-2222-4a2b-9c3d-0123456789ab";

// Gives an empty string for a file that cannot be read, which then fails the comparison with the
// expected text.
std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(FstabFixup, RewritesOnlyTheSourcesMountSource)
{
    // The second line has the UUID in upper case and must still match; the third uses the by-uuid
    // path and an indent. The last holds the UUID in its mount point, which is no mount source,
    // and ends without a newline that must not be added.
    const std::string before = "# UUID=5a4e6c2d-1111-4a2b-9c3d-0123456789ab stays in a comment\n"
                               "UUID=5A4E6C2D-1111-4A2B-9C3D-0123456789AB /     ext4 errors=remount-ro 0 1\n"
                               "  /dev/disk/by-uuid/5a4e6c2d-1111-4a2b-9c3d-0123456789ab /srv ext4 defaults 0 2\n"
                               "UUID=0000-1111 /boot/efi vfat umask=0077 0 1\n"
                               "LABEL=x /mnt/UUID=5a4e6c2d-1111-4a2b-9c3d-0123456789ab ext4 defaults 0 0";
    const std::string after = "# UUID=5a4e6c2d-1111-4a2b-9c3d-0123456789ab stays in a comment\n"
                              "UUID=77aa0000-2222-4a2b-9c3d-0123456789ab /     ext4 errors=remount-ro 0 1\n"
                              "  /dev/disk/by-uuid/77aa0000-2222-4a2b-9c3d-0123456789ab /srv ext4 defaults 0 2\n"
                              "UUID=0000-1111 /boot/efi vfat umask=0077 0 1\n"
                              "LABEL=x /mnt/UUID=5a4e6c2d-1111-4a2b-9c3d-0123456789ab ext4 defaults 0 0";
    EXPECT_EQ(FstabFixup::rewriteText(before, kSource, kTarget), after);
}

TEST(FstabFixup, ReplacesTheFileAndKeepsItsMode)
{
    FixtureTree fixture;
    const std::string target = fixture.path("target");
    makeDir(target);
    makeDir(target + "/etc");
    // 0640 is an unusual mode for this file, so a replacement created with common defaults would
    // show.
    writeFile(target + "/etc/fstab", std::string("UUID=") + kSource + " / ext4 defaults 0 1\n", 0640);
    EXPECT_EQ(FstabFixup::rewrite(target, kSource, kTarget), FstabFixup::Result::Rewritten);
    EXPECT_EQ(contents(target + "/etc/fstab"), std::string("UUID=") + kTarget + " / ext4 defaults 0 1\n");
    struct stat info {};
    ASSERT_EQ(stat((target + "/etc/fstab").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The source's UUID is gone after the first pass, so a repeated run has nothing to replace.
    EXPECT_EQ(FstabFixup::rewrite(target, kSource, kTarget), FstabFixup::Result::Unchanged);
}

TEST(FstabFixup, NeverFollowsALinkOnTheTarget)
{
    FixtureTree fixture;
    const std::string outside = fixture.path("outside");
    makeDir(outside);
    writeFile(outside + "/fstab", std::string("UUID=") + kSource + " / ext4 defaults 0 1\n");
    const std::string linkedEtc = fixture.path("linked-etc");
    makeDir(linkedEtc);
    // One target links the whole etc folder, the other just the file, because each is a separate
    // step in the path where a link could be followed.
    ASSERT_EQ(symlink(outside.c_str(), (linkedEtc + "/etc").c_str()), 0);
    const std::string linkedFile = fixture.path("linked-file");
    makeDir(linkedFile);
    makeDir(linkedFile + "/etc");
    ASSERT_EQ(symlink((outside + "/fstab").c_str(), (linkedFile + "/etc/fstab").c_str()), 0);

    EXPECT_EQ(FstabFixup::rewrite(linkedEtc, kSource, kTarget), FstabFixup::Result::Failed);
    EXPECT_EQ(FstabFixup::rewrite(linkedFile, kSource, kTarget), FstabFixup::Result::Failed);
    // The file outside holds a matching UUID, so following either link would have changed it.
    EXPECT_EQ(contents(outside + "/fstab"), std::string("UUID=") + kSource + " / ext4 defaults 0 1\n");
}

TEST(FstabFixup, AMissingFileOrABadUuidChangesNothing)
{
    FixtureTree fixture;
    EXPECT_EQ(FstabFixup::rewrite(fixture.root(), kSource, kTarget), FstabFixup::Result::NoFile);
    // The same folder gave NoFile above; Failed here shows that the bad UUID is reported even
    // where there is no fstab.
    EXPECT_EQ(FstabFixup::rewrite(fixture.root(), kSource, "../x"), FstabFixup::Result::Failed);
}
