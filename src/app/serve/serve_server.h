#pragma once
// Serve mode as an object: the page, the command surface (/ipc/COMMAND) and
// the event streams (/events) on one loopback port, guarded by a per-launch
// token. run_serve() drives one; tests and benchmarks start their own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/event_bus.h"
#include "app/serve/http_server.h"
#include "app/serve/serve.h"

namespace ondrix::serve {

class EventStream;

class ServeServer {
 public:
  // Runs one command and calls `done` exactly once with its reply, on any thread.
  using SubmitFn = std::function<void(std::string command, Json args, std::function<void(Reply)> done)>;

  // Commands go to `dispatcher`, events come from its application's bus.
  ServeServer(Dispatcher& dispatcher, ServeOptions options);
  // Commands go to `submit`, events come from `events`; vault files come
  // from `state` (none when null).
  ServeServer(SubmitFn submit, EventBus& events, ServeOptions options, AppState* state = nullptr);
  ~ServeServer();  // stops
  ServeServer(const ServeServer&) = delete;
  ServeServer& operator=(const ServeServer&) = delete;

  // Binds the address and serves on a background thread. Throws
  // std::runtime_error when the address cannot be bound.
  void start();
  // Ends the event streams and the commands still waited for, then stops
  // serving and waits for the requests in progress. Idempotent.
  void stop();

  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // http://127.0.0.1:PORT/?token=TOKEN
  std::string url() const;
  // Event streams currently open.
  size_t event_streams();

 private:
  // Host, Origin and credentials, checked before any body is read.
  std::optional<HttpResponse> admit(const HttpRequest& request) const;
  void handle(HttpRequest request, Respond respond);
  bool origin_allowed(const HttpRequest& request) const;
  bool authorized(const HttpRequest& request) const;
  HttpResponse accept_token(const HttpRequest& request) const;
  void ipc(const HttpRequest& request, std::string command, Respond respond);
  HttpResponse events(const HttpRequest& request);
  HttpResponse asset(const HttpRequest& request) const;
  HttpResponse vault_asset(const HttpRequest& request) const;

  SubmitFn submit_;
  EventBus& bus_;
  AppState* state_;
  ServeOptions options_;
  std::string token_;
  uint16_t port_ = 0;
  std::vector<std::string> allowed_hosts_;  // "127.0.0.1:PORT", …
  std::unique_ptr<HttpServer> http_;

  std::mutex stop_mutex_;
  std::atomic<bool> stopping_{false};
  std::mutex streams_mutex_;
  std::vector<std::weak_ptr<EventStream>> streams_;  // guarded by streams_mutex_
};

}  // namespace ondrix::serve
