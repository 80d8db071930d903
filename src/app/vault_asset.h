#pragma once
// The vault asset protocol: "odxasset://vault/" followed by a percent-encoded
// vault-relative path answers that file of the open vault. The window's
// scheme handler and serve mode's /odxasset/ route both answer through
// answer_vault_asset(), so the two never disagree.
#include <string>
#include <string_view>

#include "app/app_state.h"

namespace ondrix {

inline constexpr std::string_view kVaultAssetPrefix = "odxasset://vault/";

struct AssetAnswer {
  int status = 404;           // 200 or 404
  std::string content_type;   // set for 200
  std::string cache_control;  // "max-age=300" for 200
  // For SVG: a sandbox, so a drawing opened as a document runs no script
  // with the page's privileges. Empty otherwise.
  std::string content_security_policy;
  std::string body;           // the whole file for 200, empty for 404
};

// Answers `uri` (the request URI as text, still percent-encoded). Every
// refusal or failure is a 404 with an empty body: another prefix or host, an
// absolute path, a ".." component, a path that leaves the vault (also through
// a symbolic link), no open vault, a poisoned lock, or a file that cannot be
// read. Reads the state under the `vault` lock and changes nothing.
AssetAnswer answer_vault_asset(AppState& state, std::string_view uri);

// The content type served for a file name, from its lower-cased extension.
std::string_view asset_content_type(std::string_view file_name);

// Percent-decodes `text`; a "%" not followed by two hex digits stays as it is.
// Invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode(std::string_view text);

}  // namespace ondrix
