#pragma once
#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix::devtools {

// `toolchain_detect`: {kind, found, path, version, error} for `kind`, trying
// `prefer` first.
Json toolchain_detect_command(AppContext& app, const Args& args);

}  // namespace ondrix::devtools
