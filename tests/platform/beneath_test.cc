// Opening paths beneath a folder: links may move within it, never out of it;
// the per-component walk (for kernels without openat2) is stricter still.
#include "platform/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"

namespace ondrix::platform {
namespace {

namespace fs = std::filesystem;

TEST(Beneath, LinksStayInsideOrAreRefused) {
  testing::TempDir base;
  const auto root = base / "root";
  testing::write_text(root / "notes" / "a.md", "A");
  // The file each escape aims for lies beside the root, not below it.
  testing::write_text(base / "secret.txt", "secret");
  fs::create_symlink("notes", root / "inner");
  fs::create_symlink("notes/a.md", root / "alias.md");
  fs::create_symlink("../secret.txt", root / "climb.md");
  fs::create_symlink(base / "secret.txt", root / "abs.md");
  fs::create_symlink(base.path(), root / "out");
  // This link leads to the root of the whole file system, far above the opened folder.
  fs::create_symlink("/proc/self/root", root / "magic");
  fs::create_symlink("loop", root / "loop");

  struct Case {
    const char* rel;
    int openat2_error;  // 0: opens
    // The walk follows no link, wherever it points: one in the middle of a path gives EXDEV, one
    // as the last name ELOOP. So inner/a.md and alias.md, whose targets lie inside the root, open
    // only in the first column.
    int walk_error;
  } cases[] = {
      {"notes/a.md", 0, 0},
      {"./notes//a.md", 0, 0},
      {"", 0, 0},
      {"inner/a.md", 0, EXDEV},
      {"alias.md", 0, ELOOP},
      {"climb.md", EXDEV, ELOOP},
      {"abs.md", EXDEV, ELOOP},
      {"out/secret.txt", EXDEV, EXDEV},
      {"../secret.txt", EXDEV, EXDEV},
      {"notes/../../secret.txt", EXDEV, EXDEV},
      {"magic/etc/hostname", EXDEV, EXDEV},
      {"loop", ELOOP, ELOOP},
      {"missing.md", ENOENT, ENOENT},
  };
  const auto folder = open_folder(root.c_str());
  ASSERT_TRUE(folder.valid());
  for (const auto& c : cases) {
    // errno is read only after a failure and success does not reset it, so clearing it keeps an
    // earlier case's error from being taken for this one's.
    errno = 0;
    auto fd = open_beneath(folder.get(), c.rel, O_RDONLY);
    EXPECT_EQ(fd.valid() ? 0 : errno, c.openat2_error) << "openat2 " << c.rel;
    errno = 0;
    fd = open_beneath_by_walk(folder.get(), c.rel, O_RDONLY);
    EXPECT_EQ(fd.valid() ? 0 : errno, c.walk_error) << "walk " << c.rel;
  }
  // Created where asked, beneath the folder.
  auto fd = open_beneath(folder.get(), "notes/new.md", O_WRONLY | O_CREAT | O_EXCL, 0644);
  // O_EXCL fails on an existing file, so a valid handle means this call created it.
  EXPECT_TRUE(fd.valid());
  EXPECT_TRUE(fs::exists(root / "notes" / "new.md"));
}

}  // namespace
}  // namespace ondrix::platform
