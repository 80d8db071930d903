/*
 * Turns an asset URI into an open file with its response headers, or into a 404. The path after
 * the prefix is decoded first and checked as vault-relative second, so an encoded ".." meets the
 * same check as a plain one. The file is then opened under the vault lock, and its descriptor and
 * size leave the lock together, so reading needs no lock. answer_vault_asset() drains the reader
 * that open_vault_asset() made. A default AssetAnswer is the refusal.
 */
#include "app/vault_asset.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/regular_file.h"
#include "util/utf8.h"
#include "vault/paths.h"
#include "vault/rooted_files.h"

namespace ondrix {
namespace {

// Leaves a drawing its inline styles and embedded data: images; other loads are blocked.
constexpr const char* kSvgPolicy = "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Decoded bytes are not scanned again: "%2541" becomes "%41", not "A". A trailing "%4" fails
    // the length test and stays.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  // Checked only once whole, because one character may span several escapes, as "%C3%A9" does.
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

long AssetReader::read(char* out, size_t max) {
  if (left_ == 0 || max == 0) return 0;
  // Bounded by the size at opening, so a file that grows meanwhile gives no extra bytes.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(left_, max));
  const long got = platform::read_fully(fd_.get(), out, want);
  if (got < 0) return -1;
  // A file cut short meanwhile simply ends early.
  left_ = got == 0 ? 0 : left_ - static_cast<uint64_t>(got);
  return got;
}

bool AssetReader::read(std::string& chunk) {
  // An intact file of 600 KiB comes as 256, 256 and 88 KiB, then false with an empty chunk.
  chunk.resize(static_cast<size_t>(std::min<uint64_t>(left_, 256 * 1024)));
  const long got = read(chunk.data(), chunk.size());
  chunk.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return got > 0;
}

AssetAnswer open_vault_asset(AppState& state, std::string_view uri) {
  AssetAnswer refused;
  if (!uri.starts_with(kVaultAssetPrefix)) return refused;
  // Refuses absolute paths, drive prefixes, root separators and "..".
  const auto rel = vault::try_relative_in_vault(percent_decode(uri.substr(kVaultAssetPrefix.size())));
  if (!rel) return refused;
  try {
    auto [fd, st] = state.vault.with([&](std::optional<VaultSession>& session) {
      struct stat st{};
      if (!session) return std::pair(platform::UniqueFd(), st);
      // Resolved beneath the root in one step: a link, or a folder swapped
      // for one, cannot lead out of the vault.
      try {
        const auto root = vault::open_vault_root(session->root);
        auto fd = vault::open_file_beneath(root.get(), *rel, st);
        return std::pair(std::move(fd), st);
      } catch (const vault::FsError&) {
        // Caught inside the callback, so an FsError does not pass through with(); the invalid
        // descriptor carries the refusal out.
        return std::pair(platform::UniqueFd(), st);  // missing, a folder, a pipe, outside
      }
    });
    if (!fd.valid()) return refused;
    AssetAnswer ok;
    ok.status = 200;
    // Taken from the decoded name: "a.%70ng" is served as image/png.
    ok.content_type = std::string(asset_content_type(vault::split_last(*rel).second));
    ok.cache_control = "max-age=300";
    if (ok.content_type == "image/svg+xml") ok.content_security_policy = kSvgPolicy;
    ok.reader = std::make_shared<AssetReader>(std::move(fd), static_cast<uint64_t>(st.st_size));
    return ok;
  } catch (const std::exception&) {
    return refused;  // a poisoned lock, or a file that cannot be opened
  }
}

AssetAnswer answer_vault_asset(AppState& state, std::string_view uri) {
  AssetAnswer answer = open_vault_asset(state, uri);
  if (!answer.reader) return answer;
  // Moving the reader out leaves the answer with the body alone, and the file closes on return.
  const auto reader = std::move(answer.reader);
  // Tested before the body is sized, so an oversized file costs no allocation.
  if (reader->size() > kMaxWholeAsset) return AssetAnswer();
  answer.body.resize(static_cast<size_t>(reader->size()));
  const long got = reader->read(answer.body.data(), answer.body.size());
  if (got < 0) return AssetAnswer();
  // Drops the unfilled tail when the file was cut short after opening.
  answer.body.resize(static_cast<size_t>(got));
  return answer;
}

}  // namespace ondrix
