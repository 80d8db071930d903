/*
 * Answers the detection command by handing its arguments to detect() and returning the Detection
 * as JSON.
 */
#include "devtools/toolchain_commands.h"

#include "devtools/toolchain.h"

namespace ondrix::devtools {

Json toolchain_detect_command(AppContext&, const Args& args) {
  return detect(args.str("kind"), args.opt_str("prefer"));
}

}  // namespace ondrix::devtools
