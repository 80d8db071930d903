#pragma once

namespace ondrix::platform {

// The number of logical processors the system reports as online; 0 when the
// system does not say.
unsigned logical_cpu_count();

}  // namespace ondrix::platform
