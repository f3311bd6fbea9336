#pragma once

namespace platform {

// Gives the pages of freed heap memory back to the system (glibc's
// malloc_trim over every arena). The allocator keeps what a large structure
// of small blocks (a snapshot tree of a big folder) freed for later use in
// the arena that made it; the process's resident size stays at its high
// mark until then, and another arena cannot reuse it. Worth calling once
// after such a structure went, not after every free: it walks the free
// lists of every arena. Safe on any thread.
void releaseFreedMemory();

} // namespace platform
