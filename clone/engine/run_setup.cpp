/*
 * Fills the run context before the threads start: both paths are made canonical, compared for
 * overlap, opened, and then read. After the opening, attributes, xattrs and volume figures all
 * come from the two descriptors, so they describe the directories actually opened. A failure
 * returns at once with errno set and leaves the context partly filled.
 */
#include "clone/engine/run_setup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qvclone {

namespace {

// Data and objects of a volume that a clone is expected to copy: the used
// space overstates the data a little, more so on small volumes.
constexpr uint64_t kLargeVolumeBytes = 25ULL << 33; // 200 GiB
constexpr uint64_t kSmallVolumeDataPercent = 86;
constexpr uint64_t kLargeVolumeDataPercent = 95;
constexpr uint64_t kExpectedRecordsNumerator = 19;
constexpr uint64_t kExpectedRecordsDenominator = 20;

int open_root(const std::string& path, unique_fd& fd)
{
    fd.reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() ? 0 : -1;
}

// Resolves symbolic links and dot components, because path_within compares plain text.
bool canonical(const std::string& path, std::string& out)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return false;
    out = resolved;
    return true;
}

int stat_root(int fd, struct statx& st)
{
    return statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st);
}

void estimate_volume(sync_ctx& ctx)
{
    struct statvfs vfs {};
    if (fstatvfs(ctx.source_fd.get(), &vfs) != 0)
        return;
    uint64_t used = (static_cast<uint64_t>(vfs.f_blocks) - vfs.f_bfree) * vfs.f_frsize;
    uint64_t objects = static_cast<uint64_t>(vfs.f_files) - vfs.f_ffree;
    sync_log(ctx, "Source used: %llu bytes\n", static_cast<unsigned long long>(used));
    // 100 GiB used gives 86 GiB of expected data; a volume at exactly 200 GiB already takes 95
    // percent.
    uint64_t percent = used < kLargeVolumeBytes ? kSmallVolumeDataPercent : kLargeVolumeDataPercent;
    ctx.progress.expected_data = used * percent / 100;
    ctx.progress.expected_records = static_cast<uint32_t>(objects * kExpectedRecordsNumerator / kExpectedRecordsDenominator);
    // An object weighs 1000 units beside its data, as copy_progress_cb counts it: 1000 used inodes
    // give 950 records and 950000 units.
    ctx.progress.total = ctx.progress.expected_data + static_cast<uint64_t>(ctx.progress.expected_records) * 1000;
}

} // namespace

bool path_within(const std::string& outer, const std::string& inner)
{
    // The root path itself ends in a slash, so the separator test below would look one character
    // too far and find the h of /home.
    if (outer == "/")
        return true;
    if (inner.compare(0, outer.size(), outer) != 0)
        return false;
    return inner.size() == outer.size() || inner[outer.size()] == '/';
}

int prepare_run(sync_ctx& ctx, const std::string& source, const std::string& target)
{
    std::string sourcePath;
    std::string targetPath;
    if (!canonical(source, sourcePath) || !canonical(target, targetPath))
        return -1;
    if (path_within(sourcePath, targetPath) || path_within(targetPath, sourcePath)) {
        errno = EINVAL;
        return -1;
    }
    if (open_root(sourcePath, ctx.source_fd) != 0 || open_root(targetPath, ctx.target_fd) != 0)
        return -1;
    struct statx sourceStat {}, targetStat {};
    if (stat_root(ctx.source_fd.get(), sourceStat) != 0 || stat_root(ctx.target_fd.get(), targetStat) != 0)
        return -1;
    ctx.source_root = sourcePath;
    ctx.target_root = targetPath;
    ctx.source_dev = makedev(sourceStat.stx_dev_major, sourceStat.stx_dev_minor);
    ctx.target_dev = makedev(targetStat.stx_dev_major, targetStat.stx_dev_minor);
    ctx.no_owners = geteuid() != 0;
    // The mask tells whether the file system reports this attribute at all; if not, the source
    // counts as a plain directory and gets no estimate.
    ctx.volume_root = (sourceStat.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
        && (sourceStat.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    ctx.root = make_root_record();
    fill_attrs(*ctx.root, sourceStat, "");
    xattr_list xattrs;
    if (read_xattrs_fd(ctx.source_fd.get(), xattrs) != 0)
        return -1;
    if (!xattrs.empty())
        ctx.root->xattrs = std::make_unique<xattr_list>(std::move(xattrs));
    // Set for an empty list too, so that a null xattrs pointer means none present, not unread.
    ctx.root->xattrs_known = true;
    if (ctx.volume_root)
        estimate_volume(ctx);
    return 0;
}

} // namespace qvclone
