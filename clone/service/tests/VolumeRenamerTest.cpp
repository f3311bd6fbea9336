/*
 * Checks the exact command VolumeRenamer builds for each file system and how it reports failure.
 * No real tool runs: the function given to the constructor notes each call and returns the exit
 * code the test has chosen.
 */
#include "clone/service/VolumeRenamer.h"

#include <gtest/gtest.h>

using qvclone::service::VolumeRenamer;

namespace {

struct Call {
    std::string program;
    std::vector<std::string> arguments;
};

} // namespace

TEST(VolumeRenamer, EachFileSystemGetsItsToolAndALabelThatFits)
{
    struct Case {
        const char* fsType;
        const char* label;
        Call expected;
    };
    // ext labels hold 16 bytes: "Holiday Photos " is 15, so only the "2" of "2026" still fits. In
    // the ext3 case those 15 bytes remain, trailing space included. For xfs the newline is
    // dropped, which leaves the 12 bytes of "ArchiveClone".
    const Case cases[] = {
        {"ext4", "Photos Clone", {"e2label", {"/dev/loop3", "Photos Clone"}}},
        {"ext4", "Holiday Photos 2026 Clone", {"e2label", {"/dev/loop3", "Holiday Photos 2"}}},
        // "é" takes two bytes and would be cut in half at byte 16.
        {"ext3", "Holiday Photos é Clone", {"e2label", {"/dev/loop3", "Holiday Photos "}}},
        {"xfs", "Archive\nClone", {"xfs_admin", {"-L", "ArchiveClone", "/dev/loop3"}}},
        {"btrfs", "Data Clone", {"btrfs", {"filesystem", "label", "/dev/loop3", "Data Clone"}}},
    };
    for (const auto& c : cases) {
        std::vector<Call> calls;
        VolumeRenamer renamer([&](const std::string& program, const std::vector<std::string>& arguments) {
            calls.push_back({program, arguments});
            return 0;
        });
        EXPECT_TRUE(renamer.rename("/dev/loop3", c.fsType, c.label));
        // Has to stop the test on failure, as calls[0] is read next.
        ASSERT_EQ(calls.size(), 1u) << c.label;
        EXPECT_EQ(calls[0].program, c.expected.program);
        EXPECT_EQ(calls[0].arguments, c.expected.arguments) << c.label;
    }
}

TEST(VolumeRenamer, AFailedToolOrAnUnknownFileSystemIsAFailedRename)
{
    int calls = 0;
    VolumeRenamer failing([&](const std::string&, const std::vector<std::string>&) {
        ++calls;
        return 1;
    });
    EXPECT_FALSE(failing.rename("/dev/loop3", "ext4", "Photos Clone"));
    EXPECT_FALSE(failing.rename("/dev/loop3", "vfat", "Photos Clone"));
    // Only the ext4 rename reached the tool; vfat was refused without running anything.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(VolumeRenamer::cloneLabel("Photos"), "Photos Clone");
}
