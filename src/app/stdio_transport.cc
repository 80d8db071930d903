#include "app/stdio_transport.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "app/dispatcher.h"
#include "util/decode_error.h"
#include "util/json.h"

namespace ondrix {
namespace {

// Writes whole lines from any thread.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void write(const Json& message) {
    const auto line = dump_compact(message);
    std::lock_guard g(mutex_);
    out_ << line << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

Json reply_line(const Json& id, const Reply& reply) {
  Json line = {{"id", id}, {"ok", reply.ok}};
  line[reply.ok ? "result" : "error"] = reply.value;
  return line;
}

}  // namespace

int run_stdio(Dispatcher& dispatcher, std::istream& in, std::ostream& out) {
  LineWriter writer(out);
  auto subscription = dispatcher.app().events.subscribe(
      [&writer](const Event& e) { writer.write({{"event", e.name}, {"payload", e.payload}}); });

  std::mutex mutex;
  std::condition_variable all_answered;
  size_t outstanding = 0;

  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json request;
    try {
      request = Json::parse(line);
    } catch (const Json::exception& e) {
      writer.write({{"id", nullptr}, {"ok", false}, {"error", "请求不是有效的 JSON：" + describe_decode_error(e)}});
      continue;
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      writer.write({{"id", request.is_object() ? request.value("id", Json()) : Json()},
                    {"ok", false},
                    {"error", "请求缺少命令名（cmd）"}});
      continue;
    }
    Json id = request.value("id", Json());
    Json args = request.value("args", Json::object());
    {
      std::lock_guard g(mutex);
      ++outstanding;
    }
    dispatcher.submit(request["cmd"].get<std::string>(), std::move(args), [&, id](Reply reply) {
      writer.write(reply_line(id, reply));
      std::lock_guard g(mutex);
      if (--outstanding == 0) all_answered.notify_all();
    });
  }
  std::unique_lock l(mutex);
  all_answered.wait(l, [&] { return outstanding == 0; });
  return 0;
}

}  // namespace ondrix
