#include "docs_hub/docs_state.h"

namespace ondrix::docs_hub {

DocsState load_docs_state(const std::filesystem::path& root) {
  // The docs hub is not part of this build yet: default state.
  return {};
}

}  // namespace ondrix::docs_hub
