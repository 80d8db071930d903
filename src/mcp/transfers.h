#pragma once
// Moving one file between the workspace and the remote store through the
// server's tools, several files in flight at a time.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "mcp/call_window.h"
#include "mcp/client.h"

namespace ondrix::mcp {

inline constexpr std::chrono::milliseconds kTransferLimit{180'000};
inline constexpr std::chrono::milliseconds kMkdirLimit{60'000};

// The local place of a remote path, or nullopt when the path would land
// outside the workspace (absolute once its leading "/" are gone, climbing
// with "..", holding a NUL byte, or passing through a link that leads out).
std::optional<std::filesystem::path> local_place(const std::filesystem::path& root,
                                                 const std::string& path);

// The file content inside a download tool's output: the text member
// `content` or `text` of a JSON object, else the whole output.
std::string downloaded_content(const std::string& output);

// How one transfer ended: nullopt when it worked, else the failure text
// recorded for the file.
using TransferDone = std::function<void(std::optional<std::string> failure)>;

// Starts the download of `path` into the workspace; the file is written
// when its content arrives. A path refused locally ends at once.
void start_download(CallWindow& window, const std::string& tool, const std::filesystem::path& root,
                    const std::string& path, TransferDone done);

// The remote folders one sync has asked the server to make: each is asked
// for once, however many files go into it, and answered before any file is
// sent into it.
struct RemoteFolders {
  std::optional<std::string> mkdir_tool;
  std::set<std::string> made;
};

// Starts the upload of the workspace file `path`; a file that cannot be
// read ends at once.
void start_upload(CallWindow& window, const std::string& tool, RemoteFolders& folders,
                  const std::filesystem::path& root, const std::string& path, TransferDone done);

}  // namespace ondrix::mcp
