#pragma once
// Finding the external tools (JDK, Maven, Node.js, git) and reading their
// versions, and the environment (JAVA_HOME, PATH) that Maven runs and agent
// commands get from the configured tools. Detection never fails: problems end
// in "not found" or an empty version.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "platform/process.h"
#include "util/json.h"

namespace ondrix::devtools {

struct Detection {
  std::string kind;
  bool found = false;
  std::string path;
  std::string version;
  std::string error;
};

void to_json(Json& j, const Detection& d);

// The program of `kind` ("jdk", "maven", "node", "git"): the preferred path
// (a file, or a folder holding bin/<program>), then the kind's usual places.
// nullopt when nothing is found or the kind is unknown.
std::optional<std::filesystem::path> find_tool(std::string_view kind,
                                               const std::optional<std::string>& prefer);

// find_tool plus the version the program reports. Starts the program once.
Detection detect(std::string_view kind, const std::optional<std::string>& prefer);

// The version in a tool's output (standard output then standard error), by
// the kind's rule; "" when there is none. Terminal colour codes are ignored.
std::string parse_version(std::string_view kind, std::string_view output);

// The subfolders of `folder` whose lower-cased name starts with one of
// `prefixes` (every subfolder when there are none), by path in ascending
// order; nothing when the folder cannot be listed.
std::vector<std::filesystem::path> qualifying_subfolders(const std::filesystem::path& folder,
                                                         const std::vector<std::string>& prefixes);

// JAVA_HOME (when a configured JDK is found) and PATH (the folders of the
// configured tools that are found, before the inherited PATH), in that order.
platform::EnvVars tool_environment(const config::AppSettings& settings);

}  // namespace ondrix::devtools
