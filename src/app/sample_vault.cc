/*
 * Unpacks the embedded sample files into the data folder once and returns the existing copy on
 * later calls.
 */
#include "app/sample_vault.h"

#include <fstream>
#include <stdexcept>

#include "platform/config_dir.h"
#include "platform/os_random.h"
#include "util/embedded_files.h"

namespace ondrix {

std::filesystem::path ensure_sample_vault() {
  namespace fs = std::filesystem;
  auto data = platform::data_dir();
  if (!data) throw std::runtime_error("无法获取数据目录");
  const auto target = *data / "sample-vault";
  if (fs::exists(target)) return target;

  // Unpack beside the target and rename, so a half-written copy is never
  // taken for the sample vault.
  const auto staging = *data / (".sample-vault-" + platform::random_hex(6));
  for (const auto& file : embedded::sample_vault()) {
    // A leading slash has to go, since joining an absolute path would replace the staging folder.
    const auto path = staging / fs::path(file.path).relative_path();
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const auto bytes = embedded::gunzip(file.gzip);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // Gives the rename a source even when the embedded list is empty.
  fs::create_directories(staging);
  std::error_code ec;
  fs::rename(staging, target, ec);
  // Another process may have put the target in place first; its copy is then used, and only a
  // missing target is an error.
  if (ec) {
    fs::remove_all(staging, ec);
    if (!fs::exists(target)) throw std::runtime_error("cannot create " + target.string());
  }
  return target;
}

}  // namespace ondrix
