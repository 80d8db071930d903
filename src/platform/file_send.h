#pragma once
// Sending a byte range of an open file to a pipe, socket or file without
// bringing it into the process, and reading such a range in pieces.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace ondrix::platform {

// Failure of send_file_range beside errno values: the file ended before the
// range did.
inline constexpr int kFileShorter = -4;

// Writes bytes [offset, offset + length) of the regular file `in` to `out`
// through the kernel (splice into a pipe, sendfile otherwise), falling back
// to a bounded buffer where neither is possible. A non-blocking `out` is
// waited on. 0, kFileShorter or an errno value; on failure an unknown part
// of the range has been written.
int send_file_range(int out, int in, uint64_t offset, uint64_t length);

// Reads up to `size` bytes at `offset` of `fd`, retrying short and
// interrupted reads; the number read (less only at the end of the file), or
// -1 on a read error.
long read_at(int fd, uint64_t offset, char* buf, size_t size);

}  // namespace ondrix::platform
