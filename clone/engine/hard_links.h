#pragma once

#include "clone/engine/sync_context.h"

#include <mutex>
#include <string>

// Hard-link tracking of a run. Every source entry with more than one name is
// grouped by its file id; one member of each group, the master, is copied (or
// found already present on the target) and every other member becomes a hard
// link to the master's target object, so the target ends with one object and
// the same set of names. Every function runs under the run's mutex (the
// caller passes its lock).
//
// A group passes through: recorded (no master), master chosen (first match on
// the target, first member the copy reaches, or elected at the end of the
// comparison), target known (the master found equal on the target or copied).

namespace qvclone {

struct link_member {
    attrs_ref parent;
    attrs_ref entry;
};

struct link_group {
    uint64_t file_id = 0;
    uint64_t target_id = 0; // the target object's file id when found there, 0 when copied
    bool got_target = false;
    bool got_master = false;
    uint32_t master = 0;
    std::string target_path; // the master's target path, relative to the target root, once known
    std::vector<link_member> links;
};

enum hard_link_answer { kLinkWait = 0, kLinkCopy = 1, kLinkLink = 2 };
enum dst_link_answer { kDstFirstSeen = 0, kDstSameObject = 1, kDstOtherObject = 2 };

// Registers a listed source entry; true for a member of a group (a
// non-directory with two names or more).
bool handle_src_hard_link(sync_ctx& ctx, const attrs_ref& parent, const attrs_ref& entry);

// For a member whose name exists on the target: first seen (it became the
// master: compare it as usual), same object, or other object (the target
// entry must be replaced by a link).
dst_link_answer handle_dst_hard_link(sync_ctx& ctx, const attrs& source, const attrs& target);

// Whether the member's group has a master.
bool link_has_master(sync_ctx& ctx, const attrs& entry);

// What the copy does with a member: copy it, wait (it is marked link-pending
// and linked once the master's copy exists), or link it to `path_out`.
hard_link_answer check_hard_link(sync_ctx& ctx, const attrs_ref& entry, std::string* path_out);

// Whether the entry's bytes will be copied (for the progress estimate).
bool hard_link_will_copy(sync_ctx& ctx, const attrs& entry);

// The group's target object exists: found equal (with its file id, no path)
// or just copied (with its target path). Pending members are linked at once
// (with a path) or scheduled for a copy that becomes a link. 0 or -1.
int got_hard_link_target(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, const attrs& master, uint64_t target_id,
    const std::string* existing_path);

// After the last comparison: every group left without a master elects one of
// its pending members and schedules its copy.
void schedule_unmatched_links(sync_ctx& ctx, std::unique_lock<std::mutex>& lock);

} // namespace qvclone
