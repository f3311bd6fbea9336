/*
 * Answers questions about mounts and paths and runs system tools for the volume steps. Both mount
 * queries read the mount table afresh, so they see the effect of an earlier mount or unmount.
 * Tools run in the foreground: runTool returns only after the child has ended.
 */
#include "clone/helper/LinuxSystemOps.h"

#include "clone/helper/MountTable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvclone::helper {

namespace {

constexpr std::array<const char*, 4> kToolFolders = { "/usr/sbin", "/usr/bin", "/sbin", "/bin" };
constexpr const char* kToolPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
constexpr const char* kToolLocale = "LC_ALL=C";
// The first inode of every btrfs subvolume.
constexpr ino_t kBtrfsSubvolumeRootInode = 256;
constexpr const char* kMountInfoPath = "/proc/self/mountinfo";

std::vector<MountEntry> readMountTable()
{
    std::vector<MountEntry> entries;
    const auto table = MountTable::read(kMountInfoPath);
    // An unreadable table gives the same empty list as a table without entries.
    if (!table)
        return entries;
    for (const MountTableEntry& entry : table->entries())
        entries.push_back(MountEntry { entry.source, entry.mountPoint, entry.fsType });
    return entries;
}

} // namespace

std::optional<MountEntry> LinuxSystemOps::mountAt(const std::string& mountPoint)
{
    std::optional<MountEntry> found;
    for (const MountEntry& entry : readMountTable()) {
        if (entry.mountPoint == mountPoint)
            found = entry; // the last one is the one on top
    }
    return found;
}

std::vector<MountEntry> LinuxSystemOps::mountsOf(const std::string& device)
{
    std::vector<MountEntry> out;
    for (const MountEntry& entry : readMountTable()) {
        // Compares the text of the source field as it stands: a symbolic link to the same device
        // does not match.
        if (entry.device == device)
            out.push_back(entry);
    }
    return out;
}

bool LinuxSystemOps::isBlockDevice(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

bool LinuxSystemOps::isBtrfsSubvolume(const std::string& path)
{
    struct statfs fs {};
    struct stat st {};
    // Both tests are needed: the file system type holds for every directory on btrfs, and inode
    // 256 can turn up on other file systems too.
    return statfs(path.c_str(), &fs) == 0 && fs.f_type == BTRFS_SUPER_MAGIC && stat(path.c_str(), &st) == 0
        && st.st_ino == kBtrfsSubvolumeRootInode;
}

bool LinuxSystemOps::makeDirectory(const std::string& path)
{
    // Creates one level only, so the parent has to exist; a path that already exists counts as
    // success.
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

int LinuxSystemOps::unmount(const std::string& mountPoint)
{
    // Does not follow a symbolic link at the mount point. No lazy or forced unmount is asked for,
    // so a busy file system makes this fail.
    return umount2(mountPoint.c_str(), UMOUNT_NOFOLLOW);
}

int LinuxSystemOps::mount(const std::string& device, const std::string& mountPoint, const std::string& fsType)
{
    return ::mount(device.c_str(), mountPoint.c_str(), fsType.c_str(), 0, nullptr);
}

// Returns the tool's exit status, or -1 when the tool was not found, could not be started or was
// ended by a signal.
int LinuxSystemOps::runTool(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string path;
    for (const char* folder : kToolFolders) {
        std::string candidate = std::string(folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            break;
        }
    }
    if (path.empty())
        return -1;
    // The pointers refer to the caller's strings, which must stay unchanged until the spawn. The
    // array has to end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char* envp[] = { const_cast<char*>(kToolPath), const_cast<char*>(kToolLocale), nullptr };
    // The tool talks to standard error: standard output carries the protocol.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool gets an empty input; inheriting the helper's own would let it consume command
    // lines.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = 0;
    int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so only EINTR is retried.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace qvclone::helper
