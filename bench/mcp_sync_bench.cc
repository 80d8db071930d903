// A file sync of 2 000 small files against the local fixture MCP server, once
// uploading them all and once downloading them all. Prints files per second
// and the time spent in the client: the total minus the server's own time,
// which the server measures itself (its start-up from process creation, and
// reading, parsing and answering each request, but not waiting for input).
// What remains is spawning, pipes, JSON, the walk, the plan and the local
// file work, where the server sits idle (target: at most 10 % of the total).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "build_paths.h"
#include "mcp/sync.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 2000;

const fs::path kFixture =
    fs::path(ONDRIX_TESTS_DIR) / "mcp" / "fixtures" / "test_server.py";

fs::path fresh_dir(const std::string& name) {
  const fs::path p = fs::temp_directory_path() / ("ondrix-mcp-bench-" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// 2 000 notes of about 300 bytes in 40 folders.
void fill(const fs::path& root) {
  std::string body;
  while (body.size() < 300) body += "A short note line for the benchmark. ";
  for (int i = 0; i < kFiles; ++i) {
    const fs::path file = root / ("folder-" + std::to_string(i % 40)) / ("note-" + std::to_string(i) + ".md");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "# Note " << i << "\n" << body << "\n";
  }
}

struct ServerTime {
  double starting = 0;
  double answering = 0;
};

ServerTime read_server_time(const fs::path& stats) {
  std::ifstream in(stats);
  ServerTime t;
  in >> t.starting >> t.answering;
  return t;
}

// One sync; gives the client's share of the total, in percent.
double run(const char* name, const fs::path& local, const fs::path& remote) {
  const fs::path stats = fresh_dir(std::string("stats-") + name) / "stats";
  ondrix::mcp::McpServerConfig config;
  config.name = "bench";
  config.command = "/usr/bin/python3";
  config.args = {kFixture.string(), "--root", remote.string(), "--stats", stats.string()};
  const auto started = std::chrono::steady_clock::now();
  const auto result = ondrix::mcp::run_sync(config, local, [](const ondrix::mcp::SyncProgress&) {});
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const ServerTime t = read_server_time(stats);
  const double server = t.starting + t.answering;
  const size_t moved = result.uploaded.size() + result.downloaded.size();
  std::printf("%-9s %zu files (%zu errors) in %.2f s: %6.0f files/s; server %.2f s (%.2f starting, %.2f answering), "
              "client %.2f s = %4.1f %% of the total (target <= 10 %%)\n",
              name, moved, result.errors.size(), total, moved / total, server, t.starting, t.answering,
              total - server, 100.0 * (total - server) / total);
  return 100.0 * (total - server) / total;
}

}  // namespace

// Three rounds, as the machine's other work makes single runs vary.
int main() {
  const fs::path a = fresh_dir("local");
  fill(a);
  std::vector<double> up, down;
  for (int round = 0; round < 3; ++round) {
    const fs::path b = fresh_dir("remote"), c = fresh_dir("local2");
    up.push_back(run("upload", a, b));
    down.push_back(run("download", c, b));
  }
  std::sort(up.begin(), up.end());
  std::sort(down.begin(), down.end());
  std::printf("median client share: upload %.1f %%, download %.1f %% (target <= 10 %%)\n", up[1], down[1]);
  for (const auto& p : {a, fresh_dir("remote"), fresh_dir("local2")}) fs::remove_all(p);
  return 0;
}
