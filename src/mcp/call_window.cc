/*
 * Sends tool calls ahead of their answers and settles each one when its answer arrives. call()
 * sends the request and files the callback in pending_; collect() takes one event from the client,
 * be it an answer, a passed deadline or the end of the output, and end() removes the entry and
 * runs its callback. wait() and drain() repeat collect() until the calls they look for have left
 * pending_.
 */
#include "mcp/call_window.h"

#include <algorithm>

namespace ondrix::mcp {

CallWindow::CallWindow(McpClient& client, size_t width) : client_(client), width_(std::max<size_t>(width, 1)) {}

uint64_t CallWindow::call(const std::string& tool, Json arguments, std::chrono::milliseconds limit, CallDone done) {
  while (pending_.size() >= width_) collect();
  uint64_t id = 0;
  try {
    id = client_.send_request("tools/call", Json{{"name", tool}, {"arguments", std::move(arguments)}}, limit);
  } catch (const McpError& e) {
    // The callback gets the failure here and nothing is filed. Request ids start at 1, so wait(0)
    // returns at once.
    done({false, e.what()});
    return 0;
  }
  pending_.emplace(id, Pending{tool, Clock::now() + limit, std::move(done)});
  return id;
}

void CallWindow::wait(uint64_t id) {
  while (pending_.contains(id)) collect();
}

void CallWindow::drain() {
  while (!pending_.empty()) collect();
}

void CallWindow::end(uint64_t id, CallOutcome outcome) {
  auto it = pending_.find(id);
  // `id` must be pending. The entry is erased first, so a callback that uses the window finds this
  // call already gone.
  CallDone done = std::move(it->second.done);
  pending_.erase(it);
  done(std::move(outcome));
}

void CallWindow::collect() {
  if (pending_.empty()) return;
  // The earliest deadline bounds the wait: of two calls sent together with limits of 5 s and 30 s,
  // only the first fails after 5 s.
  auto first_due = std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
    return a.second.deadline < b.second.deadline;
  });
  Json answer;
  switch (client_.next_answer(first_due->second.deadline, answer)) {
    case Inbox::Wait::timed_out: {
      const uint64_t id = first_due->first;
      abandoned_.insert(id);
      end(id, {false, "MCP 服务响应超时（tools/call）"});
      return;
    }
    case Inbox::Wait::closed: {
      const std::string why = "MCP 服务已退出（tools/call）：" + client_.exit_details();
      while (!pending_.empty()) end(pending_.begin()->first, {false, why});
      return;
    }
    case Inbox::Wait::message: break;
  }
  for (auto& [id, call] : pending_) {
    if (!answer_has_id(answer, id)) continue;
    CallOutcome outcome{true, {}};
    try {
      outcome.text = call_output(call.tool, answer_result(std::move(answer)));
    } catch (const McpError& e) {
      outcome = {false, e.what()};
    }
    end(id, std::move(outcome));
    return;
  }
  for (uint64_t id : abandoned_)
    if (answer_has_id(answer, id)) return;
  // An answer to no call here: as with a single request, the call waiting
  // longest takes the blame.
  end(pending_.begin()->first, {false, "MCP 响应 id 不匹配"});
}

}  // namespace ondrix::mcp
