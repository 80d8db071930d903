#pragma once
// What a launch hands to the window: the document among its arguments,
// made absolute against the folder the launch was started in.
#include <optional>
#include <string>
#include <vector>

namespace ondrix::window {

// The document of `args` (program path excluded) as pick_document_argument
// chooses it, joined to `cwd` when relative, so the page can open it from
// any working folder.
std::optional<std::string> document_to_open(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace ondrix::window
