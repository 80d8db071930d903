#include "platform/memory_policy.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace ondrix::platform {
namespace {

constexpr size_t kMmapThreshold = 32 * 1024 * 1024;
constexpr uintptr_t kLargePage = 2 * 1024 * 1024;

}  // namespace

void keep_freed_memory() {
  // Blocks up to 32 MB (the most the allocator accepts) come from the heap,
  // so freeing one leaves it there for the next; and the heap's free top is
  // given back only once it passes 256 MB. Peak use does not grow: a freed
  // block is reused, not added to.
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

void prefer_large_pages(void* data, size_t size) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  // Only whole large pages can be backed by one; a range smaller than that
  // gains nothing.
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + size) & ~(kLargePage - 1);
  if (last <= first) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void prepare_heap(size_t bytes) {
  // A block the allocator would map apart (and unmap when freed) cannot
  // ready the heap.
  if (bytes >= kMmapThreshold) bytes = kMmapThreshold - kLargePage;
  void* room = std::malloc(bytes);
  if (!room) return;
  prefer_large_pages(room, bytes);
  std::free(room);
}

}  // namespace ondrix::platform
