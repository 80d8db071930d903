#include "docs_hub/doc_paths.h"

#include "app/command_error.h"
#include "vault/paths.h"

namespace ondrix::docs_hub {

std::filesystem::path guarded_path(const std::filesystem::path& root, const std::string& rel,
                                   bool follow_last) {
  auto path = vault::resolve_in_vault(root, rel);
  if (!vault::real_location_in_vault(root, path, follow_last)) throw CommandError("非法路径：" + rel);
  return path;
}

}  // namespace ondrix::docs_hub
