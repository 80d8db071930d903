#include "mcp/transfers.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/regular_file.h"
#include "util/utf8.h"
#include "vault/paths.h"

namespace ondrix::mcp {
namespace {

namespace fs = std::filesystem;

// The same bound as one answer line of the client: a larger file cannot
// travel in one tool call anyway.
constexpr size_t kMaxUploadBytes = size_t{128} << 20;

std::string errno_text(int error) { return std::generic_category().message(error); }

std::string read_local_text(const fs::path& file) {
  const std::string prefix = "读取本地文件失败：";
  struct stat st{};
  auto fd = platform::open_regular_file(file.c_str(), st);
  if (!fd.valid()) throw McpError(prefix + errno_text(errno ? errno : EINVAL));
  if (static_cast<uint64_t>(st.st_size) > kMaxUploadBytes) throw McpError(prefix + errno_text(EFBIG));
  std::string text(static_cast<size_t>(st.st_size), '\0');
  const long got = platform::read_fully(fd.get(), text.data(), text.size());
  if (got < 0) throw McpError(prefix + errno_text(errno));
  text.resize(static_cast<size_t>(got));
  if (!is_valid_utf8(text)) throw McpError(prefix + "内容不是有效的 UTF-8 文本");
  return text;
}

// Written beside the target under a hidden name (which the sync's own walk
// passes over), then renamed over it: a reader never sees half a file.
void write_local_text(const fs::path& file, const std::string& text) {
  const std::string prefix = "写入本地失败：";
  const fs::path temp = file.parent_path() / ("." + file.filename().string() + ".odx-sync.tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw McpError(prefix + errno_text(errno ? errno : EIO));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      const int error = errno ? errno : EIO;
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw McpError(prefix + errno_text(error));
    }
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw McpError(prefix + ec.message());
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
              [file = std::move(*file), done = std::move(done)](CallOutcome outcome) {
                if (!outcome.ok) return done(std::move(outcome.text));
                try {
                  std::error_code ec;
                  fs::create_directories(file.parent_path(), ec);
                  if (ec) throw McpError("创建目录失败：" + ec.message());
                  write_local_text(file, downloaded_content(outcome.text));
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
    text = read_local_text(*file);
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
