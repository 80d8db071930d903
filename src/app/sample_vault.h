#pragma once
#include <filesystem>

namespace ondrix {

// The bundled sample vault, copied on first use to the user's data folder so
// the copy inside the program is never edited. Returns the copy's folder.
// Throws std::runtime_error when it cannot be written.
std::filesystem::path ensure_sample_vault();

}  // namespace ondrix
