#pragma once

#include "clone/engine/sync_context.h"

#include <cstddef>
#include <functional>
#include <string>

// The tree mirror engine: makes the tree of a target directory equal to that
// of a source directory, in one direction. After a run every source object
// exists in the target with the same name, type, data, extended attributes,
// POSIX ACLs, owner and group (when run as root), mode, file attributes and
// times; target objects the source lacks are removed; objects already equal
// are left alone. Sockets are never made (they belong to the process that
// bound them). When the source is the root of a file system, the contents of
// its "proc", "sys", "dev", "run" and "tmp" are left alone on both sides and
// "lost+found" is neither copied nor removed.
//
// Three threads: a source reader, a target reader, and the caller's thread
// as the copy thread; scanning, comparing and copying overlap. A small pool
// beside them reads directory entries' attributes and copies the
// subdirectories of a new directory side by side. The engine
// never follows a link out of either tree, never writes outside the target
// and never enters another file system mounted inside either tree.
//
// An object that fails with EPERM, EACCES or ENOENT (a source file that
// vanished) is reported, counted and skipped; any other failure ends the run.
// The progress function can stop the run at any report.

namespace qvclone {

struct mirror_options {
    // Slots of the directory and operation queues.
    size_t queue_capacity = 65535;
    // Threads that read entries' attributes beside the two readers and copy
    // the subdirectories of new directories beside the copy thread.
    unsigned helper_threads = 4;
    // Receives every line of the run's trace and messages; standard error
    // when empty.
    std::function<void(const std::string&)> log;
};

struct mirror_report {
    int error = 0; // 0, or the first error recorded by a thread (ECANCELED when stopped)
    bool stopped = false; // the progress function asked to stop
    sync_counts counts;
    sync_progress progress;
};

// Mirrors `source` onto `target` (two existing directories, neither inside
// the other).
mirror_report mirror(const std::string& source, const std::string& target, progress_cb progress = {},
    const mirror_options& options = {});

// The same with the classic result: 0, or -1 with errno set.
int sync_objects(const char* source_root, const char* target_root, progress_cb progress);

} // namespace qvclone
