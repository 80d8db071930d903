/*
 * Lifts the soft descriptor limit to the hard one and reports the limit in force, which stays the
 * old one when raising is refused.
 */
#include "platform/open_files.h"

#include <sys/resource.h>

namespace ondrix::platform {

size_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // No limit becomes the largest size_t.
  return limit.rlim_cur == RLIM_INFINITY ? static_cast<size_t>(-1) : static_cast<size_t>(limit.rlim_cur);
}

}  // namespace ondrix::platform
