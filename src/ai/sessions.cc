/*
 * Turns conversations into JSON text and back and keeps them as files in one folder. A call opens
 * that folder first and then reads, replaces or removes files relative to its descriptor, so the
 * path is not resolved again in between. The exceptions of the JSON conversions decide what counts
 * as a session: listing skips a file that fails, while loading turns the failure into a
 * CommandError.
 */
#include "ai/sessions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/command_error.h"
#include "platform/folder_entries.h"
#include "platform/regular_file.h"
#include "vault/metadata_folder.h"

namespace ondrix::ai {
namespace {

constexpr size_t kListLimit = 50;

// The reference points into j and lasts only as long as j does. Both errors derive from
// Json::exception, which is what list_sessions and load_session catch.
const Json& required(const Json& j, const char* key) {
  // Needed before the search: find on a value that is not an object just returns end, so a number
  // or an array would be reported as a missing field.
  if (!j.is_object())
    throw Json::type_error::create(302, "invalid type: expected a map", nullptr);
  auto it = j.find(key);
  if (it == j.end())
    throw Json::other_error::create(599, std::string("missing field `") + key + "`", nullptr);
  return *it;
}

std::string required_text(const Json& j, const char* key) {
  const Json& v = required(j, key);
  if (!v.is_string())
    throw Json::type_error::create(302, std::string("field `") + key + "`: expected a string",
                                   nullptr);
  return v.get<std::string>();
}

// The sessions folder below the vault's metadata folder.
constexpr std::string_view kSessionsFolder = "sessions";
// A session larger than this is not one the page wrote.
constexpr size_t kMaxSessionFile = size_t{64} << 20;

// The whole regular file `name` of the folder `dir`, or the error's text. A
// link, a pipe or a device is refused without blocking.
bool read_file(int dir, const std::string& name, std::string& out, std::string& error) {
  struct stat st{};
  int err = 0;
  const auto fd = platform::open_regular_file_at(dir, name.c_str(), O_NOFOLLOW, st, err);
  // err carries the failure of the open or, with a valid descriptor, the result of the read; 0 at
  // the end means that out holds the file.
  if (fd.valid()) err = platform::read_whole(fd.get(), st, kMaxSessionFile, out);
  if (err) error = platform::file_error_text(err);
  return err == 0;
}

// The sessions folder; not valid when it does not exist and `create` is false.
// Throws CommandError `prefix` + the reason when it cannot be used.
platform::UniqueFd sessions_folder(const std::filesystem::path& root, bool create,
                                   const std::string& prefix) {
  try {
    return vault::open_metadata_folder(root, kSessionsFolder, create);
  } catch (const vault::FsError& e) {
    throw CommandError(prefix + e.what());
  }
}

}  // namespace

void from_json(const Json& j, AgentMessage& m) {
  m.role = required_text(j, "role");
  m.content = required_text(j, "content");
}

void to_json(Json& j, const AgentMessage& m) {
  j = Json::object();
  j["role"] = m.role;
  j["content"] = m.content;
}

void from_json(const Json& j, SessionDoc& s) {
  s.id = required_text(j, "id");
  s.title = required_text(j, "title");
  s.updated = required_text(j, "updated");
  const Json& messages = required(j, "messages");
  // Looping over an object would visit its values and looping over null would visit nothing, so
  // without this check null would load as an empty conversation.
  if (!messages.is_array())
    throw Json::type_error::create(302, "field `messages`: expected a sequence", nullptr);
  s.messages.clear();
  for (const auto& m : messages) s.messages.push_back(m.get<AgentMessage>());
}

// Writes just the fields from_json requires, so extra fields ignored on loading are gone once the
// session is saved again.
void to_json(Json& j, const SessionDoc& s) {
  j = Json::object();
  j["id"] = s.id;
  j["title"] = s.title;
  j["updated"] = s.updated;
  j["messages"] = s.messages;
}

void to_json(Json& j, const SessionSummary& s) {
  j = Json::object();
  j["id"] = s.id;
  j["title"] = s.title;
  j["updated"] = s.updated;
}

std::filesystem::path sessions_dir(const std::filesystem::path& root) {
  return root / ".ondrix" / "sessions";
}

// For "a/é.1" the slash, the é and the dot become one underscore apiece, giving "a___1.json". With
// slashes and dots replaced, an id cannot lead out of the folder.
std::string session_file_name(const std::string& id) {
  std::string name;
  for (unsigned char c : id) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. The é is C3 A9: C3 yields the
    // underscore, A9 is skipped.
    if ((c & 0xC0) == 0x80) continue;  // the rest of a character already replaced
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '-';
    name += keep ? static_cast<char>(c) : '_';
  }
  return name + ".json";
}

std::vector<SessionSummary> list_sessions(const std::filesystem::path& root) {
  std::vector<SessionSummary> sessions;
  platform::UniqueFd dir;
  try {
    dir = vault::open_metadata_folder(root, kSessionsFolder, false);
  } catch (const vault::FsError&) {
    return sessions;  // a folder that cannot be used lists nothing
  }
  if (!dir.valid()) return sessions;
  for (const auto& name : platform::folder_entry_names(dir.get())) {
    if (!name.ends_with(".json") || name.size() == 5) continue;
    std::string text, error;
    if (!read_file(dir.get(), name, text, error)) continue;
    try {
      // The full document is decoded although three fields are kept, so a file with broken
      // messages is not listed. The id comes from the content, as the file name has lost the
      // replaced characters.
      const auto doc = Json::parse(text).get<SessionDoc>();
      sessions.push_back({doc.id, doc.title, doc.updated});
    } catch (const Json::exception&) {
      // a damaged or foreign file: not a session
    }
  }
  // Text order matches time order only while the times share one fixed-width format: as text, "9"
  // is greater than "10". Equal texts keep the folder's order. Sorting has to come before the cut
  // to the limit, or the newest could be dropped.
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const SessionSummary& a, const SessionSummary& b) { return a.updated > b.updated; });
  if (sessions.size() > kListLimit) sessions.resize(kListLimit);
  return sessions;
}

SessionDoc load_session(const std::filesystem::path& root, const std::string& id) {
  const auto dir = sessions_folder(root, false, "读取会话失败：");
  // No exception and no valid descriptor means that the folder does not exist, so the session
  // cannot either.
  if (!dir.valid()) throw CommandError("读取会话失败：" + platform::file_error_text(ENOENT));
  std::string text, error;
  if (!read_file(dir.get(), session_file_name(id), text, error))
    throw CommandError("读取会话失败：" + error);
  try {
    return Json::parse(text).get<SessionDoc>();
  } catch (const Json::exception& e) {
    throw CommandError(std::string("解析会话失败：") + e.what());
  }
}

void save_session(const std::filesystem::path& root, const SessionDoc& session) {
  const auto dir = sessions_folder(root, true, "创建会话目录失败：");
  const int err = platform::replace_regular_file_at(dir.get(), session_file_name(session.id).c_str(),
                                                    dump_pretty(Json(session)));
  if (err) throw CommandError("保存会话失败：" + platform::file_error_text(err));
}

void delete_session(const std::filesystem::path& root, const std::string& id) {
  const auto dir = sessions_folder(root, false, "删除会话失败：");
  // With flags 0 unlinkat removes the name itself: a link goes while its target stays, and a
  // directory is refused.
  if (dir.valid()) ::unlinkat(dir.get(), session_file_name(id).c_str(), 0);
}

}  // namespace ondrix::ai
