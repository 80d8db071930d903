#include "mcp/transfers.h"

#include <cerrno>
#include <system_error>

#include "platform/regular_file.h"
#include "util/utf8.h"
#include "vault/paths.h"
#include "vault/rooted_files.h"

namespace ondrix::mcp {
namespace {

namespace fs = std::filesystem;

// The same bound as one answer line of the client: a larger file cannot
// travel in one tool call anyway.
constexpr size_t kMaxUploadBytes = size_t{128} << 20;

std::string errno_text(int error) { return std::generic_category().message(error); }

// Read through a handle on the vault root: a folder on the way swapped for an
// outward link is refused, never read through.
std::string read_local_text(const fs::path& root, const std::string& rel) {
  const std::string prefix = "读取本地文件失败：";
  struct stat st{};
  platform::UniqueFd fd;
  try {
    fd = vault::open_file_beneath(vault::open_vault_root(root).get(), rel, st);
  } catch (const vault::PathEscape&) {
    throw McpError("非法路径");
  } catch (const vault::FsError& e) {
    throw McpError(prefix + e.what());
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxUploadBytes) throw McpError(prefix + errno_text(EFBIG));
  std::string text(static_cast<size_t>(st.st_size), '\0');
  const long got = platform::read_fully(fd.get(), text.data(), text.size());
  if (got < 0) throw McpError(prefix + errno_text(errno));
  text.resize(static_cast<size_t>(got));
  if (!is_valid_utf8(text)) throw McpError(prefix + "内容不是有效的 UTF-8 文本");
  return text;
}

// Written through a handle on the vault root, like a note: no folder on the
// way can have been swapped for an outward link while the server answered.
// A hidden temporary sibling (which the sync's own walk passes over) is
// renamed over the target, so a reader never sees half a file.
void write_local_text(const fs::path& root, const std::string& rel, const std::string& text) {
  try {
    const auto root_fd = vault::open_vault_root(root);
    const auto [folder, name] = vault::split_last(vault::follow_last_link(root_fd.get(), rel));
    platform::UniqueFd dir;
    try {
      dir = vault::make_folders_beneath(root_fd.get(), folder);
    } catch (const vault::PathEscape&) {
      throw;
    } catch (const vault::FsError& e) {
      throw McpError(std::string("创建目录失败：") + e.what());
    }
    vault::replace_file_in(dir.get(), name, text);
  } catch (const vault::PathEscape&) {
    throw McpError("非法路径");
  } catch (const vault::FsError& e) {
    throw McpError(std::string("写入本地失败：") + e.what());
  }
}

}  // namespace

std::optional<fs::path> local_place(const fs::path& root, const std::string& path) {
  auto joined = vault::try_resolve_in_vault(root, path);
  if (!joined) return std::nullopt;
  // The root itself is no file.
  if (const auto below = joined->lexically_relative(root); below.empty() || below == ".") return std::nullopt;
  if (!vault::real_location_in_vault(root, *joined, false)) return std::nullopt;
  return joined;
}

std::string downloaded_content(const std::string& output) {
  const Json parsed = Json::parse(output, nullptr, false);
  if (parsed.is_object()) {
    for (const char* key : {"content", "text"}) {
      auto it = parsed.find(key);
      if (it == parsed.end()) continue;
      if (it->is_string()) return it->get<std::string>();
      break;
    }
  }
  return output;
}

void start_download(CallWindow& window, const std::string& tool, const fs::path& root, const std::string& path,
                    TransferDone done) {
  auto file = local_place(root, path);
  if (!file) return done("非法路径");
  window.call(tool, Json{{"path", path}}, kTransferLimit,
              [root, rel = *vault::try_relative_in_vault(path), done = std::move(done)](CallOutcome outcome) {
                if (!outcome.ok) return done(std::move(outcome.text));
                try {
                  write_local_text(root, rel, downloaded_content(outcome.text));
                } catch (const McpError& e) {
                  return done(e.what());
                }
                done(std::nullopt);
              });
}

void start_upload(CallWindow& window, const std::string& tool, RemoteFolders& folders, const fs::path& root,
                  const std::string& path, TransferDone done) {
  const auto file = local_place(root, path);
  if (!file) return done("非法路径");
  std::string text;
  try {
    text = read_local_text(root, *vault::try_relative_in_vault(path));
  } catch (const McpError& e) {
    return done(e.what());
  }
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && folders.mkdir_tool && folders.made.insert(path.substr(0, slash)).second) {
    // The folder may exist already, so a failure is passed over; the upload
    // says whether it worked. A server may carry out requests in any order,
    // so the file is sent only after the folder's answer.
    window.wait(window.call(*folders.mkdir_tool, Json{{"path", path.substr(0, slash)}}, kMkdirLimit, [](CallOutcome) {}));
  }
  window.call(tool, Json{{"path", path}, {"content", std::move(text)}}, kTransferLimit,
              [done = std::move(done)](CallOutcome outcome) {
                done(outcome.ok ? std::nullopt : std::optional<std::string>(std::move(outcome.text)));
              });
}

}  // namespace ondrix::mcp
