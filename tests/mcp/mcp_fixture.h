#pragma once
// Configurations that start the MCP servers of the tests: the Python fixture
// server of fixtures/test_server.py and the reference file-system server
// installed under tests/mcp/node_modules.
#include <filesystem>
#include <string>
#include <vector>

#include "build_paths.h"
#include "mcp/mcp_config.h"

namespace ondrix::testing {

inline std::filesystem::path mcp_test_dir() {
  return std::filesystem::path(ONDRIX_TESTS_DIR) / "mcp";
}

// The fixture server in `mode` with further command-line arguments.
inline mcp::McpServerConfig fixture_server(const std::string& mode,
                                           std::vector<std::string> extra = {}) {
  mcp::McpServerConfig c;
  c.name = "fixture-config";
  c.command = "/usr/bin/python3";
  c.args = {(mcp_test_dir() / "fixtures" / "test_server.py").string(), "--mode", mode};
  c.args.insert(c.args.end(), extra.begin(), extra.end());
  return c;
}

inline std::filesystem::path reference_server_script() {
  return mcp_test_dir() / "node_modules" / "@modelcontextprotocol" / "server-filesystem" / "dist" /
         "index.js";
}

// The reference file-system server over `folder`.
inline mcp::McpServerConfig reference_server(const std::filesystem::path& folder) {
  mcp::McpServerConfig c;
  c.name = "files";
  c.command = "node";
  c.args = {reference_server_script().string(), folder.string()};
  return c;
}

}  // namespace ondrix::testing
