// Offering Ondrix in the file manager's "open with" list, against temporary
// XDG data and configuration homes.
#include "os_integration/open_with.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/dispatcher.h"
#include "os_integration/desktop_entry.h"
#include "os_integration/mimeapps_list.h"
#include "platform/path_search.h"
#include "test_support.h"

namespace ondrix::os_integration {
namespace {

namespace fs = std::filesystem;
using ondrix::testing::read_text;
using ondrix::testing::write_text;

// Holds a comment line, a blank line, another program's default and a type Ondrix does not
// register, so an edit that reformats the file or touches too much shows up. Markdown stands in
// both sections to tell which one was changed.
constexpr const char* kForeignList =
    "# kept as written\n"
    "[Default Applications]\n"
    "text/markdown=other.desktop;\n"
    "\n"
    "[Added Associations]\n"
    "text/markdown=other.desktop;\n"
    "image/png=viewer.desktop;\n";

class OpenWithTest : public ::testing::Test {
 protected:
  OpenWithPlaces places() const { return {home / "data", home / "config"}; }
  // Joins the three written files into one string, so a single comparison notices a change in
  // whichever of them.
  std::string snapshot() const {
    return read_text(places().desktop_file()) + "|" + read_text(places().mime_package()) + "|" +
           read_text(places().mimeapps_list());
  }
  ondrix::testing::TempDir home;
  // The space makes the quoting matter: without quotes the Exec line would split into two
  // arguments.
  const fs::path program = "/opt/Ondrix Apps/ondrix";
};

TEST_F(OpenWithTest, RegisteringTwiceEqualsRegisteringOnceAndNeverBecomesDefault) {
  register_open_with(places(), program);
  const auto once = snapshot();
  register_open_with(places(), program);
  EXPECT_EQ(snapshot(), once);

  const auto entry = read_text(places().desktop_file());
  EXPECT_NE(entry.find("Name=用 Ondrix 打开\n"), std::string::npos);
  EXPECT_NE(entry.find("Exec=\"/opt/Ondrix Apps/ondrix\" %f\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=text/markdown;text/x-markdown;application/x-ondrix-canvas;\n"), std::string::npos);
  EXPECT_NE(read_text(places().mime_package()).find("<glob pattern=\"*.canvas\"/>"), std::string::npos);
  // Comparing the whole file also shows that no [Default Applications] section was added.
  EXPECT_EQ(read_text(places().mimeapps_list()),
            "[Added Associations]\n"
            "text/markdown=com.ondrix.app.open-with.desktop;\n"
            "text/x-markdown=com.ondrix.app.open-with.desktop;\n"
            "application/x-ondrix-canvas=com.ondrix.app.open-with.desktop;\n");
  // globs2 is generated by this tool, so it can be expected only where the tool is installed.
  if (platform::find_in_path("update-mime-database")) {
    EXPECT_NE(read_text(home / "data" / "mime" / "globs2").find("application/x-ondrix-canvas:*.canvas"),
              std::string::npos);
  }
}

TEST_F(OpenWithTest, UnregisteringRemovesOnlyOursAndLeavesOtherProgramsInTheSameList) {
  write_text(places().mimeapps_list(), kForeignList);
  register_open_with(places(), program);
  const auto list = read_text(places().mimeapps_list());
  // Ondrix is appended behind the program already listed, which keeps its earlier place.
  EXPECT_NE(list.find("text/markdown=other.desktop;com.ondrix.app.open-with.desktop;\n"), std::string::npos);
  EXPECT_NE(list.find("[Default Applications]\ntext/markdown=other.desktop;\n"), std::string::npos);

  unregister_open_with(places());
  // Registering changed the list in two ways, and both must be undone: our id is cut out of the
  // shared text/markdown line, while the lines for the other two types, which held nothing but our
  // id, disappear whole.
  EXPECT_EQ(read_text(places().mimeapps_list()), kForeignList);
  EXPECT_FALSE(fs::exists(places().desktop_file()));
  EXPECT_FALSE(fs::exists(places().mime_package()));
}

TEST(OpenWithCommands, UnregisterWithNothingRegisteredAnswersNullAndRegisterUsesTheProgramPath) {
  ondrix::testing::IsolatedConfig config;
  AppContext app;
  Dispatcher dispatcher(app);
  // The commands take no folders as arguments, so their files are looked for in the two homes
  // below the isolated one.
  const fs::path config_home = config.home() / "config", data_home = config.home() / "data";

  auto r = dispatcher.call("unregister_context_menu");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_TRUE(r.value.is_null());
  // Having nothing to remove must not leave a new, empty list behind.
  EXPECT_FALSE(fs::exists(config_home / "mimeapps.list"));

  r = dispatcher.call("register_context_menu");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_TRUE(r.value.is_null());
  const auto entry = read_text(data_home / "applications" / kOpenWithDesktopId);
  // The registered program is the running executable, which is the test binary here.
  EXPECT_NE(entry.find("Exec=\"" + fs::read_symlink("/proc/self/exe").string() + "\" %f"), std::string::npos);
  r = dispatcher.call("unregister_context_menu");
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(fs::exists(data_home / "applications" / kOpenWithDesktopId));
}

TEST(OpenWithEntry, ExecQuotesThePathAsDesktopEntriesRequire) {
  // Two layers of escaping add up. Inside the quotes a backslash goes before $, `, " and \, and
  // then each backslash is doubled because the value is itself an escaped string: $x becomes \$x
  // and then \\$x, and a single backslash ends up as four. A percent sign is doubled so that it is
  // not read as a field code like %f.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/ondrix", R"("/usr/bin/ondrix" %f)"},
      {"/opt/a b/ondrix", R"("/opt/a b/ondrix" %f)"},
      {"/opt/$x`y\"z/ondrix", R"("/opt/\\$x\\`y\\"z/ondrix" %f)"},
      {"/opt/back\\slash/ondrix", R"("/opt/back\\\\slash/ondrix" %f)"},
      {"/opt/100%/ondrix", R"("/opt/100%%/ondrix" %f)"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(exec_line(path), expected) << path;
  // A path with a line break yields no line at all, since the break would end the Exec entry
  // early.
  EXPECT_EQ(exec_line("/opt/line\nbreak"), std::nullopt);
}

TEST(MimeappsList, AddsToExistingListsAndSectionsWithoutDuplicates) {
  const std::string types[] = {"text/markdown", "application/x-ondrix-canvas"};
  // Markdown already lists our id and must stay as it is; the canvas type has no line yet and gets
  // one at the end of the section, before the blank line.
  const std::string text =
      "[Added Associations]\ntext/markdown=a.desktop;ours.desktop;\n\n[Removed Associations]\nx/y=z.desktop;\n";
  EXPECT_EQ(add_associations(text, types, "ours.desktop"),
            "[Added Associations]\ntext/markdown=a.desktop;ours.desktop;\n"
            "application/x-ondrix-canvas=ours.desktop;\n\n[Removed Associations]\nx/y=z.desktop;\n");
  // A key whose last program is removed goes too, but the section header stays.
  EXPECT_EQ(remove_associations("[Added Associations]\ntext/markdown=ours.desktop;\n", "ours.desktop"),
            "[Added Associations]\n");
  // Another section is not ours to edit.
  const std::string removed = "[Removed Associations]\ntext/markdown=ours.desktop;\n";
  EXPECT_EQ(remove_associations(removed, "ours.desktop"), removed);
}

}  // namespace
}  // namespace ondrix::os_integration
