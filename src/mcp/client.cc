/*
 * Starts a server process and exchanges JSON lines with it. The caller's thread writes requests,
 * while read_output() turns output lines into answers for inbox_ and read_errors() keeps the end
 * of standard error in stderr_tail_. request() clears the inbox, sends, and takes the next answer,
 * which must bear its id; send_request() with next_answer() leaves that matching to the caller.
 * The inbox and the tail each have a mutex, whereas next_id_ and stopped_ have none and belong to
 * the caller's thread. shutdown() ends the child before it joins the readers.
 */
#include "mcp/client.h"

#include <cstring>
#include <variant>

#include "platform/child_pipes.h"
#include "util/utf8.h"

namespace ondrix::mcp {
namespace {

using Clock = std::chrono::steady_clock;
using Stream = platform::PipedChild::Stream;

constexpr size_t kReadBuffer = 8192;
// A whole file travels in one answer line; anything longer is not a server
// this client can follow.
constexpr size_t kMaxLine = size_t{256} << 20;
constexpr size_t kTailLines = 8;
constexpr size_t kTailLineBytes = 300;
constexpr size_t kTailBytes = 600;
// After the output ends: how long to wait for the exit status and for the
// last words on standard error.
constexpr std::chrono::milliseconds kExitGrace{500};
constexpr std::chrono::milliseconds kStderrGrace{300};

void trim(std::string_view& s) {
  const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string utf8_prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[end] is the first byte left out, so a continuation byte there means the cut falls inside
  // a character. With a limit of 300 and a three-byte character starting at 299, `end` moves back
  // to 299; the "…" then adds three bytes on top.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "…";
}

bool is_exact_id(const Json& id, uint64_t expected) {
  // A parsed 7 is held as unsigned. The signed branch covers numbers built from signed integers
  // and negative ones, which never match; 7.0 is a float and fails.
  if (id.is_number_unsigned()) return id.get<uint64_t>() == expected;
  if (id.is_number_integer()) return id.get<int64_t>() >= 0 && static_cast<uint64_t>(id.get<int64_t>()) == expected;
  return false;  // text, fractional or absent ids never match
}

platform::EnvVars env_pairs(const Json& env) {
  platform::EnvVars out;
  if (env.is_object())
    for (const auto& [k, v] : env.items())
      if (v.is_string()) out.emplace_back(k, v.get<std::string>());
  return out;
}

}  // namespace

void Inbox::push(Json message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  changed_.notify_all();
}

void Inbox::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

void Inbox::clear() {
  // closed_ stays set, so once the output has ended, pop_until() on the emptied queue gives
  // `closed` without waiting.
  std::lock_guard lock(mutex_);
  messages_.clear();
}

Inbox::Wait Inbox::pop_until(Clock::time_point deadline, Json& out) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return !messages_.empty() || closed_; });
  // Queued messages go before the closed flag, so answers read before the server ended are still
  // delivered.
  if (!messages_.empty()) {
    out = std::move(messages_.front());
    messages_.pop_front();
    return Wait::message;
  }
  return closed_ ? Wait::closed : Wait::timed_out;
}

void StderrTail::keep_partial_line() {
  std::string_view line(partial_);
  trim(line);
  // Blank lines are dropped so that they cannot push one of the eight kept lines out.
  if (!line.empty()) {
    lines_.push_back(utf8_prefix(line, kTailLineBytes));
    if (lines_.size() > kTailLines) lines_.pop_front();
  }
  partial_.clear();
}

void StderrTail::append(const char* data, size_t size) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < size; ++i) {
    // The surplus of a long line is dropped, but four bytes past the limit are held so that
    // utf8_prefix() can tell it was cut: of 1000 letters 304 are held, and 300 plus "…" are kept.
    if (data[i] == '\n')
      keep_partial_line();
    else if (partial_.size() < kTailLineBytes + 4)
      partial_.push_back(data[i]);
  }
}

void StderrTail::finish() {
  {
    std::lock_guard lock(mutex_);
    // The last words may lack a newline; they must be stored before the waiters are woken.
    keep_partial_line();
    finished_ = true;
  }
  ended_.notify_all();
}

std::string StderrTail::text(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  ended_.wait_for(lock, limit, [&] { return finished_; });
  std::string joined;
  for (const auto& line : lines_) {
    if (!joined.empty()) joined += " | ";
    joined += line;
  }
  // Keep the end, where the reason for an exit usually is.
  if (joined.size() > kTailBytes) {
    // For 1000 joined bytes `start` is 400, then moves forward over continuation bytes so that the
    // text begins with a whole character.
    size_t start = joined.size() - kTailBytes;
    while (start < joined.size() && (static_cast<unsigned char>(joined[start]) & 0xC0) == 0x80) ++start;
    joined = "…" + joined.substr(start);
  }
  return sanitize_utf8(joined);
}

