/*
 * Turns changed paths into the list of files to pack and their names in the archive. plan_package
 * feeds each path to one Planner, whose change() sorts it by source folder into java(), resource()
 * or the skipped list; take() then moves the plan out, so it comes last. The planner looks at the
 * disk as it goes, so Java classes must have been built beforehand to be found.
 */
#include "devtools/package_plan.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "devtools/text_lines.h"
#include "util/utf8.h"

namespace ondrix::devtools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJava = "src/main/java/";
constexpr std::string_view kResources = "src/main/resources/";
constexpr std::string_view kWebapp = "src/main/webapp/";

// An error while checking counts as absent.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

class Planner {
 public:
  Planner(const fs::path& root, std::string prefix) : root_(root), prefix_(std::move(prefix)) {}

  void change(const std::string& path) {
    // "api/src/main/java/x/Foo.java" splits into module "api" and source "x/Foo.java"; the + 1
    // skips the slash before "src". At least five characters must remain because java() cuts off
    // that many.
    if (const size_t at = path.find("/" + std::string(kJava)); at != std::string::npos &&
        path.size() - (at + 1 + kJava.size()) >= 5 && path.ends_with(".java"))
      return java(path, path.substr(0, at), path.substr(at + 1 + kJava.size()));
    if (path.starts_with(kJava) && path.ends_with(".java")) return java(path, "", path.substr(kJava.size()));
    for (auto folder : {kResources, kWebapp})
      if (const size_t at = path.find("/" + std::string(folder)); at != std::string::npos)
        return resource(path, path.substr(at + 1 + folder.size()));
    for (auto folder : {kResources, kWebapp})
      if (path.starts_with(folder)) return resource(path, path.substr(folder.size()));
    plan_.skipped.push_back(path + "（构建配置或不可映射文件，建议完整打包）");
  }

  PackagePlan take() { return std::move(plan_); }

 private:
  void add(fs::path file, const std::string& rel) {
    std::string name = prefix_ + rel;
    // The first file to claim an archive name keeps it; a later one is dropped without an entry in
    // the skipped list.
    if (!names_.insert(name).second) return;
    plan_.entries.push_back({std::move(file), std::move(name)});
  }

  void java(const std::string& path, const std::string& module, const std::string& source) {
    const fs::path classes = (module.empty() ? root_ : root_ / module) / "target" / "classes";
    if (!present(classes)) {
      plan_.skipped.push_back(path + "（" + sanitize_utf8(classes.string()) + " 不存在，请先构建）");
      return;
    }
    const std::string stem = source.substr(0, source.size() - 5);
    // The main class is listed without a check, so that its absence is reported in the loop below.
    std::vector<std::string> candidates = {stem + ".class"};
    const size_t slash = stem.rfind('/');
    const std::string simple = slash == std::string::npos ? stem : stem.substr(slash + 1);
    const std::string package = slash == std::string::npos ? "" : stem.substr(0, slash + 1);
    std::vector<std::string> inner;
    std::error_code ec;
    for (fs::directory_iterator it((classes / stem).parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // For Foo.java this takes Foo$Bar.class but not FooBar.class, which belongs to another
      // source. The length test also keeps the index in range.
      if (name.size() > simple.size() + 1 && name.starts_with(simple) && name[simple.size()] == '$' &&
          name.ends_with(".class"))
        inner.push_back(package + name);
    }
    // Directory order is unspecified; sorting makes the plan the same on each run.
    std::sort(inner.begin(), inner.end());
    candidates.insert(candidates.end(), inner.begin(), inner.end());
    for (const auto& candidate : candidates) {
      const fs::path file = classes / candidate;
      if (present(file))
        add(file, candidate);
      else
        plan_.skipped.push_back(path + "（产物缺失）");
    }
  }

  void resource(const std::string& path, const std::string& rel) {
    const fs::path source = root_ / path;
    const fs::path built = root_ / "target" / "classes" / rel;
    // The file in the source tree wins; the copy under target/classes is only the fallback.
    if (present(source))
      add(source, rel);
    else if (present(built))
      add(built, rel);
    else
      plan_.skipped.push_back(path + "（源文件缺失）");
  }

  // Held by reference, so the path passed in must outlive the planner.
  const fs::path& root_;
  std::string prefix_;
  PackagePlan plan_;
  // Archive names already taken, prefix included.
  std::unordered_set<std::string> names_;
};

}  // namespace

std::string template_prefix(std::string_view template_name) {
  if (template_name == "war") return "WEB-INF/classes/";
  if (template_name == "fatjar") return "BOOT-INF/classes/";
  return "";
}

std::vector<std::string> parse_name_status(std::string_view output) {
  std::vector<std::string> changes;
  for_each_line(output, [&](std::string_view line) {
    if (line.empty()) return;
    // A rename line with the fields "R100", "old" and "new" gives "new", and a line without a tab
    // is taken whole. The status letter is dropped, so the planner cannot tell a deleted file from
    // an edited one except by looking at the disk.
    const size_t tab = line.rfind('\t');
    std::string change(tab == std::string_view::npos ? line : line.substr(tab + 1));
    std::replace(change.begin(), change.end(), '\\', '/');
    changes.push_back(std::move(change));
  });
  return changes;
}

PackagePlan plan_package(const fs::path& root, const std::vector<std::string>& changes,
                         std::string_view template_name) {
  Planner planner(root, template_prefix(template_name));
  for (const auto& change : changes) planner.change(change);
  return planner.take();
}

}  // namespace ondrix::devtools
