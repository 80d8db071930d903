// Serve mode over loopback HTTP, measured from the client's side: a trivial
// command round trip, the whole page as a browser loads it, and a 10 MB JSON
// answer. Each benchmark reports its ratio to the target (below 1 is good).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.h"
#include "app/serve/serve_server.h"
#include "util/embedded_files.h"
#include "util/json.h"

namespace ondrix {
namespace {

using Clock = std::chrono::steady_clock;
// The callback in Setup catches this name before the dispatcher sees it, so the dispatcher needs
// no such command.
constexpr const char* kBigCommand = "bench_big_answer";
constexpr size_t kBigBytes = 10 * 1024 * 1024;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes a copy, so sorting leaves the caller's samples in order of arrival. The index is cut down,
// not rounded: with 10 samples p = 0.5 gives 4.5, so element 4, and p = 0.99 gives 8.91, so
// element 8. No samples give 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// Both the counter and the label divide the median by the target: a p50 of 0.5 ms against 1 ms
// shows as 0.50x. Label text beyond 159 characters is cut off by snprintf.
void report(benchmark::State& state, const std::vector<double>& ms, double target_ms, const char* what) {
  const double p50 = percentile(ms, 0.5), p99 = percentile(ms, 0.99);
  state.counters["p50_ms"] = p50;
  state.counters["p99_ms"] = p99;
  state.counters["p50_vs_target"] = p50 / target_ms;
  char label[160];
  std::snprintf(label, sizeof label, "%s p50 %.3f ms = %.2fx the %.0f ms target", what, p50, p50 / target_ms,
                target_ms);
  state.SetLabel(label);
}

// A 10 MB result shaped like a large listing: many small records.
Json big_result() {
  Json rows = Json::array();
  size_t bytes = 0;
  for (size_t i = 0; bytes < kBigBytes; ++i) {
    Json row = {{"path", "notes/folder-" + std::to_string(i % 97) + "/note-" + std::to_string(i) + ".md"},
                {"title", "Note number " + std::to_string(i) + " — 笔记"},
                {"size", i * 37},
                {"tags", {"alpha", "beta"}}};
    // The extra byte stands for the comma between rows. Counting row by row avoids dumping the
    // whole array on each pass, and the total passes kBigBytes by less than one row.
    bytes += dump_compact(row).size() + 1;
    rows.push_back(std::move(row));
  }
  return rows;
}

// One server for the whole run, over a real dispatcher. Commands go to the
// dispatcher, except kBigCommand, which answers the prepared large result
// through the same reply path.
class Setup {
 public:
  Setup() {
    // mkdtemp replaces the X characters in place, so it needs this writable string rather than a
    // temporary.
    std::string tmpl = (std::filesystem::temp_directory_path() / "ondrix-bench-XXXXXX").string();
    home_ = ::mkdtemp(tmpl.data());
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ServeOptions options;
    // Port 0 lets the system choose a free port; client() asks the server which one it got.
    options.port = 0;
    options.open_browser = false;
    server_ = std::make_unique<serve::ServeServer>(
        [this](std::string command, Json args, std::function<void(Reply)> done) {
          if (command == kBigCommand) {
            std::lock_guard g(big_mutex_);
            // The result is moved out, so one prepare_big serves exactly one call. The lock is
            // held until done returns, which keeps prepare_big from replacing the value during the
            // reply.
            done(Reply::success(std::move(big_)));
            return;
          }
          dispatcher_.submit(std::move(command), std::move(args), std::move(done));
        },
        app_.events, options);
    server_->start();
  }
  ~Setup() {
    // The server goes first because its callback uses the dispatcher and big_, and because the
    // folder should be removed only once no request can be running.
    server_.reset();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  // Hands the next kBigCommand call a fresh copy of the large result.
  void prepare_big(const Json& value) {
    std::lock_guard g(big_mutex_);
    big_ = value;
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    // Bodies stay as they were sent, so their sizes are bytes on the wire. BM_WholePage therefore
    // has to unzip index.html itself.
    c.set_decompress(false);
    c.set_default_headers({{"Authorization", "Bearer " + server_->token()}});
    return c;
  }

 private:
  std::filesystem::path home_;
  AppContext app_;
  Dispatcher dispatcher_{app_};
  std::mutex big_mutex_;
  Json big_;
  std::unique_ptr<serve::ServeServer> server_;  // stops first
};

// Built on the first call and shared by all benchmarks and by the lane threads of BM_WholePage;
// C++ guarantees that a local static is initialised once even when threads race for it.
Setup& setup() {
  static Setup s;
  return s;
}

void BM_IpcRoundTrip(benchmark::State& state) {
  // Created outside the loop so that the iterations share one keep-alive connection; only the
  // first request pays for connecting.
  auto client = setup().client();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto r = client.Post("/ipc/get_vault_root", "{}", "application/json");
    ms.push_back(ms_since(t0));
    // rfind with position 0 tests only the start of the body, so an "ok":true deeper inside an
    // answer does not count.
    if (!r || r->status != 200 || r->body.rfind("{\"ok\":true", 0) != 0) {
      state.SkipWithError("command round trip failed");
      return;
    }
  }
  report(state, ms, 1.0, "get_vault_root");
}
// Real time is used because the work happens on server threads, which the processor time of the
// benchmark thread would not show.
BENCHMARK(BM_IpcRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Paths index.html loads at start-up ("./assets/x.js" and "/assets/x.js").
std::vector<std::string> referenced_paths(const std::string& html) {
  // The set only filters repeats; the vector keeps the order in which the page names its files.
  std::set<std::string> seen;
  std::vector<std::string> out;
  // The captured path starts at the slash and ends before a query or fragment: "./assets/x.js?v=2"
  // gives /assets/x.js. An address beginning with a scheme does not match, since the quote must be
  // followed by a slash or a dot and a slash.
  static const std::regex ref(R"re((?:src|href)="\.?(/[^"?#]+)")re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), ref); it != std::sregex_iterator(); ++it)
    if (seen.insert((*it)[1]).second) out.push_back((*it)[1]);
  return out;
}

void BM_WholePage(benchmark::State& state) {
  const httplib::Headers browser = {{"Accept-Encoding", "gzip, deflate, br"}};
  std::vector<double> ms;
  size_t files = 0, bytes = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // A new client for each iteration, inside the timing, so every page load includes opening its
    // connections.
    auto index_client = setup().client();
    auto index = index_client.Get("/", browser);
    if (!index || index->status != 200) {
      state.SkipWithError("index.html failed");
      return;
    }
    const bool zipped = index->get_header_value("Content-Encoding") == "gzip";
    const auto paths = referenced_paths(zipped ? embedded::gunzip(index->body) : index->body);
    // Like a browser: up to six connections at once.
    const size_t lanes = std::min<size_t>(6, paths.size());
    std::vector<std::thread> threads;
    // Each lane writes only its own slot and the slots are read after the joins, so no lock is
    // needed.
    std::vector<size_t> lane_bytes(lanes, 0);
    std::vector<int> lane_failed(lanes, 0);
    for (size_t lane = 0; lane < lanes; ++lane) {
      threads.emplace_back([&, lane] {
        auto c = setup().client();
        // Lanes take the paths in strides: with 8 paths and 6 lanes, lane 0 fetches paths 0 and 6,
        // lane 1 fetches 1 and 7, and the others one each.
        for (size_t i = lane; i < paths.size(); i += lanes) {
          auto r = c.Get(paths[i], browser);
          // Brotli is offered in the request, as a browser does, but an answer that uses it counts
          // as a failure.
          if (!r || r->status != 200 || r->get_header_value("Content-Encoding") == "br") {
            lane_failed[lane] = 1;
            return;
          }
          lane_bytes[lane] += r->body.size();
        }
      });
    }
    for (auto& t : threads) t.join();
    ms.push_back(ms_since(t0));
    if (std::count(lane_failed.begin(), lane_failed.end(), 1)) {
      state.SkipWithError("an asset failed");
      return;
    }
    // Overwritten on each pass, so the counters describe the last page load, with index.html
    // counted as one file.
    files = 1 + paths.size();
    bytes = index->body.size();
    for (size_t b : lane_bytes) bytes += b;
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["wire_KB"] = static_cast<double>(bytes) / 1024.0;
  report(state, ms, 300.0, embedded::web_assets().empty() ? "page NOT BUILT (placeholder only):" : "page");
}
BENCHMARK(BM_WholePage)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TenMegabyteAnswer(benchmark::State& state) {
  const Json value = big_result();
  const httplib::Headers browser = {{"Accept-Encoding", "gzip, deflate, br"}};
  auto client = setup().client();
  std::vector<double> ms;
  size_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous call moved the result away, so it is copied again here, with the benchmark's
    // timer paused to keep that copy out of the figure.
    setup().prepare_big(value);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    auto r = client.Post(std::string("/ipc/") + kBigCommand, browser, "{}", "application/json");
    ms.push_back(ms_since(t0));
    // A compressed answer is a failure too: the size reported below is meant to be that of the
    // plain JSON.
    if (!r || r->status != 200 || r->has_header("Content-Encoding")) {
      state.SkipWithError("large answer failed");
      return;
    }
    size = r->body.size();
  }
  state.counters["answer_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
  // The same value is sent each time, so the last size multiplied by the iterations gives the
  // total.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  report(state, ms, 150.0, "10 MB answer");
}
BENCHMARK(BM_TenMegabyteAnswer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ondrix

BENCHMARK_MAIN();
