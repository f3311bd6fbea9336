#pragma once

#include "clone/engine/hard_links.h"
#include "clone/engine/sync_context.h"

#include <cstdint>
#include <string>
#include <vector>

// Copy of one object from the source tree to the target tree with
// everything that makes it the same object: type, data (sparse files stay
// sparse), extended attributes and POSIX ACLs, owner and group (as root),
// mode, times to the nanosecond, and the immutable, append-only and no-dump
// attributes, set last. A directory is copied with its subtree. Also the
// removal of target objects and the making of hard links, getting past the
// protection attributes of targets and of their parent directories.
//
// Every call works on descriptors of parent directories opened beneath the
// two roots, and on final names with the *at() calls without following
// links; removal never leaves the target's file system. Functions return 0
// or -1 with errno set, and print their failures with the run's messages.
// They run on the copy thread without the run's mutex; the hooks take it.

namespace qvclone {

// kEventLinked ends an object that became a hard link instead of a copy.
enum copy_event_kind { kEventBegin = 0, kEventDone = 1, kEventData = 2, kEventLinked = 3 };

struct copy_callbacks {
    sync_ctx* ctx = nullptr;
    // Called at an object's begin and end and for every chunk of data; a
    // nonzero result stops the copy (ECANCELED).
    int (*progress)(sync_ctx& ctx, copy_event_kind kind, uint64_t bytes, const attrs_ref* record,
        const std::string* target_path)
        = nullptr;
    // What to do with a hard-linked object (copy, wait, link to the path).
    hard_link_answer (*query)(sync_ctx& ctx, const attrs_ref& record, std::string* path_out) = nullptr;
    bool descend = true;
    bool metadata_only = false;
};

// Copies the object `record` (named record->name) from the directory
// `sourceDirFd` into `targetDirFd`. `relativeParent` is the path of both
// parents relative to the roots.
int copy_object(copy_callbacks& callbacks, int sourceDirFd, int targetDirFd, const attrs_ref& record,
    const std::string& relativeParent);

// Removes whatever is at `name` in the target directory `dirFd`, with its
// subtree; 0 also when nothing is there. A directory on another file system
// is never entered (EXDEV).
int rm_object(sync_ctx& ctx, int dirFd, const char* name);

// Replaces whatever is at `name` in the target directory of `parent` by a
// hard link to the target object at `existingPath` (relative to the target root).
int make_link(sync_ctx& ctx, const std::string& existingPath, const attrs& parent, const char* name);

// The same into the target directory open as `intoFd`; `path` names the new
// link in messages.
int make_link_at(sync_ctx& ctx, const std::string& existingPath, int intoFd, const char* name, const std::string& path);

// Puts the target directory's access and modification times back to those
// of its source (after the copy thread changed its entries).
int restore_dir_times(sync_ctx& ctx, const attrs& dir);

// Clears the immutable and append-only attributes of an open object and
// returns the attributes it had when some were cleared, else 0 (errno kept).
int unlock_fd(int fd);
// Sets the attributes of an open object back.
void lock_fd(int fd, int flags);

} // namespace qvclone
