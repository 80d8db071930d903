/*
 * Finds the command-line tools the workspace drives, reads their versions and prepares the
 * environment they run in. The kKinds table describes the supported tools, and find_tool tries
 * several sources in an order that depends on the tool: the user's setting, environment variables,
 * the search path and known install folders. detect adds a version probe on top, with
 * parse_version picking the number out of the output. tool_environment goes through find_tool as
 * well, so both follow the same lookup rules. File checks treat errors as "not found" instead of
 * throwing.
 */
#include "devtools/toolchain.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "util/unicode_text.h"
#include "platform/path_search.h"
#include "util/utf8.h"

namespace ondrix::devtools {
namespace {

namespace fs = std::filesystem;

// A folder whose subfolders may hold a tool; a subfolder qualifies when its
// lower-cased name starts with one of the prefixes (any subfolder when there
// are none).
struct ScanPlace {
  fs::path folder;
  std::vector<std::string> prefixes;
};

struct Kind {
  const char* name;
  std::vector<std::string> programs;  // tried in a configured folder's bin
  const char* search_name;            // looked up in PATH
  const char* version_arg;
  std::string not_found;
};

#ifdef _WIN32
const std::vector<std::string> kJavaPrograms = {"java.exe"};
// The order matters: from_preferred returns the first of these that exists in the folder's bin.
const std::vector<std::string> kMavenPrograms = {"mvn.cmd", "mvn.bat", "mvn"};
const std::vector<std::string> kNodePrograms = {"node.exe"};
const std::vector<std::string> kGitPrograms = {"git.exe"};
// Home variables and install folders are searched for this one name; the lists above serve a
// configured folder.
constexpr const char* kJavaInHome = "java.exe";
constexpr const char* kMavenInHome = "mvn.cmd";
#else
const std::vector<std::string> kJavaPrograms = {"java"};
const std::vector<std::string> kMavenPrograms = {"mvn"};
const std::vector<std::string> kNodePrograms = {"node"};
const std::vector<std::string> kGitPrograms = {"git"};
constexpr const char* kJavaInHome = "java";
constexpr const char* kMavenInHome = "mvn";
#endif

// The entries copy the program lists while the program starts. Initialisation runs from top to
// bottom within a file, so the lists must stay above this table.
const Kind kKinds[] = {
    {"jdk", kJavaPrograms, "java", "-version", "未找到 JDK"},
    {"maven", kMavenPrograms, "mvn", "-v", "未找到 Maven"},
    {"node", kNodePrograms, "node", "-v", std::string("未找到 ") + "node"},
    {"git", kGitPrograms, "git", "--version", std::string("未找到 ") + "git"},
};

// The pointer refers to the static table and stays valid while the program runs. An unknown name
// gives null, which the callers check.
const Kind* find_kind(std::string_view name) {
  for (const auto& k : kKinds)
    if (name == k.name) return &k;
  return nullptr;
}

const platform::CaptureLimits kVersionProbeLimits{std::chrono::seconds(5), 64 * 1024};

// Kept in lower case, because starts_with_any lowers only the folder name before comparing.
const std::vector<std::string> kJdkPrefixes = {"jdk", "jbr", "temurin", "zulu", "corretto", "jetty"};
const std::vector<std::string> kMavenPrefixes = {"apache-maven"};

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset; otherwise joining "bin" to it would give a path
  // relative to the working folder.
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

std::vector<ScanPlace> jdk_places() {
  std::vector<ScanPlace> places;
#ifdef _WIN32
  for (const char* folder :
       {"C:\\Program Files\\Java", "C:\\Program Files\\Eclipse Adoptium", "C:\\Program Files\\Microsoft",
        "C:\\Program Files\\Zulu", "C:\\Program Files\\Amazon Corretto", "C:\\Program Files\\BellSoft",
        "C:\\Program Files\\Android\\Android Studio\\jbr", "C:\\Program Files\\JetBrains"})
    places.push_back({folder, kJdkPrefixes});
#else
  // Every folder of the system's JVM directory is a Java installation.
  places.push_back({"/usr/lib/jvm", {}});
  // /opt also holds unrelated software, so here the folder name has to match a prefix.
  places.push_back({"/opt", kJdkPrefixes});
  if (auto home = env_path("HOME")) places.push_back({*home / ".sdkman" / "candidates" / "java", {}});
#endif
  return places;
}

std::vector<ScanPlace> maven_places() {
  std::vector<ScanPlace> places;
#ifdef _WIN32
  for (const char* folder : {"C:\\Program Files\\apache-maven", "C:\\apache-maven", "C:\\tools\\apache-maven"})
    places.push_back({folder, kMavenPrefixes});
#else
  places.push_back({"/opt", kMavenPrefixes});
  if (auto home = env_path("HOME")) places.push_back({*home / ".sdkman" / "candidates" / "maven", {}});
#endif
  return places;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool starts_with_any(const std::string& name, const std::vector<std::string>& prefixes) {
  if (prefixes.empty()) return true;
  const std::string lower = lower_full(sanitize_utf8(name));
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& p) { return lower.starts_with(p); });
}

// The first hit wins, by place and then by folder name: if jdk-a and jdk-b both hold the program,
// jdk-a is returned.
std::optional<fs::path> first_in_places(const std::vector<ScanPlace>& places, const char* program) {
  for (const auto& place : places)
    for (const auto& sub : qualifying_subfolders(place.folder, place.prefixes))
      if (auto p = sub / "bin" / program; is_file(p)) return p;
  return std::nullopt;
}

// The setting may name the program itself or its install folder. An unusable value gives nothing
// instead of an error, so find_tool goes on to its other sources.
std::optional<fs::path> from_preferred(const Kind& kind, const std::optional<std::string>& prefer) {
  if (!prefer) return std::nullopt;
  const std::string trimmed(trim_unicode(sanitize_utf8(*prefer)));
  if (trimmed.empty()) return std::nullopt;
  const fs::path base(trimmed);
  if (is_file(base)) return base;
  for (const auto& program : kind.programs)
    if (auto p = base / "bin" / program; is_file(p)) return p;
  return std::nullopt;
}

std::optional<fs::path> home_program(const std::optional<fs::path>& home, const char* program) {
  if (!home) return std::nullopt;
  auto p = *home / "bin" / program;
  return is_file(p) ? std::optional(p) : std::nullopt;
}

// Removes terminal colour codes (ESC "[" … final letter) from tool output.
std::string strip_terminal_codes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // For ESC "[1m" the scan starts at "1" and stops at "m", the first character in the range of
      // final letters.
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
      // Leaves i on the final letter, which the loop's own increment then steps over. A code that
      // never ends swallows the rest of the text.
      i = j;
      continue;
    }
    out += text[i];
  }
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The views point into `text`, which must outlive them. Empty words are never returned, so a
// caller may read the first character without a check.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !is_space(text[j])) ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// The folder of a found program as an absolute path: a relative one would be
// looked up from the child's working folder.
fs::path absolute_folder(const fs::path& program) {
  std::error_code ec;
  auto full = fs::absolute(program, ec);
  // If no absolute path can be formed, the folder of the path as given is used.
  return (ec ? program : full).parent_path();
}

}  // namespace

