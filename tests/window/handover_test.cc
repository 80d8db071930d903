/*
 * Checks that document_to_open skips arguments that are not documents, takes the last one that is,
 * resolves it against the launch folder, and returns nullopt when none qualifies.
 */
#include "app/window/handover.h"

#include <gtest/gtest.h>

namespace ondrix::window {
namespace {

TEST(Handover, LastDocumentArgumentMadeAbsoluteAgainstTheLaunchFolder) {
  EXPECT_EQ(document_to_open({"a.MD", "b.canvas"}, "/home/u"), "/home/u/b.canvas");
  EXPECT_EQ(document_to_open({"../x.markdown"}, "/home/u/docs"), "/home/u/x.markdown");
  EXPECT_EQ(document_to_open({"/abs/y.md", "notes.txt"}, "/home/u"), "/abs/y.md");
  EXPECT_EQ(document_to_open({"notes.txt"}, "/home/u"), std::nullopt);
  EXPECT_EQ(document_to_open({}, "/home/u"), std::nullopt);
}

}  // namespace
}  // namespace ondrix::window
