/*
 * Checks how resolve_sync_tools assigns a server's tools to file operations such as list, upload
 * and del. Each test passes a made-up tool list with a McpToolMap: an empty map leaves the choice
 * to keywords, a filled field names the tool outright. Failures arrive as McpError and are
 * compared by their full text.
 */
#include "mcp/sync_tools.h"

#include <gtest/gtest.h>

namespace ondrix::mcp {
namespace {

std::vector<McpTool> tools(std::initializer_list<const char*> names) {
  std::vector<McpTool> out;
  for (const char* n : names) out.push_back({n, ""});
  return out;
}

// Only McpError is turned into text; an exception of another type escapes and fails the calling
// test.
std::string failure_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const McpError& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(SyncTools, KeywordsPickTheFirstToolInTheServersOrder) {
  const auto list = tools({"readdir", "read_file", "write_file", "delete_file"});
  const auto found = resolve_sync_tools(list, {});
  // "readdir" holds "read" and comes first: downloads would list folders.
  EXPECT_EQ(found.list, "readdir");
  EXPECT_EQ(found.download, "readdir");
  EXPECT_EQ(found.upload, "write_file");
  EXPECT_EQ(found.del, "delete_file");
  // A server without a tool for making folders is accepted and mkdir stays empty, whereas a
  // missing delete tool throws.
  EXPECT_FALSE(found.mkdir);

  McpToolMap map;
  map.download = "read_file";
  EXPECT_EQ(resolve_sync_tools(list, map).download, "read_file");
}

TEST(SyncTools, NamesAreMatchedCaseInsensitivelyButReportedAsGiven) {
  const auto found = resolve_sync_tools(tools({"ListFiles", "Get_File", "PutFile", "RemoveFile", "MkDir"}), {});
  EXPECT_EQ(found.list, "ListFiles");
  EXPECT_EQ(found.download, "Get_File");
  EXPECT_EQ(found.upload, "PutFile");
  EXPECT_EQ(found.del, "RemoveFile");
  EXPECT_EQ(found.mkdir, "MkDir");
}

TEST(SyncTools, Failures) {
  const auto no_delete = tools({"list_files", "read_file", "write_file"});
  EXPECT_EQ(failure_of([&] { resolve_sync_tools(no_delete, {}); }),
            "在 MCP 工具中找不到匹配「delete/remove/rm」的操作，可用工具：list_files, read_file, write_file");
  McpToolMap map;
  map.upload = "Write_File";  // exact names only
  EXPECT_EQ(failure_of([&] { resolve_sync_tools(tools({"list", "read", "write_file", "rm"}), map); }),
            "配置的工具「Write_File」不存在");
}

}  // namespace
}  // namespace ondrix::mcp
