#include "app/stdio_transport.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>

#include "app/dispatcher.h"
#include "util/file_text_json.h"
#include "util/json.h"
#include "util/json_parse.h"

namespace ondrix {
namespace {

// Writes whole lines from any thread.
class LineWriter {
 public:
  LineWriter(std::ostream& out, int out_fd) : out_(out), out_fd_(out_fd) {}
  void write(const Json& message) {
    // Ready text (every note of a vault, alone or as a member of the result)
    // goes out as it is instead of being copied into the line first; text
    // that is a part of a file goes from the file to `out_fd_`.
    std::lock_guard g(mutex_);
    try {
      write_compact(message, out_, out_fd_);
    } catch (const std::exception& e) {
      // The line is cut short; ending it keeps the next one whole.
      std::cerr << "ondrix: a reply was cut short: " << e.what() << "\n";
    }
    out_ << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
  const int out_fd_;
};

Json reply_line(Json id, bool ok, Json value) {
  Json line = {{"id", std::move(id)}, {"ok", ok}};
  line[ok ? "result" : "error"] = std::move(value);
  return line;
}

// Skips blank lines; false at the end of the input.
bool next_request_line(std::istream& in) {
  using traits = std::streambuf::traits_type;
  std::streambuf* buffer = in.rdbuf();
  for (auto c = buffer->sgetc();; c = buffer->sgetc()) {
    if (c == traits::eof()) return false;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
    buffer->sbumpc();
  }
}

}  // namespace

int run_stdio(Dispatcher& dispatcher, std::istream& in, std::ostream& out, int out_fd) {
  LineWriter writer(out, out_fd);
  auto subscription = dispatcher.app().events.subscribe(
      [&writer](const Event& e) { writer.write({{"event", e.name}, {"payload", e.payload}}); });

  std::mutex mutex;
  std::condition_variable all_answered;
  size_t outstanding = 0;

  // Each request is parsed straight from the input, so a long byte array is
  // never held as text and as a tree at once.
  while (next_request_line(in)) {
    Json request;
    try {
      request = parse_json_line_limited(in);
    } catch (const JsonInputError& e) {
      writer.write({{"id", nullptr}, {"ok", false}, {"error", std::string("请求不是有效的 JSON：") + e.what()}});
      continue;
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      writer.write({{"id", request.is_object() ? request.value("id", Json()) : Json()},
                    {"ok", false},
                    {"error", "请求缺少命令名（cmd）"}});
      continue;
    }
    Json id = request.value("id", Json());
    Json args = Json::object();
    if (auto it = request.find("args"); it != request.end()) args = std::move(*it);
    {
      std::lock_guard g(mutex);
      ++outstanding;
    }
    dispatcher.submit(request["cmd"].get<std::string>(), std::move(args), [&, id](Reply reply) {
      // `reply` lives on while its line is written: it keeps open the files
      // the answer is sent from.
      writer.write(reply_line(id, reply.ok, std::move(reply.value)));
      std::lock_guard g(mutex);
      if (--outstanding == 0) all_answered.notify_all();
    });
  }
  std::unique_lock l(mutex);
  all_answered.wait(l, [&] { return outstanding == 0; });
  return 0;
}

}  // namespace ondrix
