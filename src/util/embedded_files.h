#pragma once
// Files compiled into the binary by tools/embed_files.cc.
#include <span>
#include <string>
#include <string_view>

namespace ondrix::embedded {

struct EmbeddedFile {
  std::string_view path;          // "/index.html", "/assets/index-abc.js", …
  std::string_view content_type;  // "text/html; charset=utf-8", …
  std::string_view gzip;          // the file's bytes, gzip-compressed
};

// The built page (empty when the page was not built into this binary).
std::span<const EmbeddedFile> web_assets();
// The sample vault opened when no folder is given.
std::span<const EmbeddedFile> sample_vault();

// The file of `files` at `path`, or nullptr.
const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view path);

// Inflates gzip data; throws std::runtime_error on corrupt input.
std::string gunzip(std::string_view gzip);

}  // namespace ondrix::embedded