std::string tool_output_text(const Json& result) {
  std::string text;
  if (!result.is_object()) return text;
  auto content = result.find("content");
  if (content == result.end() || !content->is_array()) return text;
  for (const auto& part : *content) {
    if (!part.is_object()) continue;
    auto type = part.find("type");
    auto value = part.find("text");
    if (type != part.end() && *type == "text" && value != part.end() && value->is_string())
      text += value->get_ref<const std::string&>();
  }
  return text;
}

McpClient::McpClient(std::unique_ptr<platform::PipedChild> child, std::string name)
    : child_(std::move(child)), server_name_(std::move(name)) {
  // The readers use the child, the inbox and the tail at once, so they start in the body, when
  // every member has been initialised.
  output_reader_ = std::thread([this] { read_output(); });
  error_reader_ = std::thread([this] { read_errors(); });
}

McpClient::~McpClient() { shutdown(); }

std::unique_ptr<McpClient> McpClient::start(const McpServerConfig& config) {
  platform::SpawnOptions options;
  options.argv.push_back(config.command);
  options.argv.insert(options.argv.end(), config.args.begin(), config.args.end());
  options.env = env_pairs(config.env);
  auto started = platform::spawn_piped(options);
  if (!std::holds_alternative<std::unique_ptr<platform::PipedChild>>(started))
    throw McpError("无法启动 MCP 服务：" + config.command);
  std::unique_ptr<McpClient> client(new McpClient(
      std::move(std::get<std::unique_ptr<platform::PipedChild>>(started)), config.name));

  Json params = {{"protocolVersion", "2024-11-05"},
                 {"capabilities", Json::object()},
                 {"clientInfo", {{"name", "ondrix"}, {"version", "0.1.0"}}}};
  // A failure unwinds through the destructor, which stops the server.
  const Json result = client->request("initialize", std::move(params), kInitializeLimit);
  if (result.is_object()) {
    auto info = result.find("serverInfo");
    if (info != result.end() && info->is_object()) {
      auto name = info->find("name");
      if (name != info->end() && name->is_string()) client->server_name_ = name->get<std::string>();
    }
  }
  const Json note = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"params", Json::object()}};
  if (!client->child_->write_input(dump_compact(note) + "\n", kInitializeLimit))
    throw McpError("写入 MCP 服务失败");
  return client;
}

void McpClient::read_output() {
  std::string line;
  char buffer[kReadBuffer];
  bool ok = true;
  while (ok) {
    const long n = child_->read(Stream::out, buffer, sizeof buffer);
    if (n <= 0) break;
    const char* p = buffer;
    const char* end = buffer + n;
    while (p < end) {
      const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
      line.append(p, nl ? nl : end);
      p = nl ? nl + 1 : end;
      // Tested on each piece, before a newline is required, so a line without end cannot grow in
      // memory unchecked. Leaving here, or on invalid UTF-8 below, closes the inbox and callers
      // get `closed`.
      if (line.size() > kMaxLine) {
        ok = false;
        break;
      }
      if (!nl) continue;
      std::string_view text(line);
      trim(text);
      // Only objects can be answers; log lines are passed over unparsed.
      if (!text.empty() && text.front() == '{') {
        if (!is_valid_utf8(text)) {
          ok = false;
          break;
        }
        // With exceptions turned off, broken JSON gives a discarded value, which is_object()
        // rejects. The server's own requests and notifications carry neither `result` nor `error`
        // and are dropped here too.
        Json message = Json::parse(text, nullptr, false);
        if (message.is_object() && message.contains("id") &&
            (message.contains("result") || message.contains("error")))
          inbox_.push(std::move(message));
      } else if (!is_valid_utf8(text)) {
        ok = false;
        break;
      }
      line.clear();
    }
  }
  // Wakes a caller whose answer can no longer come, instead of letting it sit out its limit.
  inbox_.close();
}

void McpClient::read_errors() {
  char buffer[kReadBuffer];
  long n;
  while ((n = child_->read(Stream::err, buffer, sizeof buffer)) > 0)
    stderr_tail_.append(buffer, static_cast<size_t>(n));
  stderr_tail_.finish();
}

std::string McpClient::exit_details() {
  // The output can end shortly before the exit status is there, so the status is polled every 5 ms
  // for up to 500 ms. Only with a status is standard error given another 300 ms to end; otherwise
  // the lines kept so far must do, as a living process may hold it open.
  std::optional<int> status = child_->try_exit_status();
  for (auto until = Clock::now() + kExitGrace; !status && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    status = child_->try_exit_status();
  }
  std::string details = status ? "退出码 " + std::to_string(*status) : std::string("输出已关闭");
  const std::string tail = stderr_tail_.text(status ? kStderrGrace : std::chrono::milliseconds(0));
  if (!tail.empty()) details += "；标准错误：" + tail;
  return details;
}

