// Throughput of the agent's command runner: a command printing 200 000 short
// lines, once with every line delivered as a "console-output" event and once
// with its output sent to /dev/null. Prints lines per second for both and
// their ratio (target: events keep up with the command, ratio <= 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "ai/runner.h"
#include "app/event_bus.h"
#include "platform/process.h"

namespace {

constexpr int kLines = 200000;

struct Producer {
  const char* name;
  std::string command;
};

// The command of the benchmark is a shell loop writing each line on its own,
// as build tools and test runners do; a block-buffered writer (awk) is shown
// beside it to make the cost per event visible.
const Producer kProducers[] = {
    {"sh-loop", "i=0; while [ $i -lt 200000 ]; do echo \"line $i\"; i=$((i+1)); done"},
    {"awk-buffered", "awk 'BEGIN { for (i = 0; i < 200000; i++) print \"line \" i }'"},
};

struct Timing {
  double seconds = 0;
  int runs = 0;
};
std::map<std::pair<int, bool>, Timing> g_timings;  // (producer, as events) -> time

double run_to_dev_null(const std::string& command) {
  ondrix::platform::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", command + " > /dev/null"};
  options.pipe_stdout = false;
  options.pipe_stderr = false;
  const auto t0 = std::chrono::steady_clock::now();
  auto started = ondrix::platform::spawn(options);
  std::get<ondrix::platform::Child>(started).wait();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double run_as_events(const std::string& command, int& delivered) {
  ondrix::EventBus bus;
  std::mutex mutex;
  std::condition_variable done;
  int lines = 0;
  bool exited = false;
  auto subscription = bus.subscribe([&](const ondrix::Event& e) {
    if (e.name == "console-output") {
      std::lock_guard lock(mutex);
      if (++lines == kLines) done.notify_all();
    } else if (e.name == "console-exit") {
      std::lock_guard lock(mutex);
      exited = true;
      done.notify_all();
    }
  });
  const auto t0 = std::chrono::steady_clock::now();
  ondrix::ai::start_run(bus, command, std::filesystem::temp_directory_path().string(), {});
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return exited && lines >= kLines; });
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  delivered = lines;
  ondrix::ai::wait_for_background_threads(std::chrono::seconds(10));
  return seconds;
}

void BM_Runner(benchmark::State& state) {
  const int producer = static_cast<int>(state.range(0));
  const bool as_events = state.range(1) != 0;
  const auto& command = kProducers[producer].command;
  auto& timing = g_timings[{producer, as_events}];
  for (auto _ : state) {
    int delivered = kLines;
    const double s = as_events ? run_as_events(command, delivered) : run_to_dev_null(command);
    if (delivered != kLines) state.SkipWithError("lines were lost");
    state.SetIterationTime(s);
    timing.seconds += s;
    ++timing.runs;
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel(std::string(kProducers[producer].name) + (as_events ? " as events" : " to /dev/null"));
}

BENCHMARK(BM_Runner)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int p = 0; p < static_cast<int>(std::size(kProducers)); ++p) {
    const auto& ev = g_timings[{p, true}];
    const auto& null = g_timings[{p, false}];
    if (ev.runs == 0 || null.runs == 0) continue;
    const double t_ev = ev.seconds / ev.runs, t_null = null.seconds / null.runs;
    std::printf("%-13s events %9.0f lines/s, /dev/null %9.0f lines/s, ratio %.2f%s\n", kProducers[p].name,
                kLines / t_ev, kLines / t_null, t_ev / t_null, p == 0 ? "  (target <= 1.5)" : "");
  }
  return 0;
}
