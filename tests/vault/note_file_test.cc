// Reading notes through one reused buffer: each read sees exactly its own
// file's bytes, whatever the buffer held before.
#include "vault/note_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_support.h"

namespace ondrix::vault {
namespace {

using testing::write_text;

TEST(NoteFile, ReadsThroughOneBufferWithoutLeftoversAndWithinTheLimit) {
  testing::TempDir dir;
  const std::string large(100000, 'L');
  write_text(dir / "large.md", large);
  write_text(dir / "small.md", "short");
  write_text(dir / "empty.md", "");
  write_text(dir / "over.md", std::string(33, 'o'));
  ASSERT_EQ(::mkfifo((dir / "fifo.md").c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "folder.md");

  struct Case {
    const char* name;
    uint64_t limit;
    std::optional<std::string> bytes;  // nullopt: not read at all
    uint64_t size;
  };
  // In this order: a small file after a large one must not show the large
  // one's tail.
  const Case cases[] = {
      {"large.md", 100000, large, large.size()},
      {"small.md", 100000, "short", 5},
      {"empty.md", 100000, "", 0},
      {"over.md", 32, "", 33},  // past the limit: metadata only
      {"fifo.md", 100000, std::nullopt, 0},
      {"folder.md", 100000, std::nullopt, 0},
      {"missing.md", 100000, std::nullopt, 0},
      {"small.md", 100000, "short", 5},
  };
  platform::ReadBuffer buffer;
  for (const auto& c : cases) {
    const auto read = read_note_file((dir / c.name).c_str(), c.limit, buffer);
    ASSERT_EQ(read.has_value(), c.bytes.has_value()) << c.name;
    if (!read) continue;
    EXPECT_EQ(read->bytes, *c.bytes) << c.name;
    EXPECT_EQ(read->size, c.size) << c.name;
    EXPECT_GT(read->mtime, 0u) << c.name;
  }

  // Memory kept after a large file is handed back on request.
  EXPECT_GE(buffer.capacity(), large.size());
  buffer.release_above(1000);
  EXPECT_EQ(buffer.capacity(), 0u);
  EXPECT_EQ(read_note_file((dir / "small.md").c_str(), 100, buffer)->bytes, "short");
}

}  // namespace
}  // namespace ondrix::vault
