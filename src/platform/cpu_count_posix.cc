/*
 * Asks sysconf and turns its -1 for an unknown count into 0.
 */
#include "platform/cpu_count.h"

#include <unistd.h>

namespace ondrix::platform {

unsigned logical_cpu_count() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

}  // namespace ondrix::platform
