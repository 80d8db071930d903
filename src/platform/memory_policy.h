#pragma once
#include <cstddef>

namespace ondrix::platform {

// Keeps memory the process frees for its own later use instead of handing
// it back to the system at once. Opening a large vault frees and allocates
// tens of megabytes per request; every page given back is faulted in again
// by the next request, and on virtual machines a fault costs more than the
// work done on the page.
void keep_freed_memory();

// Asks for the whole pages inside [data, data + size) to be backed by large
// pages (2 MB) where the system offers them, so filling a fresh buffer of
// tens of megabytes costs a few page faults instead of one per 4 KB page.
// Pages already touched stay as they are. A hint: nothing fails.
void prefer_large_pages(void* data, size_t size);

// Readies the calling thread's heap for a burst of about `bytes` of small
// allocations (thousands of parsed records): that much room is taken from
// the system at once, marked as in prefer_large_pages, and handed back to
// the allocator, which keeps it (keep_freed_memory) and serves the burst
// from it. Costs no memory until the room is used.
void prepare_heap(size_t bytes);

}  // namespace ondrix::platform
