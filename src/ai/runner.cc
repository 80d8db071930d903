#include "ai/runner.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ai/line_splitter.h"
#include "app/event_flow.h"
#include "util/utf8.h"

namespace ondrix::ai {
namespace {

constexpr auto kKillGrace = std::chrono::milliseconds(500);
// After the exit the run waits for its readers to drain the pipes, so that
// the last lines come before "console-exit": while they keep reporting lines
// or wait for a slow page, up to kDrainLimit. Readers that make no progress
// for kReaderDrain (a surviving grandchild holds an idle pipe open) are not
// waited for.
constexpr auto kReaderDrain = std::chrono::milliseconds(200);
constexpr auto kDrainLimit = std::chrono::seconds(10);

// How often a run whose shell has ended looks whether its group is empty.
constexpr auto kGroupPoll = std::chrono::milliseconds(100);

constexpr size_t kReadBuffer = 64 * 1024;
constexpr auto kBatchPause = std::chrono::milliseconds(1);

std::atomic<uint32_t> g_next_run_id{1};

// Run id -> process (group) id. The lock is held for one insert, lookup or removal.
struct ProcessRegistry {
  std::mutex mutex;
  std::map<uint32_t, int> pids;
};

ProcessRegistry& registry() {
  static ProcessRegistry* r = new ProcessRegistry;  // never destroyed: runs may outlive statics
  return *r;
}

// Live reader threads of one run.
struct Readers {
  std::mutex mutex;
  std::condition_variable done;
  int live = 0;
  std::atomic<uint64_t> lines{0};  // reported so far
  std::atomic<int> pacing{0};      // readers waiting for a transport to catch up
};

// performance-critical (see bench/runner_bench.cc): one event per line.
// Reads one pipe to its end, reporting each line until the first line that
// is not UTF-8; after that the pipe is still drained (so the command is not
// stopped by a broken pipe) but nothing more is reported. After a read that
// did not fill the buffer the reader pauses briefly, so a command writing
// line by line is read in batches instead of waking the reader (and being
// slowed down by it) for every line; lines are at most that pause late.
// While a transport is behind, the reader waits before each line instead of
// piling events up: the pipe fills and the command itself slows down.
void read_lines(EventBus& events, Readers& readers, uint32_t id, bool is_stderr, platform::PipeReader pipe) {
  static const std::string kOutputEvent = "console-output";
  LineSplitter splitter;
  bool reporting = true;
  auto on_line = [&](std::string_view line) {
    if (!is_valid_utf8(line)) {
      reporting = false;
      return false;
    }
    if (transports_behind()) {
      ++readers.pacing;
      wait_for_transports();
      --readers.pacing;
    }
    Json payload(Json::value_t::object);
    auto& fields = payload.get_ref<Json::object_t&>();
    fields.reserve(3);
    fields.emplace_back("id", id);
    fields.emplace_back("line", line);
    fields.emplace_back("stderr", is_stderr);
    events.emit(kOutputEvent, std::move(payload));
    readers.lines.fetch_add(1, std::memory_order_relaxed);
    return true;
  };
  std::vector<char> buffer(kReadBuffer);
  while (true) {
    const long n = pipe.read_some(buffer.data(), buffer.size());
    if (n <= 0) break;
    if (reporting) splitter.feed(std::string_view(buffer.data(), static_cast<size_t>(n)), on_line);
    if (static_cast<size_t>(n) < buffer.size()) std::this_thread::sleep_for(kBatchPause);
  }
  if (reporting) splitter.finish(on_line);
}

void await_readers(Readers& readers) {
  const auto limit = std::chrono::steady_clock::now() + kDrainLimit;
  uint64_t seen = readers.lines.load();
  std::unique_lock lock(readers.mutex);
  while (!readers.done.wait_for(lock, kReaderDrain, [&] { return readers.live == 0; })) {
    const uint64_t now_seen = readers.lines.load();
    const bool stalled = now_seen == seen && readers.pacing.load() == 0;
    if (stalled || std::chrono::steady_clock::now() >= limit) return;
    seen = now_seen;
  }
}

void emit_exit(EventBus& events, uint32_t id, std::optional<int> code) {
  events.emit("console-exit", {{"id", id}, {"code", code ? Json(*code) : Json(nullptr)}});
}

void emit_start_failure(EventBus& events, uint32_t id, const std::string& error) {
  events.emit("console-output", {{"id", id}, {"line", "启动失败：" + error}, {"stderr", true}});
  emit_exit(events, id, std::nullopt);
}

void run(EventBus& events, uint32_t id, const std::string& command, const std::string& root,
         const platform::EnvVars& env, const ThreadLauncher& launch, bool& exit_sent) {
  platform::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", command};
  options.cwd = root;
  options.env = env;
  options.own_process_group = true;
  auto started = platform::spawn(options);
  if (auto* error = std::get_if<std::string>(&started)) {
    exit_sent = true;
    emit_start_failure(events, id, *error);
    return;
  }
  auto& child = std::get<platform::Child>(started);
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.pids[id] = child.pid();
  }

