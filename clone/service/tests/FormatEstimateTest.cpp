/*
 * Checks the prediction of how much space a freshly formatted volume will offer. The estimate is
 * given a tool runner and a scratch folder, formats an image there with the real mkfs.ext4, and
 * reads the free count back. Tests that need mkfs skip without it; the refusals are checked
 * everywhere.
 */
#include "clone/service/FormatEstimate.h"

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/helper/LinuxSystemOps.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

using qvclone::service::FormatEstimate;
using qvclone::test::FixtureTree;
using qvclone::test::writeFile;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

int runTool(const std::string& program, const std::vector<std::string>& arguments)
{
    return qvclone::helper::LinuxSystemOps().runTool(program, arguments);
}

} // namespace

TEST(FormatEstimate, Ext4AnswersWhatTheFreshFileSystemLeavesFree)
{
    if (access("/usr/sbin/mkfs.ext4", X_OK) != 0)
        GTEST_SKIP() << "mkfs.ext4 is missing";
    FixtureTree fixture;
    const FormatEstimate estimate(runTool, fixture.root());
    for (uint64_t size : {16 * kMiB, 200 * kMiB}) {
        const auto free = estimate.freeSpaceAfterFormatting("ext4", size);
        ASSERT_TRUE(free.has_value()) << size;
        // Metadata and the journal take a share, never most of the medium.
        EXPECT_LT(*free, size);
        // For 16 MiB the answer must lie strictly between 8 and 16 MiB.
        EXPECT_GT(*free, size / 2);
    }
    // The scratch image is gone.
    EXPECT_TRUE(std::filesystem::is_empty(fixture.root()));
}

TEST(FormatEstimate, TheFreeCountIsReadFromTheSuperBlock)
{
    if (access("/usr/sbin/mkfs.ext4", X_OK) != 0)
        GTEST_SKIP() << "mkfs.ext4 is missing";
    FixtureTree fixture;
    const std::string image = fixture.path("image");
    // The block size is fixed so that the free count must come out as a multiple of 4096.
    ASSERT_EQ(runTool("mkfs.ext4", {"-q", "-F", "-b", "4096", image, "32M"}), 0);
    const auto free = FormatEstimate::extFreeBytes(image);
    ASSERT_TRUE(free.has_value());
    EXPECT_EQ(*free % 4096, 0u);
    EXPECT_LT(*free, 32 * kMiB);
}

TEST(FormatEstimate, OtherFileSystemsAndNonExtDataHaveNoEstimate)
{
    FixtureTree fixture;
    const FormatEstimate estimate(runTool, fixture.root());
    EXPECT_FALSE(estimate.freeSpaceAfterFormatting("xfs", 512 * kMiB).has_value());
    EXPECT_FALSE(estimate.freeSpaceAfterFormatting("ext4", 0).has_value());
    // 4096 bytes are long enough to hold an ext superblock, which starts at byte 1024, so the
    // refusal comes from the content and not from a short read.
    writeFile(fixture.path("zeros"), std::string(4096, '\0'));
    EXPECT_FALSE(FormatEstimate::extFreeBytes(fixture.path("zeros")).has_value());
}
