#pragma once
// The remote file listing as the list tool gives it: a JSON array (of paths,
// or of objects with a path and optionally size and time), else one path per
// line.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ondrix::mcp {

struct RemoteEntry {
  std::optional<uint64_t> size;
  std::optional<uint64_t> mtime;  // seconds since 1970 as the server gives them
};

// Keyed by path without leading "/"; a later mention of a path replaces an
// earlier one.
using RemoteMap = std::map<std::string, RemoteEntry>;

RemoteMap parse_remote_listing(std::string_view text);

}  // namespace ondrix::mcp
