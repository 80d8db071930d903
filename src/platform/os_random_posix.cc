/*
 * Fills a buffer from getrandom, then writes each byte as two lowercase hex digits, so the text is
 * twice `bytes` long.
 */
#include "platform/os_random.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace ondrix::platform {

std::string random_hex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = getrandom(buf.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot read the system random generator");
    }
    // One call may give fewer bytes than asked; the loop fetches the rest.
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : buf) {
    // High half first: 0xAF becomes "af".
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

}  // namespace ondrix::platform
