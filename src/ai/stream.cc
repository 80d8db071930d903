/*
 * Runs a chat request on its own thread and turns the provider's streamed answer into events.
 * http_post hands body pieces to a LineSplitter, whose lines go to on_line; the text found there
 * gathers in the whole reply and in a batch for the next delta. Threads share the registry of
 * cancel flags: start_stream adds a flag before the launch, cancel_stream sets it, and the job
 * polls it and leaves the registry just before its final event.
 */
#include "ai/stream.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "ai/http_client.h"
#include "ai/line_splitter.h"
#include "ai/provider.h"
#include "util/unicode_text.h"
#include "util/utf8.h"

namespace ondrix::ai {
namespace {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

std::atomic<uint64_t> g_next_job_id{1};

// Job id -> cancel flag. The lock is held for one insert, lookup or removal.
struct CancelRegistry {
  std::mutex mutex;
  // The job holds the flag too, so it stays valid after the entry is erased.
  std::map<uint64_t, CancelFlag> flags;
};

CancelRegistry& registry() {
  static CancelRegistry* r = new CancelRegistry;  // never destroyed: jobs may outlive statics
  return *r;
}

void unregister(uint64_t id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.flags.erase(id);
}

constexpr size_t kErrorBodyLimit = 1 << 20;
constexpr size_t kErrorQuoteChars = 300;

struct Job {
  uint64_t id;
  config::AppSettings settings;
  Json messages;
  std::string system;
  CancelFlag cancel;
};

// Reads one job's stream and returns its final event.
Event run_job(EventBus& events, const Job& job) {
  const Provider provider = provider_of(job.settings);
  HttpPost request;
  request.url = endpoint_url(job.settings);
  request.headers = auth_headers(job.settings);
  request.body = dump_compact(stream_body(job.settings, job.messages, job.system));
  request.timeout = std::chrono::seconds(300);

  std::string full, pending;
  size_t pending_chars = 0;
  TokenUsage usage;
  bool cancelled = false;
  bool error_status = false;
  std::string error_body;

  // Returning true asks for more lines; false travels back through feed and on_body and stops the
  // reading.
  auto on_line = [&](std::string_view line) -> bool {
    if (!is_valid_utf8(line)) return false;  // ends the reading like the end of the body
    if (job.cancel->load()) {
      cancelled = true;
      return false;
    }
    if (!line.starts_with("data:")) return true;
    const std::string_view data = trim_unicode(line.substr(5));
    if (data.empty() || data == "[DONE]") return true;
    const Json event = Json::parse(data, nullptr, /*allow_exceptions=*/false);
    if (event.is_discarded()) return true;
    // Comes before the test for an empty piece, so an event with token counts but no text still
    // counts.
    take_stream_usage(provider, event, usage);
    std::string piece = stream_piece(provider, event);
    if (piece.empty()) return true;
    // A reply is held whole and sent whole in "agent-done": past the cap the
    // reading ends as if the stream had.
    const bool over = full.size() + piece.size() > kMaxReplyBytes;
    if (over) {
      // With 1,048,570 bytes held, a 10-byte piece would pass the cap of 1,048,576: at most 6
      // bytes of it are kept, fewer if a character would be split.
      piece = std::string(cut_at_char_boundary(piece, kMaxReplyBytes - full.size()));
      piece.append(kCutMarker);
    }
    full += piece;
    pending += piece;
    pending_chars += char_count(piece);
    // Pieces are not split: 10, 10 and 5 characters give totals of 10, 20 and 25, and the third
    // sends all 25 in one delta.
    if (pending_chars >= kDeltaBatchChars) {
      events.emit("agent-delta", {{"id", job.id}, {"text", std::move(pending)}});
      // A moved-from string has an unspecified value, so it is emptied before the next append.
      pending.clear();
      pending_chars = 0;
    }
    return !over;
  };

  LineSplitter splitter;
  bool reading = true;  // false once a line stopped the reading
  HttpSink sink;
  sink.on_head = [&](long status) { error_status = status < 200 || status > 299; };
  sink.on_body = [&](std::string_view piece) {
    if (error_status) {
      // The size is tested before the append, so the stored text can pass 1 MiB by part of one
      // piece. Later pieces are dropped; a JSON body cut short this way no longer parses and is
      // quoted as plain text.
      if (error_body.size() < kErrorBodyLimit) error_body.append(piece);
      return true;
    }
    reading = splitter.feed(piece, on_line);
    return reading;
  };
  const HttpOutcome outcome = http_post(request, sink, job.cancel.get());

  auto error = [&](std::string message) {
    return Event{"agent-error", {{"id", job.id}, {"error", std::move(message)}}};
  };
  // Cancelling is tested first, so a requested stop is not reported as a failed request.
  if (cancelled || outcome.failure == HttpFailure::cancelled) return error(kCancelled);
  if (outcome.failure == HttpFailure::client) return error("HTTP 客户端创建失败：" + outcome.error);
  if (outcome.failure == HttpFailure::send) return error("请求失败：" + outcome.error);
  if (error_status) {
    // A body that broke off is not quoted: the emptied text fails to parse, and the message ends
    // after the status.
    if (outcome.failure == HttpFailure::read) error_body.clear();
    const Json body = Json::parse(error_body, nullptr, /*allow_exceptions=*/false);
    std::optional<std::string> detail;
    if (!body.is_discarded()) detail = error_detail(body);
    if (!detail) detail = first_chars(error_body, kErrorQuoteChars);
    return error("AI 服务返回 " + std::to_string(outcome.status) + "：" + *detail);
  }
  // The body ended, broke off or timed out: what arrived is the reply.
  if (reading) splitter.finish(on_line);
  // finish may run on_line again, which can notice a cancellation.
  if (cancelled) return error(kCancelled);
  // Sends the batch that stayed below the threshold, so the deltas joined together equal the final
  // text.
  if (!pending.empty()) events.emit("agent-delta", {{"id", job.id}, {"text", std::move(pending)}});
  if (full.empty()) return error(kEmptyReply);
  Json done = {{"id", job.id}, {"text", std::move(full)}};
  if (usage.known()) done["usage"] = {{"input", *usage.input}, {"output", *usage.output}};
  return Event{"agent-done", std::move(done)};
}

}  // namespace

Json conversation_messages(const Json& messages) {
  Json out = Json::array();
  for (const auto& m : messages) {
    // A missing or non-text role throws out of this function.
    const auto& role = m.at("role").get_ref<const std::string&>();
    if (role == "user" || role == "assistant")
      out.push_back({{"role", role}, {"content", m.at("content")}});
  }
  return out;
}

uint64_t start_stream(EventBus& events, config::AppSettings settings, Json messages,
                      std::string system, const ThreadLauncher& launch) {
  const uint64_t id = g_next_job_id.fetch_add(1);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    // Registered before the launch: a quick job could otherwise unregister first and leave its
    // entry behind for good, and a cancel right after the start would find nothing.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.flags.emplace(id, flag);
  }
  auto job = std::make_shared<Job>(
      Job{id, std::move(settings), std::move(messages), std::move(system), flag});
  try {
    launch([&events, job] {
      Event final;
      try {
        final = run_job(events, *job);
      } catch (const std::exception& e) {
        final = {"agent-error", {{"id", job->id}, {"error", std::string("AI 线程异常：") + e.what()}}};
      }
      // By the time the final event is handled, stream_registered is false for this job and a
      // cancel has no effect.
      unregister(job->id);
      events.emit(final.name, std::move(final.payload));
    });
  } catch (const std::exception& e) {
    unregister(id);
    // Emitted on the caller's thread, before the caller has received the id.
    events.emit("agent-error", {{"id", id}, {"error", std::string("AI 线程启动失败：") + e.what()}});
  }
  return id;
}

// Does not wait: the job may still send deltas until it next looks at the flag.
void cancel_stream(uint64_t id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.flags.find(id); it != r.flags.end()) it->second->store(true);
}

void cancel_all_streams() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [id, flag] : r.flags) flag->store(true);
}

bool stream_registered(uint64_t id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.flags.count(id) != 0;
}

}  // namespace ondrix::ai
