#include "code_index/code_index.h"

namespace ondrix::code_index {

CodeIndex open_code_index(const std::filesystem::path& root,
                          const std::filesystem::path& cache_file) {
  // Symbol extraction is not part of this build yet: an empty index.
  return {};
}

}  // namespace ondrix::code_index
