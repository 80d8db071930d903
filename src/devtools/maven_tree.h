#pragma once
// The dependency trees in the console output of Maven's dependency-tree goal.
// performance-critical: a large reactor prints tens of thousands of lines.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace ondrix::devtools {

struct DepNode {
  std::string gav;
  std::string group;
  std::string artifact;
  std::string version;
  std::string scope;
  unsigned depth = 0;
  std::optional<std::string> conflict_with;
  std::vector<DepNode> children;
};

struct ModuleTree {
  std::string module;  // the root node's artifact id
  DepNode root;
};

void to_json(Json& j, const DepNode& n);
void to_json(Json& j, const ModuleTree& m);

// One tree per module section ("--- … @ module ---" header followed by a root
// line). A module's tree ends at the first blank "[INFO]" line, or the first
// line not drawn with tree markers, after its root: what follows until the
// next header (the build summary, "Finished at: …" times) is not a
// dependency.
std::vector<ModuleTree> parse_dep_tree(std::string_view output);

}  // namespace ondrix::devtools
