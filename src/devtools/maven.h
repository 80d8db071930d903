#pragma once
// Maven dependency tools of the workspace: the resolved dependency tree of
// every module (from a real Maven run) and exclusions written into the root
// "pom.xml".
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "devtools/maven_tree.h"

namespace ondrix::devtools {

// Runs "mvn -B dependency:tree" in `root` with the tool environment and
// parses its output. Throws CommandError when Maven is not found, cannot
// start, or fails without printing any tree.
std::vector<ModuleTree> maven_dep_tree(const std::filesystem::path& root);

// What the failure rule makes of a finished Maven run: the trees, or a throw
// of "mvn dependency:tree 失败：" with the last 10 lines of the output.
std::vector<ModuleTree> dep_tree_from_output(int exit_code, std::string_view output);

struct Exclusion {
  std::string dep_group;
  std::string dep_artifact;
  std::string excl_group;
  std::string excl_artifact;
};

// `pom` with the exclusion added to the direct dependency's block. Throws
// CommandError when the dependency is not declared directly, the exclusion
// is already there, or the block is malformed.
std::string add_exclusion(std::string_view pom, const Exclusion& e);

// Edits root/"pom.xml" (backed up to "pom.xml.bak" first) and answers the
// new text.
std::string maven_apply_exclusion(const std::filesystem::path& root, const Exclusion& e);

}  // namespace ondrix::devtools
