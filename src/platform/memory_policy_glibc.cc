#include "platform/memory_policy.h"

#include <malloc.h>

namespace ondrix::platform {

void keep_freed_memory() {
  // Blocks up to 32 MB (the most the allocator accepts) come from the heap,
  // so freeing one leaves it there for the next; and the heap's free top is
  // given back only once it passes 256 MB. Peak use does not grow: a freed
  // block is reused, not added to.
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

}  // namespace ondrix::platform
