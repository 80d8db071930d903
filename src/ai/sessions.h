#pragma once
// Agent sessions: one JSON file per conversation in ".ondrix/sessions" of the
// workspace. The page picks ids, titles and times; this only stores, lists,
// loads and deletes. Failures are CommandError with the page's message.
#include <filesystem>
#include <string>
#include <vector>

#include "util/json.h"

namespace ondrix::ai {

struct AgentMessage {
  std::string role;
  std::string content;
};

struct SessionDoc {
  std::string id;
  std::string title;
  std::string updated;  // as the page wrote it; compared as text
  std::vector<AgentMessage> messages;
};

struct SessionSummary {
  std::string id;
  std::string title;
  std::string updated;
};

// All four fields are required (messages: each with text role and content);
// other fields are ignored. Throws Json::exception naming the missing or
// mistyped field.
void from_json(const Json& j, AgentMessage& m);
void to_json(Json& j, const AgentMessage& m);
void from_json(const Json& j, SessionDoc& s);
void to_json(Json& j, const SessionDoc& s);
void to_json(Json& j, const SessionSummary& s);

// "<root>/.ondrix/sessions". The commands use it only while ".ondrix" and
// "sessions" are real folders inside the workspace (no links): else the list
// is empty and load, save and delete fail saying so.
std::filesystem::path sessions_dir(const std::filesystem::path& root);

// The id with every character other than an ASCII letter, digit or "-"
// replaced by "_" (one per character), followed by ".json".
std::string session_file_name(const std::string& id);

// The 50 summaries with the greatest `updated` texts, newest first; files
// that cannot be read or parsed are skipped, as are links, pipes, devices
// and files over 64 MiB (never opened in a way that could block).
std::vector<SessionSummary> list_sessions(const std::filesystem::path& root);
SessionDoc load_session(const std::filesystem::path& root, const std::string& id);
void save_session(const std::filesystem::path& root, const SessionDoc& session);
// Removes the session's file; any failure (a missing file too) is ignored,
// but for a metadata folder that is not a real folder.
void delete_session(const std::filesystem::path& root, const std::string& id);

}  // namespace ondrix::ai
