#pragma once
// Streamed agent replies: each request becomes a job with its own id and
// thread, reporting "agent-delta" events while text arrives and ending with
// exactly one "agent-done" or "agent-error". A job can be cancelled by id.
#include <cstdint>
#include <string>

#include "ai/background.h"
#include "app/event_bus.h"
#include "config/settings.h"
#include "util/json.h"

namespace ondrix::ai {

// Characters of pending text that trigger an "agent-delta".
inline constexpr size_t kDeltaBatchChars = 24;
inline constexpr const char* kCancelled = "已取消";
// The most one streamed reply may hold (bytes); it travels whole in
// "agent-done", which has to stay well below what the page's transports
// carry in one event. A longer reply ends there, marked with "…".
inline constexpr size_t kMaxReplyBytes = 1024 * 1024;
inline constexpr const char* kEmptyReply = "AI 返回内容为空（流中断或被安全策略拦截）";

// Keeps, in order, the messages whose role is exactly "user" or "assistant",
// as {role, content}. `messages` holds objects with text `role` and `content`.
Json conversation_messages(const Json& messages);

// Takes the next job id, registers its cancel flag and starts its thread with
// `launch`. `events` must outlive the job. When the thread cannot start, the
// registration is undone and the job ends at once with "agent-error".
uint64_t start_stream(EventBus& events, config::AppSettings settings, Json messages,
                      std::string system, const ThreadLauncher& launch = launch_detached);

// Sets the job's cancel flag when the job is registered; otherwise nothing.
void cancel_stream(uint64_t id);

// Sets the cancel flag of every registered job.
void cancel_all_streams();

// Whether job `id` is still registered (it has not finished).
bool stream_registered(uint64_t id);

}  // namespace ondrix::ai
