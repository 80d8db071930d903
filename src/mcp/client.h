#pragma once
// One live MCP server: a child process spoken to in JSON-RPC 2.0, one
// compact JSON text per line over its standard input and output. Every call
// blocks its caller until the answer or the time limit; a client is used by
// one thread at a time. Failures throw McpError with a one-line message.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mcp/mcp_config.h"
#include "util/json.h"

namespace ondrix::platform {
class PipedChild;
}

namespace ondrix::mcp {

class McpError : public std::runtime_error {
 public:
  explicit McpError(const std::string& message) : std::runtime_error(message) {}
};

struct McpTool {
  std::string name;
  std::string description;  // empty when the server gives none or a non-text value
};

inline constexpr std::chrono::milliseconds kInitializeLimit{30'000};
inline constexpr std::chrono::milliseconds kToolsListLimit{30'000};

// Answers forwarded by the reader thread; closed when the server's output ends.
class Inbox {
 public:
  void push(Json message);
  void close();
  void clear();
  enum class Wait { message, closed, timed_out };
  Wait pop_until(std::chrono::steady_clock::time_point deadline, Json& out);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Json> messages_;
  bool closed_ = false;
};

// The last lines a server wrote to its standard error, kept while the rest
// is drained and dropped so the server never blocks on a full pipe.
class StderrTail {
 public:
  void append(const char* data, size_t size);
  void finish();
  // Waits up to `limit` for the end of the stream, then gives the kept lines
  // joined by " | " (at most a few hundred bytes, valid UTF-8).
  std::string text(std::chrono::milliseconds limit);

 private:
  void keep_partial_line();  // with mutex_ held
  std::mutex mutex_;
  std::condition_variable ended_;
  std::deque<std::string> lines_;
  std::string partial_;
  bool finished_ = false;
};

class McpClient {
 public:
  // Starts the server and completes the initialisation handshake.
  static std::unique_ptr<McpClient> start(const McpServerConfig& config);
  ~McpClient();  // shuts down when that has not happened yet
  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;

  // The `result` of the answer to this request (null when absent). Answers
  // still waiting from earlier requests are dropped first.
  Json request(const std::string& method, Json params, std::chrono::milliseconds limit);
  // Sends a request without waiting for its answer nor dropping earlier
  // ones, for callers that keep several in flight (see CallWindow); gives
  // its id. Throws when the server cannot be written to within `limit`.
  uint64_t send_request(const std::string& method, Json params, std::chrono::milliseconds limit);
  // The next answer the server sent, whatever its id.
  Inbox::Wait next_answer(std::chrono::steady_clock::time_point deadline, Json& out);
  // How the server ended ("退出码 N" or that only its output closed) and the
  // last lines of its standard error; waits briefly for both.
  std::string exit_details();
  std::vector<McpTool> list_tools();
  // The concatenated text parts of the tool's output (possibly empty).
  std::string call_tool(const std::string& name, Json arguments, std::chrono::milliseconds limit);
  // Stops the server and the reader threads; never fails, safe to repeat.
  void shutdown();

  const std::string& server_name() const { return server_name_; }

 private:
  McpClient(std::unique_ptr<platform::PipedChild> child, std::string name);
  void read_output();
  void read_errors();

  std::unique_ptr<platform::PipedChild> child_;
  std::string server_name_;
  uint64_t next_id_ = 1;
  Inbox inbox_;
  StderrTail stderr_tail_;
  std::thread output_reader_;
  std::thread error_reader_;
  bool stopped_ = false;
};

// Whether the answer's id is exactly `id` (text or fractional ids never are).
bool answer_has_id(const Json& answer, uint64_t id);

// The `result` of an answer (null when absent); throws McpError with the
// server's `error` member when it has one.
Json answer_result(Json answer);

// The text output of the "tools/call" result of the tool `name`; throws
// McpError when the result is flagged `isError`.
std::string call_output(const std::string& name, const Json& result);

// The text output of a "tools/call" result: the `text` of every element of
// `content` whose `type` is "text", in order, with no separator.
std::string tool_output_text(const Json& result);

}  // namespace ondrix::mcp
