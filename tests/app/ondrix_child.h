#pragma once
// Runs the built `ondrix` binary as a child with its own HOME and
// configuration, standard input from a file, and reports its output and peak
// memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths.h"
#include "test_support.h"
#include "util/json.h"

namespace ondrix::testing {

namespace fs = std::filesystem;

struct ChildRun {
  int exit_code = -1;  // -1: ended by a signal
  std::string out;
  std::string err;
  long peak_kb = 0;  // the child's peak resident memory
};

class OndrixChildTest : public ::testing::Test {
 protected:
  TempDir home;

  // The program's arguments and a private environment under `home`, kept
  // alive together with the C arrays that point into them.
  struct CommandLine {
    CommandLine(const TempDir& home, const std::vector<std::string>& args)
        : env{"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
              "XDG_DATA_HOME=" + (home / "data").string(), "PATH=/usr/bin:/bin"},
          argv{ONDRIX_BIN} {
      argv.insert(argv.end(), args.begin(), args.end());
      for (auto& a : argv) c_argv.push_back(a.data());
      c_argv.push_back(nullptr);
      for (auto& e : env) c_env.push_back(e.data());
      c_env.push_back(nullptr);
    }
    CommandLine(const CommandLine&) = delete;
    std::vector<std::string> env, argv;
    std::vector<char*> c_argv, c_env;
  };

  // Runs ondrix with `args`, standard input from `input`.
  ChildRun run(const std::vector<std::string>& args, const fs::path& input) {
    CommandLine cl(home, args);
    auto& argv = cl.argv;
    auto& c_argv = cl.c_argv;
    auto& c_env = cl.c_env;
    const auto out = home / "out.txt", err = home / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ChildRun r;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, c_argv.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return r;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peak_kb = usage.ru_maxrss;
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
  }

  // Runs ondrix with `args`, feeding `input` through a pipe, and keeps its
  // input open until a reply to request `id` is out; then reads the peak
  // memory of the program itself (VmHWM, which a spawned child can otherwise
  // inherit from the test process) and lets it end.
  ChildRun run_until_reply(const std::vector<std::string>& args, const fs::path& input, const std::string& id) {
    CommandLine cl(home, args);
    auto& argv = cl.argv;
    auto& c_argv = cl.c_argv;
    auto& c_env = cl.c_env;
    int fds[2];
    ChildRun r;
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe";
      return r;
    }
    const auto out = home / "out.txt", err = home / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, c_argv.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
      ::close(fds[1]);
      ADD_FAILURE() << "cannot start " << argv[0];
      return r;
    }
    {
      std::ifstream in(input, std::ios::binary);
      std::vector<char> buffer(1 << 20);
      while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        const char* p = buffer.data();
        size_t left = static_cast<size_t>(in.gcount());
        while (left > 0) {
          const ssize_t n = ::write(fds[1], p, left);
          if (n <= 0) break;
          p += n;
          left -= static_cast<size_t>(n);
        }
      }
    }
    const std::string marker = "{\"id\":" + id + ",";
    for (int i = 0; i < 2400 && read_text(out).find(marker) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
    if (const size_t at = status.find("VmHWM:"); at != std::string::npos) r.peak_kb = std::stol(status.substr(at + 6));
    ::close(fds[1]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    r.exit_code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
  }

  fs::path input(const std::string& text) {
    const auto p = home / "in.txt";
    write_text(p, text);
    return p;
  }

  // Replies of a stdio run by id ("null" for those without one).
  static std::map<std::string, Json> replies(const std::string& out) {
    std::map<std::string, Json> by_id;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
      auto j = Json::parse(l);
      if (j.contains("id")) by_id[j["id"].dump()] = j;
    }
    return by_id;
  }
};

}  // namespace ondrix::testing
