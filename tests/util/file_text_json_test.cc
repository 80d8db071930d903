// Answers that are parts of files: written in place like ready text by every
// writer, kept open by their reply, unchanged by a file renamed over theirs.
#include "util/file_text_json.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace ondrix {
namespace {

using testing::TempDir;

constexpr std::string_view kNotes = R"([{"path":"a.md","tags":["x"]},{"path":"é.md"}])";

// `text` at the middle of a file of other bytes, as a file text.
FileText file_text_in(const std::filesystem::path& file, std::string_view text) {
  testing::write_text(file, "{\"v\":1,\"n\":" + std::string(text) + "}");
  FileText t{platform::UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)), 11, text.size()};
  EXPECT_TRUE(t.fd.valid());
  return t;
}

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(FileTextJson, EveryWriterPutsTheFileBytesInPlace) {
  TempDir dir;
  std::shared_ptr<const void> keep;
  Json line;
  {
    FileTextScope scope;
    Json notes = file_text_json(file_text_in(dir / "cache.json", kNotes));
    EXPECT_TRUE(is_file_text_json(notes));
    line = {{"id", 3}, {"ok", true}, {"result", {{"root", "/v"}, {"notes", std::move(notes)}}}};
    keep = scope.keep();
  }
  ASSERT_TRUE(keep);
  const std::string expected = std::string(R"({"id":3,"ok":true,"result":{"root":"/v","notes":)") +
                               std::string(kNotes) + "}}";
  EXPECT_EQ(dump_compact(line), expected);
  std::ostringstream streamed;
  write_compact(line, streamed);
  EXPECT_EQ(streamed.str(), expected);
  // Straight to a pipe: the buffered stream's bytes first, then the file's.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  platform::UniqueFd read_end(fds[0]);
  std::thread writer([&, fd = fds[1]] {
    __gnu_cxx::stdio_filebuf<char> buf(fd, std::ios::out);  // closes `fd` when done
    std::ostream over_pipe(&buf);
    write_compact(line, over_pipe, fd);
    over_pipe << '\n';
  });
  const std::string got = read_all(read_end.get());
  writer.join();
  EXPECT_EQ(got, expected + "\n");
  EXPECT_EQ(expand_special_json(line)["result"]["notes"][1]["path"], "é.md");
}

TEST(FileTextJson, OutsideAScopeTheTextIsReadAtOnce) {
  TempDir dir;
  Json notes = file_text_json(file_text_in(dir / "cache.json", kNotes));
  EXPECT_TRUE(is_preserialized_json(notes));
  EXPECT_EQ(dump_compact(notes), kNotes);
}

TEST(FileTextJson, TheReplyKeepsTheOldFileAcrossARenameAndNothingOutlivesIt) {
  TempDir dir;
  std::shared_ptr<const void> keep;
  Json notes;
  {
    FileTextScope scope;
    notes = file_text_json(file_text_in(dir / "cache.json", kNotes));
    Json dropped = file_text_json(file_text_in(dir / "other.json", "[]"));  // not kept: closed with the scope
    keep = scope.keep();
  }
  // The cache is rewritten as it always is: a new file renamed over the name.
  testing::write_text(dir / "cache.tmp", "{\"v\":1,\"n\":[{\"path\":\"z.md\"}]}");
  std::filesystem::rename(dir / "cache.tmp", dir / "cache.json");
  EXPECT_EQ(dump_compact(notes), kNotes);

  const Json copy = notes;  // copies refer to the same file text
  keep.reset();
  EXPECT_THROW(dump_compact(copy), std::logic_error);
  // Within a scope that is left without keep(), nothing stays open either.
  {
    FileTextScope scope;
    notes = file_text_json(file_text_in(dir / "cache.json", "[]"));
  }
  EXPECT_THROW(dump_compact(notes), std::logic_error);
}

}  // namespace
}  // namespace ondrix
