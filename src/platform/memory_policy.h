#pragma once

namespace ondrix::platform {

// Keeps memory the process frees for its own later use instead of handing
// it back to the system at once. Opening a large vault frees and allocates
// tens of megabytes per request; every page given back is faulted in again
// by the next request, and on virtual machines a fault costs more than the
// work done on the page.
void keep_freed_memory();

}  // namespace ondrix::platform
