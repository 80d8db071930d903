#pragma once
// The vault asset protocol: "odxasset://vault/" followed by a percent-encoded
// vault-relative path answers that file of the open vault. The window's
// scheme handler and serve mode's /odxasset/ route both answer through
// open_vault_asset(), so the two never disagree.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "platform/unique_fd.h"

namespace ondrix {

inline constexpr std::string_view kVaultAssetPrefix = "odxasset://vault/";

// The bytes of one served file, read piece by piece so that a large file
// never sits in memory whole. Holds the open file, not the vault lock; safe
// to use from any one thread at a time.
class AssetReader {
 public:
  AssetReader(platform::UniqueFd fd, uint64_t size) : fd_(std::move(fd)), left_(size) {}
  // The file's size when it was opened: the most read() ever gives.
  uint64_t size() const { return size_; }
  // Copies the next bytes (at most `max`) to `out`: how many, 0 at the end,
  // -1 on a read error.
  long read(char* out, size_t max);
  // The next piece (at most 256 KiB) in `chunk`; false at the end or on an error.
  bool read(std::string& chunk);

 private:
  platform::UniqueFd fd_;
  uint64_t left_;
  uint64_t size_ = left_;
};

struct AssetAnswer {
  int status = 404;           // 200 or 404
  std::string content_type;   // set for 200
  std::string cache_control;  // "max-age=300" for 200
  // For SVG: a sandbox, so a drawing opened as a document runs no script
  // with the page's privileges. Empty otherwise.
  std::string content_security_policy;
  std::string body;           // answer_vault_asset: the whole file for 200
  std::shared_ptr<AssetReader> reader;  // open_vault_asset: the file for 200
};

// Answers `uri` (the request URI as text, still percent-encoded) with the
// file open in `reader`. Every refusal or failure is a 404: another prefix
// or host, an absolute path, a ".." component, a path that leaves the vault
// (also through a symbolic link, even one swapped in meanwhile), no open
// vault, a poisoned lock, or a file that cannot be opened (a folder, a pipe,
// a device). Holds the `vault` lock only while opening; changes nothing.
AssetAnswer open_vault_asset(AppState& state, std::string_view uri);

// As open_vault_asset with the file read whole into `body`; a file of more
// than kMaxWholeAsset bytes is a 404 (read those through the reader).
inline constexpr uint64_t kMaxWholeAsset = uint64_t{64} << 20;
AssetAnswer answer_vault_asset(AppState& state, std::string_view uri);

// The content type served for a file name, from its lower-cased extension.
std::string_view asset_content_type(std::string_view file_name);

// Percent-decodes `text`; a "%" not followed by two hex digits stays as it is.
// Invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode(std::string_view text);

}  // namespace ondrix
