/*
 * Checks folder listing against a temporary directory: it returns the normalized path with the
 * sorted names of visible sub-folders, and throws for a path it cannot list.
 */
#include "app/serve/folder_browse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "test_support.h"

namespace ondrix::serve {
namespace {

namespace fs = std::filesystem;
using ondrix::testing::TempDir;
using ondrix::testing::write_text;

TEST(FolderBrowse, ListsSubFoldersSortedWithoutFilesOrHiddenOnes) {
  TempDir dir;
  fs::create_directories(dir.path() / "b");
  fs::create_directories(dir.path() / "A");
  fs::create_directories(dir.path() / "笔记");
  fs::create_directories(dir.path() / ".git");
  write_text(dir.path() / "note.md", "x");

  // The added slash must not show up as a difference in the returned path.
  const auto listing = list_folders(dir.path().string() + "/");
  EXPECT_EQ(listing.path, dir.path().lexically_normal().string());
  // "b" was created before "A", so creation order would fail here.
  EXPECT_EQ(listing.folders, (std::vector<std::string>{"A", "b", "笔记"}));
}

TEST(FolderBrowse, RefusesRelativeAndMissingFolders) {
  TempDir dir;
  EXPECT_THROW(list_folders("relative/path"), std::runtime_error);
  EXPECT_THROW(list_folders((dir.path() / "missing").string()), std::runtime_error);
}

}  // namespace
}  // namespace ondrix::serve
