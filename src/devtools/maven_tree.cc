/*
 * Turns Maven's console text into one dependency tree per module and writes those trees as JSON.
 * parse_dep_tree walks the lines with a small state: a section header closes the former tree, the
 * first line with coordinates becomes the root, and later drawn lines are parsed by parse_node and
 * hung in place by attach. Parents are printed before their children, so the last child at each
 * level is the open branch and no lookup by name is needed.
 */
#include "devtools/maven_tree.h"

#include <array>

#include "devtools/text_lines.h"

namespace ondrix::devtools {
namespace {

constexpr std::string_view kInfo = "[INFO] ";
constexpr std::array<std::string_view, 6> kScopes = {"compile", "test", "runtime", "provided", "import", "optional"};

bool is_scope(std::string_view word) {
  for (auto s : kScopes)
    if (word == s) return true;
  return false;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "[INFO]" with nothing (or only white space) after it.
bool is_blank_info(std::string_view line) {
  return line.starts_with("[INFO]") && trim_ascii(line.substr(6)).empty();
}

// Below its root line a tree only has lines drawn with its markers; a
// single-module build goes straight on to its "-----" summary.
bool is_tree_line(std::string_view text) {
  return text.starts_with("+- ") || text.starts_with("\\- ") || text.starts_with("|") || text.starts_with("   ");
}

// Progress through one module section. An empty root means that its root line has not been seen
// yet; finish() resets both fields for the next section.
struct Current {
  std::optional<DepNode> root;
  bool ended = false;  // the tree's blank line was seen; the rest is not nodes
};

// Fills `node` from one tree line (without "[INFO] "); false when the line
// holds no coordinates.
bool parse_node(std::string_view text, DepNode& node) {
  // Stays unset unless the note reports a conflict. "(version 1.0 omitted for conflict with 2.0)"
  // gives "2.0"; a conflict note without the "with" part gives a value that is set but empty.
  std::optional<std::string> conflict;
  if (const size_t note = text.find("(version "); note != std::string_view::npos) {
    const std::string_view cut = text.substr(note);
    constexpr std::string_view kWith = "omitted for conflict with";
    if (cut.find("omitted for conflict") != std::string_view::npos) {
      std::string_view with;
      if (const size_t w = cut.find(kWith); w != std::string_view::npos) with = cut.substr(w + kWith.size());
      if (const size_t close = with.find(')'); close != std::string_view::npos) with = with.substr(0, close);
      conflict = std::string(trim_ascii(with));
    }
    text = text.substr(0, note);
  }
  // Trailing space only: the leading tree drawing gives the depth.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);

  std::array<std::string_view, 5> parts;
  size_t count = 0;
  size_t start = 0;
  while (count < parts.size()) {
    const size_t colon = text.find(':', start);
    parts[count++] = text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (count < 3) return false;

  // The first field still carries the tree drawing, as in "|  +- org.x", so everything before the
  // first letter or digit is cut off.
  std::string_view group = parts[0];
  size_t skip = 0;
  while (skip < group.size() && !is_ascii_alnum(group[skip])) ++skip;
  group.remove_prefix(skip);
  std::string_view version, scope;
  if (count >= 5) {
    version = parts[3];
    scope = parts[4];
  } else if (count == 4) {
    // Four fields are ambiguous: g:a:1.0:compile ends in a scope, while g:a:jar:1.0 ends in a
    // version and has no scope.
    if (is_scope(parts[3])) {
      version = parts[2];
      scope = parts[3];
    } else {
      version = parts[3];
    }
  } else {
    version = parts[2];
  }

  // Each level of drawing is three characters wide: "+- " at offset 0 means depth 1, and "|  +- "
  // has its marker at offset 3, which means depth 2.
  size_t marker = text.find("+- ");
  if (marker == std::string_view::npos) marker = text.find("\\- ");
  node.depth = marker == std::string_view::npos ? 1 : static_cast<unsigned>(marker / 3 + 1);
  node.group = std::string(group);
  node.artifact = std::string(parts[1]);
  node.version = std::string(version);
  node.scope = std::string(scope);
  node.gav.reserve(node.group.size() + node.artifact.size() + node.version.size() + 2);
  node.gav.append(node.group).append(":").append(node.artifact).append(":").append(node.version);
  node.conflict_with = std::move(conflict);
  return true;
}

// A node of depth 3 goes two steps down the newest children. If the branch is shorter than that,
// the node lands under the deepest node reached.
void attach(DepNode& root, DepNode&& node) {
  DepNode* at = &root;
  for (unsigned step = 1; step < node.depth && !at->children.empty(); ++step) at = &at->children.back();
  at->children.push_back(std::move(node));
}

void finish(Current& current, std::vector<ModuleTree>& modules) {
  if (current.root) {
    // The name is copied first because the root is moved away in the next statement.
    std::string name = current.root->artifact;
    modules.push_back({std::move(name), std::move(*current.root)});
  }
  current = Current{};
}

}  // namespace

void to_json(Json& j, const DepNode& n) {
  j = Json::object();
  j["gav"] = n.gav;
  j["group"] = n.group;
  j["artifact"] = n.artifact;
  j["version"] = n.version;
  j["scope"] = n.scope;
  j["depth"] = n.depth;
  j["conflict_with"] = n.conflict_with ? Json(*n.conflict_with) : Json(nullptr);
  j["children"] = n.children;
}

void to_json(Json& j, const ModuleTree& m) {
  j = Json::object();
  j["module"] = m.module;
  j["root"] = m.root;
}

std::vector<ModuleTree> parse_dep_tree(std::string_view output) {
  std::vector<ModuleTree> modules;
  Current current;
  for_each_line(output, [&](std::string_view line) {
    // Tested before the prefix check below: a bare "[INFO]" lacks the space that kInfo ends with,
    // and would be ignored instead of ending the tree.
    if (is_blank_info(line)) {
      if (current.root) current.ended = true;
      return;
    }
    if (!line.starts_with(kInfo)) return;
    const std::string_view text = line.substr(kInfo.size());
    // The " @ " tells a section header from a plain dashed rule. This check precedes the `ended`
    // test so that a new section can start after a closed tree.
    if (text.starts_with("---") && text.find(" @ ") != std::string_view::npos) {
      finish(current, modules);
      return;
    }
    if (current.ended) return;
    if (current.root && !is_tree_line(text)) {
      current.ended = true;
      return;
    }
    DepNode node;
    if (!parse_node(text, node)) return;
    if (!current.root) {
      // parse_node gives depth 1 to a line without a marker, so the root's depth is set here.
      node.depth = 0;
      current.root = std::move(node);
    } else {
      attach(*current.root, std::move(node));
    }
  });
  // No header follows the last module, so its tree is stored here.
  finish(current, modules);
  return modules;
}

}  // namespace ondrix::devtools