uint64_t McpClient::send_request(const std::string& method, Json params, std::chrono::milliseconds limit) {
  const uint64_t id = next_id_++;
  const Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
  const auto deadline = Clock::now() + limit;
  if (stopped_ || !child_->write_input(dump_compact(message) + "\n", limit)) {
    // A server that stopped reading its input without ending is as slow as
    // one that does not answer.
    if (!stopped_ && !child_->try_exit_status() && Clock::now() >= deadline)
      throw McpError("MCP 服务响应超时（" + method + "）");
    // The server is gone: say how it ended instead of only guessing.
    throw McpError(std::string("写入 MCP 服务失败（进程可能已退出）") +
                   (stopped_ ? "" : "：" + exit_details()));
  }
  return id;
}

Inbox::Wait McpClient::next_answer(Clock::time_point deadline, Json& out) { return inbox_.pop_until(deadline, out); }

Json McpClient::request(const std::string& method, Json params, std::chrono::milliseconds limit) {
  // Answers left over from requests that timed out would be taken for this one's. For the same
  // reason, do not call this while a CallWindow on the client has calls pending, since their
  // queued answers would be lost.
  inbox_.clear();
  // One deadline covers sending and waiting: with a limit of 30 s, a write that takes 10 s leaves
  // 20 s for the answer.
  const auto deadline = Clock::now() + limit;
  const uint64_t id = send_request(method, std::move(params), limit);
  Json answer;
  switch (inbox_.pop_until(deadline, answer)) {
    case Inbox::Wait::timed_out: throw McpError("MCP 服务响应超时（" + method + "）");
    case Inbox::Wait::closed: throw McpError("MCP 服务已退出（" + method + "）：" + exit_details());
    case Inbox::Wait::message: break;
  }
  if (!answer_has_id(answer, id)) throw McpError("MCP 响应 id 不匹配");
  return answer_result(std::move(answer));
}

bool answer_has_id(const Json& answer, uint64_t id) {
  auto it = answer.find("id");
  return it != answer.end() && is_exact_id(*it, id);
}

Json answer_result(Json answer) {
  // The presence of `error` decides, whatever its value and even beside a `result`.
  if (auto error = answer.find("error"); error != answer.end())
    throw McpError("MCP 错误：" + dump_compact(*error));
  auto result = answer.find("result");
  return result == answer.end() ? Json(nullptr) : std::move(*result);
}

std::string call_output(const std::string& name, const Json& result) {
  if (result.is_object()) {
    auto flag = result.find("isError");
    // Only a boolean true counts as a failure; the text "true" does not.
    if (flag != result.end() && flag->is_boolean() && flag->get<bool>())
      throw McpError("工具 " + name + " 返回错误：" + dump_compact(result));
  }
  return tool_output_text(result);
}

std::vector<McpTool> McpClient::list_tools() {
  const Json result = request("tools/list", Json::object(), kToolsListLimit);
  // Points into `result`, which must stay alive and unchanged until the loop below is done.
  const Json* tools = nullptr;
  if (result.is_object()) {
    auto it = result.find("tools");
    if (it != result.end() && it->is_array()) tools = &*it;
  }
  if (!tools) throw McpError("tools/list 返回格式异常");
  std::vector<McpTool> out;
  for (const auto& t : *tools) {
    if (!t.is_object()) continue;
    auto name = t.find("name");
    if (name == t.end() || !name->is_string()) continue;
    McpTool tool{name->get<std::string>(), {}};
    if (auto d = t.find("description"); d != t.end() && d->is_string()) tool.description = d->get<std::string>();
    out.push_back(std::move(tool));
  }
  return out;
}

std::string McpClient::call_tool(const std::string& name, Json arguments, std::chrono::milliseconds limit) {
  return call_output(name, request("tools/call", Json{{"name", name}, {"arguments", std::move(arguments)}}, limit));
}

void McpClient::shutdown() {
  if (stopped_) return;
  // Set before anything else, so a repeated call returns at once and later requests fail without
  // writing to the child.
  stopped_ = true;
  child_->write_input("\n", std::chrono::milliseconds(0));
  child_->kill_and_wait();
  // A grandchild that inherited the pipes could keep them open: do not wait
  // for their end.
  child_->interrupt_reads();
  // A reader may sit in a blocking read, so joining comes after the interruption. Both threads
  // must have ended before the members they use are destroyed.
  if (output_reader_.joinable()) output_reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
}

}  // namespace ondrix::mcp
