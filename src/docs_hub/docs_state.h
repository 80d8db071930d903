#pragma once
#include <filesystem>

namespace ondrix::docs_hub {

// The docs hub state and settings of one vault.
struct DocsState {};

DocsState load_docs_state(const std::filesystem::path& root);

}  // namespace ondrix::docs_hub
