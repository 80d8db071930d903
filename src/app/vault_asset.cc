#include "app/vault_asset.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/regular_file.h"
#include "util/utf8.h"
#include "vault/paths.h"

namespace ondrix {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSvgPolicy = "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when every component of `root` starts `full`, in order.
bool starts_with_components(const fs::path& full, const fs::path& root) {
  auto f = full.begin();
  for (const auto& part : root) {
    if (part.empty()) continue;  // a trailing separator
    if (f == full.end() || *f != part) return false;
    ++f;
  }
  return true;
}

// The whole regular file at `path`, or nullopt (missing, a folder, no access).
std::optional<std::string> read_regular_file(const fs::path& path) {
  struct stat st{};
  const platform::UniqueFd fd = platform::open_regular_file(path.c_str(), st);
  if (!fd.valid()) return std::nullopt;
  // One byte more than the size, then more while the file keeps growing.
  std::string data(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t size = 0;
  for (;;) {
    const long got = platform::read_fully(fd.get(), data.data() + size, data.size() - size);
    if (got < 0) return std::nullopt;
    size += static_cast<size_t>(got);
    if (size < data.size()) break;
    data.resize(data.size() * 2);
  }
  data.resize(size);
  return data;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return sanitize_utf8(out);
}

std::string_view asset_content_type(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(file_name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},   {"webp", "image/webp"},   {"avif", "image/avif"},
      {"svg", "image/svg+xml"}, {"bmp", "image/bmp"},   {"ico", "image/x-icon"},
      {"pdf", "application/pdf"},
  };
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

AssetAnswer answer_vault_asset(AppState& state, std::string_view uri) {
  AssetAnswer refused;
  if (!uri.starts_with(kVaultAssetPrefix)) return refused;
  const std::string rel = percent_decode(uri.substr(kVaultAssetPrefix.size()));
  try {
    return state.vault.with([&](std::optional<VaultSession>& session) -> AssetAnswer {
      if (!session) return refused;
      const fs::path root = session->root;
      // Refuses absolute paths, drive prefixes, root separators and "..".
      const auto full = vault::try_resolve_in_vault(root, rel);
      if (!full || !starts_with_components(*full, root)) return refused;
      if (!vault::lower_case(full->string()).starts_with(vault::lower_case(root.string()))) return refused;
      // A link inside the vault may still point outside it.
      const auto real = vault::real_location_in_vault(root, *full, true);
      if (!real) return refused;
      auto bytes = read_regular_file(*real);
      if (!bytes) return refused;
      AssetAnswer ok;
      ok.status = 200;
      ok.content_type = std::string(asset_content_type(full->filename().string()));
      ok.cache_control = "max-age=300";
      if (ok.content_type == "image/svg+xml") ok.content_security_policy = kSvgPolicy;
      ok.body = std::move(*bytes);
      return ok;
    });
  } catch (...) {
    return refused;  // a poisoned lock, or a failure while reading
  }
}

}  // namespace ondrix
