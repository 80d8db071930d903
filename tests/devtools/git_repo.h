#pragma once
// A real git repository in a temporary folder for the developer-tool tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace ondrix::testing {

class GitRepo {
 public:
  GitRepo() {
    ::setenv("GIT_AUTHOR_NAME", "Tester", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "tester@example.com", 1);
    ::setenv("GIT_COMMITTER_NAME", "Tester", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "tester@example.com", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    git("init -q -b main");
  }

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& rel) const { return dir_ / rel; }

  // Runs a shell command line in the repository; fails the test on error.
  void sh(const std::string& command) const {
    const std::string line = "cd '" + root().string() + "' && " + command + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
  }
  void git(const std::string& args) const { sh("git " + args); }
  void write(const std::string& rel, const std::string& text) const { write_text(root() / rel, text); }
  // Stages everything and commits it (dated `date` when given, for ordering).
  void commit(const std::string& message, const std::string& date = "") const {
    const std::string env = date.empty() ? "" : "GIT_AUTHOR_DATE='" + date + "' GIT_COMMITTER_DATE='" + date + "' ";
    sh("git add -A && " + env + "git commit -q --allow-empty -m '" + message + "'");
  }

 private:
  TempDir dir_;
};

}  // namespace ondrix::testing
