// The MCP listing reader: arbitrary text as a server's answer to the list
// tool (a JSON array of paths or records, else one path per line). Every key
// is relative (no leading "/") and one line of the answer at most.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mcp/remote_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto listing = ondrix::mcp::parse_remote_listing(text);
  for (const auto& [path, entry] : listing) {
    if (path.starts_with('/')) __builtin_trap();
    if (path.size() > text.size()) __builtin_trap();
  }
  return 0;
}
