// The copy helper in this process, on pipes, with a scripted system and a
// scripted mirror: each verb's result lines, erase and snapshot steps as the
// tools would be run, ABORT while a SYNC runs, and the end of the input.

#include "clone/helper/CloneHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace qvclone::helper {
namespace {

// Bounds both the wait for a line and the endless mirror, so a helper that hangs fails the test
// instead of blocking it.
constexpr auto kWaitLimit = std::chrono::seconds(20);

// Records what the helper asks of the system; answers from a small table.
class FakeSystemOps : public SystemOps {
public:
    // A fixed table: unmount and mount below are recorded but do not change it.
    std::vector<MountEntry> mounts;
    std::vector<std::string> blockDevices;
    // The answer for every path, whichever one is asked about.
    bool btrfs = false;
    int toolStatus = 0;
    // Only actions are recorded, not lookups, so an empty list means that nothing was changed. The
    // helper's thread fills it; read it after finish() has joined that thread.
    std::vector<std::string> calls;

    std::optional<MountEntry> mountAt(const std::string& mountPoint) override
    {
        for (const MountEntry& m : mounts) {
            if (m.mountPoint == mountPoint)
                return m;
        }
        return std::nullopt;
    }
    std::vector<MountEntry> mountsOf(const std::string& device) override
    {
        // Keeps the table's order, which unmountAll then walks backwards.
        std::vector<MountEntry> out;
        for (const MountEntry& m : mounts) {
            if (m.device == device)
                out.push_back(m);
        }
        return out;
    }
    bool isBlockDevice(const std::string& path) override
    {
        return std::find(blockDevices.begin(), blockDevices.end(), path) != blockDevices.end();
    }
    bool isBtrfsSubvolume(const std::string&) override { return btrfs; }
    bool makeDirectory(const std::string& path) override
    {
        calls.push_back("mkdir " + path);
        return true;
    }
    int unmount(const std::string& mountPoint) override
    {
        calls.push_back("umount " + mountPoint);
        return 0;
    }
    int mount(const std::string& device, const std::string& mountPoint, const std::string& fsType) override
    {
        calls.push_back("mount " + device + " " + mountPoint + " " + fsType);
        return 0;
    }
    int runTool(const std::string& program, const std::vector<std::string>& arguments) override
    {
        // Brackets mark where each argument starts and ends: a label with a blank shows as [New
        // Label], and would show as [New] [Label] if it had been split.
        std::string call = "run " + program;
        for (const std::string& a : arguments)
            call += " [" + a + "]";
        calls.push_back(call);
        return toolStatus;
    }
};

// A helper serving a pipe pair on a thread of its own.
class RunningHelper {
public:
    // The interval is zero by default, so that a test sees progress reports without throttling
    // unless it asks for it.
    RunningHelper(SystemOps& system, MirrorFunction mirror,
        std::chrono::milliseconds progressInterval = std::chrono::milliseconds(0))
    {
        EXPECT_EQ(pipe(input_), 0);
        EXPECT_EQ(pipe(output_), 0);
        helper_ = std::make_unique<CloneHelper>(input_[0], output_[1], system, std::move(mirror), progressInterval);
        // Started last, because the thread uses helper_ at once. It also writes status_, so
        // status() is meaningful only after finish().
        thread_ = std::thread([this] { status_ = helper_->run(); });
    }
    ~RunningHelper()
    {
        // Closing the writing end is what lets run() return. The join must follow it, and the
        // descriptors the helper uses may be closed only after the join.
        closeInput();
        thread_.join();
        close(input_[0]);
        close(output_[0]);
        close(output_[1]);
    }
    void send(const std::string& bytes) { EXPECT_EQ(write(input_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void closeInput()
    {
        // The -1 makes a second call harmless: finish() closes the input and the destructor asks
        // again.
        if (input_[1] >= 0)
            close(input_[1]);
        input_[1] = -1;
    }
    // The next output line, waiting for it up to a limit ("" when none came).
    std::string nextLine()
    {
        auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        std::string line;
        // Lines left over from an earlier read are served first, since one read can bring several.
        // A partial line stays in lines_ until its rest arrives.
        while (!lines_.nextLine(line)) {
            if (std::chrono::steady_clock::now() > deadline)
                return {};
            char bytes[512];
            // Without this the read would block on a silent helper and the deadline would never be
            // checked.
            fcntl(output_[0], F_SETFL, O_NONBLOCK);
            ssize_t got = read(output_[0], bytes, sizeof bytes);
            if (got > 0)
                lines_.append(std::string_view(bytes, size_t(got)));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return line;
    }
    // Waits for the helper to end (after the input closed) and returns what it still wrote.
    std::vector<std::string> finish()
    {
        // Nothing reads the output during the join, so what the helper still writes has to fit
        // into the pipe's buffer.
        closeInput();
        thread_.join();
        // A joined thread cannot be joined again, so an empty one takes its place for the
        // destructor's join.
        thread_ = std::thread([] {});
        std::vector<std::string> rest;
        // An empty string stands for "no more", so an empty output line would also end the
        // collection.
        for (std::string line = nextLineNoWait(); !line.empty(); line = nextLineNoWait())
            rest.push_back(line);
        return rest;
    }
    int status() const { return status_; }

private:
    std::string nextLineNoWait()
    {
        char bytes[512];
        // This object keeps output_[1] open too, so the pipe never reports its end. A non-blocking
        // read that finds nothing ends the loop instead.
        fcntl(output_[0], F_SETFL, O_NONBLOCK);
        for (ssize_t got; (got = read(output_[0], bytes, sizeof bytes)) > 0;)
            lines_.append(std::string_view(bytes, size_t(got)));
        std::string line;
        return lines_.nextLine(line) ? line : std::string();
    }

    int input_[2] { -1, -1 };
    int output_[2] { -1, -1 };
    std::unique_ptr<CloneHelper> helper_;
    std::thread thread_;
    int status_ = -1;
    LineBuffer lines_;
};

mirror_report quickMirror(const std::string&, const std::string&, progress_cb progress)
{
    // 1000 of 4000 gives the line "PROGRESS 0.2500". The "PROGRESS 1.0000" expected after it is
    // not reported here; it comes from the helper once the mirror returns without an error.
    sync_progress p;
    p.total = 4000;
    p.done = 1000;
    progress(p);
    return mirror_report {};
}

// Both lists are compared whole and in order, so an extra line or an extra system call fails the
// case.
struct VerbCase {
    const char* name;
    std::string input;
    std::vector<std::string> output;
    std::vector<std::string> calls;
};

FakeSystemOps scriptedSystem()
{
    // Three kinds of device: one that holds "/", one mounted at a path with a blank, and
    // /dev/loop8, a block device with no mount.
    FakeSystemOps system;
    system.mounts = { { "/dev/vda", "/", "ext4" }, { "/dev/loop7", "/mnt/My Target", "ext4" } };
    system.blockDevices = { "/dev/vda", "/dev/loop7", "/dev/loop8" };
    return system;
}

const VerbCase kVerbCases[] = {
    { "TypeAnswersNothing", "TYPE ext4\nBLESS /mnt/t/boot\n", { "BLESS: FINISHED" }, {} },
    { "UpdateDyld", "UPDATE_DYLD /mnt/t\n", { "UPDATE_DYLD: FINISHED" }, {} },
    { "FindMdsFindsNone", "FIND_MDS mds\n", { "FIND MDS: FINISHED" }, {} },
    { "BlockRestoreFails", "LAUNCH_ASR restore --source /dev/a --target /dev/b\n",
        { "XSTA fail block restore is not available on this system", "Replikon Helper: FINISHED 1" }, {} },
    { "SyncProgressAndFinish", "SYNC /mnt/source /mnt/target\n",
        { "PROGRESS 0.2500", "PROGRESS 1.0000", "Replikon Helper: FINISHED 0" }, {} },
    { "SyncWithoutAbsolutePaths", "SYNC relative /mnt/target\n", { "Replikon Helper: FINISHED 1" }, {} },
    { "Format", "FORMAT eraseVolume ext4 New\\ Label /mnt/My\\ Target\n", { "FORMAT: FINISHED" },
        { "umount /mnt/My Target", "run mkfs.ext4 [-L] [New Label] [/dev/loop7]", "mount /dev/loop7 /mnt/My Target ext4" } },
    { "FormatXfsIsForced", "FORMAT eraseVolume xfs Data /mnt/My\\ Target\n", { "FORMAT: FINISHED" },
        { "umount /mnt/My Target", "run mkfs.xfs [-f] [-L] [Data] [/dev/loop7]", "mount /dev/loop7 /mnt/My Target xfs" } },
    { "FormatUnknownType", "FORMAT eraseVolume ext4;reboot L /mnt/My\\ Target\n",
        { "FORMAT: FAILED unsupported file system type" }, {} },
    { "FormatLabelLikeAnOption", "FORMAT eraseVolume ext4 -F /mnt/My\\ Target\n",
        { "FORMAT: FAILED not a usable label or block device" }, {} },
    { "FormatTheRunningSystem", "FORMAT eraseVolume ext4 L /\n", { "FORMAT: FAILED the running system is never erased" }, {} },
    { "FormatNothingMounted", "FORMAT eraseVolume ext4 L /mnt/none\n", { "FORMAT: FAILED nothing is mounted there" }, {} },
    { "ReformatUsesTheNotedType", "TYPE btrfs\nREFORMAT /dev/loop8\n", { "REFORMAT: FINISHED" },
        { "run mkfs.btrfs [-f] [-L] [Untitled] [/dev/loop8]" } },
    { "ReformatUnmountsFirst", "TYPE ext4\nREFORMAT /dev/loop7 Backup\n", { "REFORMAT: FINISHED" },
        { "umount /mnt/My Target", "run mkfs.ext4 [-L] [Backup] [/dev/loop7]" } },
    { "ReformatRefusesTheSystemDisk", "TYPE ext4\nREFORMAT /dev/vda\n",
        { "REFORMAT: FAILED the device holds the running system" }, {} },
    { "ReformatRefusesANonDevice", "TYPE ext4\nREFORMAT /etc/passwd\n",
        { "REFORMAT: FAILED not a usable label or block device" }, {} },
    { "SnapshotNeedsBtrfs", "CREATE_SNAP snapshot\n", { "CREATE SNAPSHOT: FINISHED 1" }, {} },
};

class Verbs : public testing::TestWithParam<VerbCase> { };

TEST_P(Verbs, AnswerWithTheirMarkers)
{
    FakeSystemOps system = scriptedSystem();
    RunningHelper helper(system, quickMirror);
    helper.send(GetParam().input);
    std::vector<std::string> output = helper.finish();
    EXPECT_EQ(output, GetParam().output);
    EXPECT_EQ(system.calls, GetParam().calls);
    EXPECT_EQ(helper.status(), 0) << "exits cleanly at the end of its input";
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Cases, Verbs, testing::ValuesIn(kVerbCases),
    [](const testing::TestParamInfo<VerbCase>& info) { return std::string(info.param.name); });

TEST(CloneHelper, SnapshotOfABtrfsSource)
{
    FakeSystemOps system = scriptedSystem();
    // Must be set before the helper starts, as its thread reads it.
    system.btrfs = true;
    RunningHelper helper(system, quickMirror);
    helper.send("CREATE_SNAP snapshot /mnt/src\n");
    std::vector<std::string> output = helper.finish();
    // Stops here on a wrong count, because the lines below index into the list.
    ASSERT_EQ(output.size(), 2u);
    EXPECT_EQ(output[0].rfind("Created local snapshot with date: ", 0), 0u);
    // 34 is the length of the prefix checked above. The date depends on the clock, so it is taken
    // from the output and then looked for in the btrfs call.
    std::string date = output[0].substr(34);
    EXPECT_EQ(output[1], "CREATE SNAPSHOT: FINISHED 0");
    ASSERT_EQ(system.calls.size(), 2u);
    EXPECT_EQ(system.calls[0], "mkdir /mnt/src/.clone-snapshots");
    EXPECT_EQ(system.calls[1],
        "run btrfs [subvolume] [snapshot] [-r] [/mnt/src] [/mnt/src/.clone-snapshots/" + date + "]");
}

TEST(CloneHelper, ACommandSplitAcrossWritesIsRead)
{
    FakeSystemOps system = scriptedSystem();
    RunningHelper helper(system, quickMirror);
    helper.send("BLE");
    // This write ends one command and begins the next. BLESS must be answered while "FIND_" is
    // kept until its rest comes.
    helper.send("SS /x\nFIND_");
    EXPECT_EQ(helper.nextLine(), "BLESS: FINISHED");
    helper.send("MDS mds\n");
    EXPECT_EQ(helper.nextLine(), "FIND MDS: FINISHED");
}

// A mirror that keeps reporting until it is told to stop.
mirror_report endlessMirror(const std::string&, const std::string&, progress_cb progress)
{
    mirror_report report;
    sync_progress p;
    p.total = 1000000;
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    // The time limit matters only if the ABORT gets lost; the report then lacks the stopped flag
    // and the test fails.
    while (std::chrono::steady_clock::now() < deadline) {
        // Held at total - 1, so the mirror itself never reports completion.
        p.done = std::min(p.done + 1, p.total - 1);
        // A result other than zero from the callback is the request to stop.
        if (progress(p) != 0) {
            report.stopped = true;
            report.error = ECANCELED;
            return report;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return report;
}

TEST(CloneHelper, AbortStopsARunningSyncAndWhatWasQueued)
{
    FakeSystemOps system = scriptedSystem();
    RunningHelper helper(system, endlessMirror);
    helper.send("SYNC /mnt/source /mnt/target\nBLESS /queued\n");
    // Waiting for a progress line makes sure that the ABORT meets a running SYNC and not one still
    // in the queue.
    EXPECT_EQ(helper.nextLine().rfind("PROGRESS ", 0), 0u) << "the sync runs";
    helper.send("ABORT\n");
    std::string line;
    // Progress written before the stop may still be in the pipe and is skipped. A timeout gives
    // "", which ends the loop and fails the next check.
    do {
        line = helper.nextLine();
    } while (line.rfind("PROGRESS ", 0) == 0);
    // Status 2 means stopped on request, as opposed to 1 for a failure.
    EXPECT_EQ(line, "Replikon Helper: FINISHED 2");
    // A command sent after the ABORT runs again.
    helper.send("UPDATE_DYLD /mnt/target\n");
    EXPECT_EQ(helper.nextLine(), "UPDATE_DYLD: FINISHED");
    EXPECT_TRUE(helper.finish().empty()) << "the queued BLESS was aborted too";
}

// A mirror reports at every object; the service needs a line now and then,
// not one per object: within the interval only the first report is a line.
TEST(CloneHelper, ProgressLinesAreThrottled)
{
    // With an interval of an hour, only the first of the 500 reports (0 of 500) becomes a line.
    // The closing 1.0000 is written in spite of the interval.
    constexpr int kReports = 500;
    FakeSystemOps system = scriptedSystem();
    RunningHelper helper(system, [](const std::string&, const std::string&, progress_cb progress) {
        sync_progress p;
        p.total = kReports;
        for (p.done = 0; p.done < kReports; ++p.done)
            progress(p);
        return mirror_report {};
    }, std::chrono::hours(1));
    helper.send("SYNC /mnt/source /mnt/target\n");
    const std::vector<std::string> expected { "PROGRESS 0.0000", "PROGRESS 1.0000", "Replikon Helper: FINISHED 0" };
    EXPECT_EQ(helper.finish(), expected);
}

TEST(CloneHelper, AFailedMirrorFinishesWithStatusOne)
{
    FakeSystemOps system = scriptedSystem();
    RunningHelper helper(system, [](const std::string&, const std::string&, progress_cb) {
        mirror_report report;
        // The error alone decides the status. The full comparison also shows that a failed mirror
        // gets no closing "PROGRESS 1.0000".
        report.error = EIO;
        return report;
    });
    helper.send("SYNC /a /b\n");
    EXPECT_EQ(helper.finish(), std::vector<std::string> { "Replikon Helper: FINISHED 1" });
}

} // namespace
} // namespace qvclone::helper