  auto readers = std::make_shared<Readers>();
  auto start_reader = [&](platform::PipeReader& pipe, bool is_stderr) {
    {
      std::lock_guard lock(readers->mutex);
      ++readers->live;
    }
    try {
      auto shared_pipe = std::make_shared<platform::PipeReader>(std::move(pipe));
      launch([&events, id, is_stderr, shared_pipe, readers] {
        try {
          read_lines(events, *readers, id, is_stderr, std::move(*shared_pipe));
        } catch (const std::exception&) {
          // Out of memory while reporting: this stream stops being reported.
        }
        std::lock_guard lock(readers->mutex);
        --readers->live;
        readers->done.notify_all();
      });
    } catch (const std::exception&) {
      // No thread to read this stream: it goes unreported (the pipe closes).
      pipe.close();
      std::lock_guard lock(readers->mutex);
      --readers->live;
    }
  };
  start_reader(child.stdout_pipe(), false);
  start_reader(child.stderr_pipe(), true);

  const std::optional<int> code = child.wait();
  await_readers(*readers);
  exit_sent = true;
  emit_exit(events, id, code);
  // The shell has ended, but what it left running in the background is still
  // in its group: the run stays registered, so Stop and the program's exit
  // still reach those processes, until the group is empty.
  while (platform::process_group_alive(child.pid())) std::this_thread::sleep_for(kGroupPoll);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.pids.erase(id);
}

}  // namespace

uint32_t start_run(EventBus& events, std::string command, std::string root, platform::EnvVars env,
                   const ThreadLauncher& launch) {
  const uint32_t id = g_next_run_id.fetch_add(1);
  try {
    launch([&events, id, command = std::move(command), root = std::move(root),
            env = std::move(env), launch] {
      bool exit_sent = false;
      try {
        run(events, id, command, root, env, launch, exit_sent);
      } catch (const std::exception& e) {
        // Out of memory, say: the run still ends with exactly one exit event.
        if (!exit_sent) emit_start_failure(events, id, e.what());
      }
    });
  } catch (const std::exception& e) {
    emit_start_failure(events, id, e.what());
  }
  return id;
}

void kill_run(uint64_t id) {
  int pid = 0;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = id <= UINT32_MAX ? r.pids.find(static_cast<uint32_t>(id)) : r.pids.end();
    if (it == r.pids.end()) return;
    pid = it->second;
  }
  platform::kill_process_group(pid, kKillGrace);
}

void kill_all_runs() {
  std::vector<int> pids;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [id, pid] : r.pids) pids.push_back(pid);
  }
  for (int pid : pids) platform::kill_process_group(pid, kKillGrace);
}

}  // namespace ondrix::ai
