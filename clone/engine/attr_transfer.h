#pragma once

#include "clone/engine/attrs.h"
#include "clone/engine/sync_context.h"

// Transfer of an object's metadata onto its target copy, in the order that
// leaves the copy equal to the source: extended attributes (POSIX ACLs
// among them) with the target's extra ones removed, owner and group (when
// owners are kept), mode, access and modification times, and last the
// immutable, append-only and no-dump attributes. A target whose own
// protection attributes refuse a step has them cleared and the step tried
// again; they end as the source's. 0 or -1 with errno.

namespace qvclone {

// For an object open as `fd` (regular files and directories); its source
// is open as `sourceFd`, whose extended attributes are read now.
int copy_set_attrs_fd(sync_ctx& ctx, int fd, const attrs& source, int sourceFd);

// For links, named pipes and device nodes: by parent descriptor and name,
// never following the name; the source is the same name in `sourceDirFd`.
int copy_set_attrs_at(sync_ctx& ctx, int dirFd, const char* name, const attrs& source, int sourceDirFd);

// The inode flags (FS_*_FL) that stand for the statx attribute bits given.
int fs_flags_of(uint64_t fileAttributes);

} // namespace qvclone
