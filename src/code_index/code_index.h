#pragma once
#include <filesystem>

namespace ondrix::code_index {

// The symbol index of a workspace with its bookkeeping.
struct CodeIndex {};

// Opens the code index of `root`, reusing `cache_file` where it is current.
CodeIndex open_code_index(const std::filesystem::path& root, const std::filesystem::path& cache_file);

}  // namespace ondrix::code_index
