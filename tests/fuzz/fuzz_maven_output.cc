// The Maven readers. With the first byte's high bit clear: arbitrary text as
// the console output of a dependency-tree run that ended with the exit code
// the first byte picks; either the failure message or trees, each rooted at
// depth 0, that turn into the command's JSON answer. With it set: a first
// line "group:artifact:excluded group:excluded artifact" and a pom.xml to
// add that exclusion to; either a refusal or the pom with the exclusion added.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_error.h"
#include "devtools/maven.h"
#include "util/json.h"
#include "util/utf8.h"

namespace {

void add_exclusion(std::string_view input) {
  using namespace ondrix;
  const size_t nl = input.find('\n');
  if (nl == std::string_view::npos) return;
  std::vector<std::string> fields;
  std::string_view line = input.substr(0, nl);
  for (size_t colon; fields.size() < 3 && (colon = line.find(':')) != std::string_view::npos;) {
    fields.emplace_back(line.substr(0, colon));
    line.remove_prefix(colon + 1);
  }
  fields.emplace_back(line);
  if (fields.size() != 4) return;
  const std::string_view pom = input.substr(nl + 1);
  try {
    const auto out = devtools::add_exclusion(pom, {fields[0], fields[1], fields[2], fields[3]});
    if (out.size() <= pom.size()) __builtin_trap();
  } catch (const CommandError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ondrix;
  if (size == 0) return 0;
  if (data[0] & 0x80) {
    add_exclusion(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  const int exit_code = data[0] % 3 == 0 ? 0 : data[0];
  // What the run hands over: the output made valid UTF-8.
  const std::string output = sanitize_utf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  try {
    const auto trees = devtools::dep_tree_from_output(exit_code, output);
    for (const auto& tree : trees) {
      if (tree.root.depth != 0 || tree.module != tree.root.artifact) __builtin_trap();
    }
    (void)Json(trees).dump();
  } catch (const CommandError& e) {
    if (exit_code == 0) __builtin_trap();
  }
  return 0;
}