std::vector<fs::path> qualifying_subfolders(const fs::path& folder, const std::vector<std::string>& prefixes) {
  std::vector<fs::path> entries;
  std::error_code ec;
  // A missing or unreadable folder sets ec, so the loop does not run and the result is empty.
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  // Directory order is unspecified; sorting makes the choice in first_in_places repeatable.
  std::sort(entries.begin(), entries.end());
  std::vector<fs::path> out;
  for (const auto& e : entries) {
    // Each entry gets its own error code, so one that cannot be examined is skipped without
    // affecting the others.
    std::error_code dir_ec;
    if (fs::is_directory(e, dir_ec) && starts_with_any(e.filename().string(), prefixes)) out.push_back(e);
  }
  return out;
}

void to_json(Json& j, const Detection& d) {
  j = Json::object();
  j["kind"] = d.kind;
  j["found"] = d.found;
  j["path"] = d.path;
  j["version"] = d.version;
  j["error"] = d.error;
}

std::optional<fs::path> find_tool(std::string_view kind_name, const std::optional<std::string>& prefer) {
  const Kind* kind = find_kind(kind_name);
  if (!kind) return std::nullopt;
  if (auto p = from_preferred(*kind, prefer)) return p;
  const std::string name = kind->name;
  if (name == "jdk") {
    // For the JDK the home variable comes before the search path; for Maven, further down, the
    // search path comes first.
    if (auto p = home_program(env_path("JAVA_HOME"), kJavaInHome)) return p;
    if (auto p = platform::find_in_path(kind->search_name)) return p;
    return first_in_places(jdk_places(), kJavaInHome);
  }
  if (auto p = platform::find_in_path(kind->search_name)) return p;
  if (name == "maven") {
    auto home = env_path("MAVEN_HOME");
    // M2_HOME is read only when MAVEN_HOME is unset or empty, not when MAVEN_HOME points to a
    // folder without the program.
    if (!home) home = env_path("M2_HOME");
    if (auto p = home_program(home, kMavenInHome)) return p;
#ifndef _WIN32
    if (auto p = home_program(fs::path("/usr/share/maven"), kMavenInHome)) return p;
#endif
    return first_in_places(maven_places(), kMavenInHome);
  }
  return std::nullopt;
}

