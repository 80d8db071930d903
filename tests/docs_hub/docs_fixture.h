/*
 * Gives each test its own temporary vault folder and runs commands by name through a dispatcher,
 * so a test can compare the answer with the files left on disk. Commands that need a workspace
 * work only after open(). A wrong outcome in ok() or fails() marks the test failed but lets it
 * continue.
 */
#pragma once
// A vault in a temporary folder opened through the dispatcher, for the docs
// hub command tests.
#include <gtest/gtest.h>

#include <string>

#include "app/dispatcher.h"
#include "test_support.h"

namespace ondrix::testing {

class DocsVaultTest : public ::testing::Test {
 protected:
  IsolatedConfig config;
  TempDir vault;
  AppContext app;
  // Built from app, so it must stay declared after it.
  Dispatcher d{app};

  void write(const std::string& rel, const std::string& text) { write_text(vault / rel, text); }
  std::string read(const std::string& rel) { return read_text(vault / rel); }
  bool exists(const std::string& rel) { return std::filesystem::exists(vault / rel); }
  void open() { ASSERT_TRUE(d.call("open_vault", {{"path", vault.path().string()}}).ok); }

  Json ok(const std::string& command, Json args = Json::object()) {
    auto r = d.call(command, std::move(args));
    EXPECT_TRUE(r.ok) << command << ": " << r.value;
    return r.value;
  }
  std::string fails(const std::string& command, Json args = Json::object()) {
    auto r = d.call(command, std::move(args));
    EXPECT_FALSE(r.ok) << command << " succeeded: " << r.value;
    return r.ok ? std::string() : r.error();
  }
};

}  // namespace ondrix::testing
