#pragma once
// Start-up hand-over of a document path from the command line.
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix {

// The document among `args` (program path excluded) to hand to the page:
// examined from the last to the first, the first whose lower-cased text ends
// with ".md", ".markdown" or ".canvas". Arguments that are not valid UTF-8 are
// skipped.
std::optional<std::string> pick_document_argument(const std::vector<std::string>& args);

// Answers the pending document path once, then null.
Json get_pending_file_command(AppContext& app, const Args& args);

}  // namespace ondrix