std::string parse_version(std::string_view kind, std::string_view raw) {
  const std::string text = strip_terminal_codes(raw);
  if (kind == "jdk") {
    // Takes the text between the first pair of double quotes: a line with version "1.2.3" gives
    // 1.2.3. A missing quote gives an empty string.
    const size_t a = text.find('"');
    if (a == std::string::npos) return "";
    const size_t b = text.find('"', a + 1);
    if (b == std::string::npos) return "";
    return text.substr(a + 1, b - a - 1);
  }
  if (kind == "maven") {
    std::string_view rest(text);
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      const std::string_view line = rest.substr(0, nl);
      // The lines are searched because other messages may precede this one. "Apache Maven 1.2.3
      // (x)" splits into words of which the third, at index 2, is the version.
      if (line.find("Apache Maven") != std::string_view::npos) {
        auto w = words(line);
        return w.size() >= 3 ? std::string(w[2]) : "";
      }
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    return "";
  }
  // The first word starting with a digit is the answer, so "git version 1.2.3" gives "1.2.3".
  for (auto w : words(text))
    if (w[0] >= '0' && w[0] <= '9') return std::string(w);
  return "";
}

Detection detect(std::string_view kind_name, const std::optional<std::string>& prefer) {
  Detection d;
  d.kind = std::string(kind_name);
  const Kind* kind = find_kind(kind_name);
  if (!kind) {
    d.error = "未知工具";
    return d;
  }
  auto path = find_tool(kind_name, prefer);
  if (!path) {
    d.error = kind->not_found;
    return d;
  }
  // Set before the probe: a tool that fails to answer in time still counts as found, with an empty
  // version.
  d.found = true;
  d.path = sanitize_utf8(path->string());
  platform::SpawnOptions options;
  options.argv = {path->string(), kind->version_arg};
  // `prefer` may name any program: it gets a short deadline (with whatever
  // it starts) and a small output budget, since this runs on the command thread.
  options.own_process_group = true;
  // Both streams are joined because "java -version" prints to standard error.
  if (auto out = platform::run_captured(options, kVersionProbeLimits))
    d.version = parse_version(kind_name, sanitize_utf8(out->out) + sanitize_utf8(out->err));
  return d;
}

platform::EnvVars tool_environment(const config::AppSettings& settings) {
  platform::EnvVars env;
  std::vector<std::string> folders;
  // Only a setting with more than white space counts, so tools left to automatic lookup add
  // nothing to the environment.
  auto configured = [](const std::string& s) { return !trim_unicode(sanitize_utf8(s)).empty(); };
  if (configured(settings.jdk_path)) {
    if (auto java = find_tool("jdk", settings.jdk_path)) {
      const fs::path bin = absolute_folder(*java);
      folders.push_back(bin.string());
      // For "/opt/jdk/bin/java", bin is "/opt/jdk/bin" and JAVA_HOME becomes its parent,
      // "/opt/jdk".
      env.emplace_back("JAVA_HOME", bin.parent_path().string());
    }
  }
  const std::pair<const char*, const std::string*> others[] = {
      {"maven", &settings.maven_path}, {"node", &settings.node_path}, {"git", &settings.git_path}};
  // These folders follow the JDK's in the order of the table above, which decides which one wins
  // when two hold a program of the same name.
  for (const auto& [kind, setting] : others) {
    if (!configured(*setting)) continue;
    if (auto program = find_tool(kind, *setting)) folders.push_back(absolute_folder(*program).string());
  }
  // The old entries go after the configured folders, so the configured tools are found first. With
  // no configured tool found, PATH is left out of the result altogether.
  if (!folders.empty()) {
    // An empty entry would put the workspace (the child's working folder) on
    // the search path, so a program planted there could pose as a tool.
    if (const char* old = std::getenv("PATH"))
      for (auto& entry : platform::split_path_list(old)) folders.push_back(std::move(entry));
    env.emplace_back("PATH", platform::join_path_list(folders));
  }
  return env;
}

}  // namespace ondrix::devtools
