#pragma once
// A local HTTP server on 127.0.0.1 standing in for the AI provider: it records
// every request and answers with whatever the test scripted, plain or as a
// chunked event stream, and can stall or break off on purpose.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "util/json.h"

namespace ondrix::testing {

struct ScriptedReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;                 // a plain answer
  bool stream = false;              // answer with `chunks` as a chunked stream
  std::vector<std::string> chunks;  // sent one write each
  bool stall_before_head = false;   // nothing at all until release()
  bool stall_after_chunks = false;  // the chunks, then silence until release()
  bool cut_after_chunks = false;    // the chunks, then the connection drops
};

struct RecordedRequest {
  std::string path;
  httplib::Headers headers;
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class FakeProvider {
 public:
  FakeProvider() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(12); };
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeProvider() {
    stopping_ = true;
    release();
    server_.stop();
    thread_.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void reply(ScriptedReply r) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(r);
  }

  // Answers the next requests with these, in order, before falling back to
  // the reply set with reply().
  void reply_in_turn(std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mutex_);
    queued_ = std::move(replies);
    next_queued_ = 0;
  }

  // Ends every stall, present and future.
  void release() {
    released_ = true;
  }

  std::vector<RecordedRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Waits until `n` requests have arrived (false after `limit`).
  bool wait_for_requests(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
  }

  // Settings that point at this server with a valid key.
  config::AppSettings settings(const std::string& provider = "openai", const std::string& suffix = "/v1") const {
    config::AppSettings s;
    s.ai_provider = provider;
    s.ai_base_url = base_url() + suffix;
    s.ai_api_key = "sk-test-key";
    s.ai_model = "test-model";
    return s;
  }

 private:
  void wait_for_release() {
    while (!released_ && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    ScriptedReply r;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({req.path, req.headers, req.body});
      r = next_queued_ < queued_.size() ? queued_[next_queued_++] : reply_;
    }
    arrived_.notify_all();
    if (r.stall_before_head) wait_for_release();
    res.status = r.status;
    if (!r.stream) {
      res.set_content(r.body, r.content_type.c_str());
      return;
    }
    res.set_chunked_content_provider(
        r.content_type.c_str(), [this, r](size_t, httplib::DataSink& sink) {
          for (const auto& c : r.chunks) {
            if (!sink.write(c.data(), c.size())) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          if (r.stall_after_chunks) wait_for_release();
          if (r.cut_after_chunks) return false;
          sink.done();
          return true;
        });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  ScriptedReply reply_;
  std::vector<ScriptedReply> queued_;
  size_t next_queued_ = 0;
  std::vector<RecordedRequest> requests_;
  std::atomic<bool> released_{false};
  std::atomic<bool> stopping_{false};
};

// One server-sent event line carrying `json`.
inline std::string sse(const Json& json) { return "data: " + dump_compact(json) + "\n\n"; }

inline std::string openai_delta(const std::string& text) {
  return sse({{"choices", {{{"delta", {{"content", text}}}}}}});
}

inline std::string anthropic_delta(const std::string& text) {
  return sse({{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", text}}}});
}

}  // namespace ondrix::testing
