#pragma once

#include "clone/engine/sync_context.h"

#include <mutex>

// The two reader threads of a mirror run, which decide what the copy thread
// does. The source reader lists every source directory once, the most
// recently modified first, and hands each listing to the target reader; for a
// directory the target lacks it lists the whole subtree instead, so that one
// operation copies it. The target reader lists the counterpart of every
// directory it is handed, walks the two sorted listings side by side and turns
// each name into nothing, a copy, a metadata update or a removal.
//
// Queues close in an order that guarantees that no operation is pushed after
// the operation queue closed: the source reader closes the directory queue
// once every source directory is listed; the target reader closes the
// new-directory queue after its last comparison; the source reader closes the
// operation queue once that queue is drained. Both stop at the next directory
// once the stop flag is set.

namespace qvclone {

// Thread bodies; each returns 0 or the error number that ended it.
int src_reader_thread(sync_ctx& ctx);
int dst_reader_thread(sync_ctx& ctx);

// A source entry the target lacks or must replace: a file is queued for a
// copy (or, when it is a hard link whose group has no master yet, left
// pending); a directory is handed to the source reader, whose subtree walk
// ends in one copy of the whole directory. Under the mutex.
void schedule_copy(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, const attrs_ref& parent, const attrs_ref& child);

} // namespace qvclone
