/*
 * Groups source names that share an inode and decides whether a name is copied, linked or kept
 * waiting. Groups live in ctx.links under the source inode number. Listed entries join through
 * handle_src_hard_link; the comparison or the copy then picks a master, and got_hard_link_target
 * records its target object and releases the waiting members. A master, once chosen, is not
 * replaced. The link-pending flag marks a waiting member and is cleared when that member is linked
 * or handed to schedule_copy.
 */
#include "clone/engine/hard_links.h"

#include "clone/engine/object_copy.h"
#include "clone/engine/tree_scan.h"

#include <cerrno>
#include <cstring>

namespace qvclone {

namespace {

link_group* group_of(sync_ctx& ctx, const attrs& entry)
{
    if (!entry.has_flag(kAttrsIsHardLink))
        return nullptr;
    auto found = ctx.links.find(entry.ino);
    return found == ctx.links.end() ? nullptr : found->second.get();
}

// Compares record addresses, so the entry must be the very record that was registered, not a copy
// of it.
bool is_master(const link_group& group, const attrs& entry)
{
    return group.got_master && group.links[group.master].entry.get() == &entry;
}

void make_master(link_group& group, const attrs& entry)
{
    group.got_master = true;
    group.master = entry.link_index;
}

} // namespace

bool handle_src_hard_link(sync_ctx& ctx, const attrs_ref& parent, const attrs_ref& entry)
{
    // An entry seen again keeps its place; a second registration would give its group a duplicate
    // member.
    if (entry->has_flag(kAttrsIsHardLink))
        return true;
    if (entry->nlink < 2 || entry->is_dir())
        return false;
    entry->flags |= kAttrsIsHardLink;
    auto& slot = ctx.links[entry->ino];
    if (!slot) {
        slot = std::make_unique<link_group>();
        slot->file_id = entry->ino;
        // The link count is just a size hint, since some names may lie outside the source tree.
        slot->links.reserve(entry->nlink);
    }
    // The group's master is stored as this index, so members must not be removed or reordered.
    entry->link_index = static_cast<uint32_t>(slot->links.size());
    slot->links.push_back(link_member { parent, entry });
    return true;
}

dst_link_answer handle_dst_hard_link(sync_ctx& ctx, const attrs& source, const attrs& target)
{
    link_group* group = group_of(ctx, source);
    if (!group)
        return kDstFirstSeen;
    if (!group->got_master) {
        make_master(*group, source);
        return kDstFirstSeen;
    }
    if (is_master(*group, source))
        return kDstFirstSeen;
    // A copied master leaves target_id at 0, so the answer is then "other object", as it is while
    // the master's target is still unknown.
    return group->got_target && group->target_id != 0 && group->target_id == target.ino ? kDstSameObject
                                                                                      : kDstOtherObject;
}

bool link_has_master(sync_ctx& ctx, const attrs& entry)
{
    link_group* group = group_of(ctx, entry);
    return !group || group->got_master;
}

hard_link_answer check_hard_link(sync_ctx& ctx, const attrs_ref& entry, std::string* path_out)
{
    link_group* group = group_of(ctx, *entry);
    if (!group)
        return kLinkCopy;
    if (group->got_target) {
        if (is_master(*group, *entry))
            return kLinkCopy;
        if (path_out)
            *path_out = group->target_path;
        return kLinkLink;
    }
    // The first member the copy reaches becomes the master when no
    // comparison chose one: its parent exists on the target now.
    if (!group->got_master)
        make_master(*group, *entry);
    if (is_master(*group, *entry))
        return kLinkCopy;
    entry->flags |= kAttrsLinkPending;
    return kLinkWait;
}

// Counts a group's bytes once. Before a master exists, the first member stands for the group: of
// three names, index 0 answers true and 1 and 2 answer false.
bool hard_link_will_copy(sync_ctx& ctx, const attrs& entry)
{
    link_group* group = group_of(ctx, entry);
    if (!group)
        return true;
    if (group->got_master)
        return is_master(*group, entry) && !group->got_target;
    return entry.link_index == 0;
}

int got_hard_link_target(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, const attrs& master, uint64_t target_id,
    const std::string* existing_path)
{
    link_group* group = group_of(ctx, master);
    // Reporting the same target again changes nothing.
    if (!group || (group->got_target && group->target_id == target_id))
        return 0;
    if (!is_master(*group, master))
        return 0;
    // The target and its path are recorded before members are released, because check_hard_link
    // needs both to answer a released member with a link.
    group->got_target = true;
    group->target_id = target_id;
    const link_member& head = group->links[group->master];
    if (!attrs_path(*head.parent, head.entry->name.c_str(), group->target_path))
        return -1;
    for (const link_member& member : group->links) {
        if (member.entry.get() == &master || !member.entry->has_flag(kAttrsLinkPending))
            continue;
        member.entry->flags &= ~kAttrsLinkPending;
        if (!existing_path) {
            schedule_copy(ctx, lock, member.parent, member.entry);
            continue;
        }
        if (make_link(ctx, *existing_path, *member.parent, member.entry->name.c_str()) != 0)
            return -1;
        ctx.counts.linked++;
        ctx.progress.done += 1000;
        // Adding the name changed the directory's modification time.
        ctx.touched_dirs.push_back(member.parent);
    }
    return 0;
}

void schedule_unmatched_links(sync_ctx& ctx, std::unique_lock<std::mutex>& lock)
{
    for (auto& [id, group] : ctx.links) {
        if (group->got_master)
            continue;
        for (const link_member& member : group->links) {
            if (!member.entry->has_flag(kAttrsLinkPending))
                continue;
            make_master(*group, *member.entry);
            // Cleared for the elected member alone; the others stay pending until its copy reports
            // a target.
            member.entry->flags &= ~kAttrsLinkPending;
            schedule_copy(ctx, lock, member.parent, member.entry);
            break;
        }
    }
}

} // namespace qvclone
