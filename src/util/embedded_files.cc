/*
 * Looks up compiled-in files by exact path and inflates their gzip bytes; find_file scans in
 * order, so the first of two equal paths would win.
 */
#include "util/embedded_files.h"

#include <zlib.h>

#include <stdexcept>

namespace ondrix::embedded {

const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

std::string gunzip(std::string_view gzip) {
  z_stream zs{};
  // 15 is zlib's largest window, and adding 16 makes it expect a gzip header and trailer.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  zs.avail_in = static_cast<uInt>(gzip.size());
  std::string out;
  char buf[64 * 1024];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Input cut short ends in Z_BUF_ERROR, which throws here, so the loop cannot spin.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw std::runtime_error("corrupt embedded file");
    }
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

}  // namespace ondrix::embedded
