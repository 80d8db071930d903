#include "ai/sessions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/command_error.h"

namespace ondrix::ai {
namespace {

constexpr size_t kListLimit = 50;

const Json& required(const Json& j, const char* key) {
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

// The whole file, or the system's error text.
bool read_file(const std::filesystem::path& path, std::string& out, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// Writes through a sibling that then replaces the file, so a crash never
// leaves half a session; false with the system's error text.
bool write_file(const std::filesystem::path& path, std::string_view text, std::string& error) {
  const std::filesystem::path temp = path.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::filesystem::path session_path(const std::filesystem::path& root, const std::string& id) {
  return sessions_dir(root) / session_file_name(id);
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
  if (!messages.is_array())
    throw Json::type_error::create(302, "field `messages`: expected a sequence", nullptr);
  s.messages.clear();
  for (const auto& m : messages) s.messages.push_back(m.get<AgentMessage>());
}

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

std::string session_file_name(const std::string& id) {
  std::string name;
  for (unsigned char c : id) {
    if ((c & 0xC0) == 0x80) continue;  // the rest of a character already replaced
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '-';
    name += keep ? static_cast<char>(c) : '_';
  }
  return name + ".json";
}

std::vector<SessionSummary> list_sessions(const std::filesystem::path& root) {
  std::vector<SessionSummary> sessions;
  std::error_code ec;
  std::filesystem::directory_iterator it(sessions_dir(root), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    std::string text, error;
    if (!read_file(it->path(), text, error)) continue;
    try {
      const auto doc = Json::parse(text).get<SessionDoc>();
      sessions.push_back({doc.id, doc.title, doc.updated});
    } catch (const Json::exception&) {
      // a damaged or foreign file: not a session
    }
  }
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const SessionSummary& a, const SessionSummary& b) { return a.updated > b.updated; });
  if (sessions.size() > kListLimit) sessions.resize(kListLimit);
  return sessions;
}

SessionDoc load_session(const std::filesystem::path& root, const std::string& id) {
  std::string text, error;
  if (!read_file(session_path(root, id), text, error))
    throw CommandError("读取会话失败：" + error);
  try {
    return Json::parse(text).get<SessionDoc>();
  } catch (const Json::exception& e) {
    throw CommandError(std::string("解析会话失败：") + e.what());
  }
}

void save_session(const std::filesystem::path& root, const SessionDoc& session) {
  std::error_code ec;
  std::filesystem::create_directories(sessions_dir(root), ec);
  if (ec) throw CommandError("创建会话目录失败：" + ec.message());
  std::string error;
  if (!write_file(session_path(root, session.id), dump_pretty(Json(session)), error))
    throw CommandError("保存会话失败：" + error);
}

void delete_session(const std::filesystem::path& root, const std::string& id) {
  std::error_code ec;
  std::filesystem::remove(session_path(root, id), ec);
}

}  // namespace ondrix::ai
