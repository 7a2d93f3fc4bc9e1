// What the HTTP server's backends (libmicrohttpd on Linux, the HTTP Server API on Windows) share:
// the state of one server across its activations, and the answers they give alike.
//
// Internal to the web layer's HTTP server; see http_server.h for the contract it serves. The
// helpers are pure but for RunHandler and AnswerFromSlot, which run the handler; any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "rest/http_types.h"
#include "web/http_server.h"
#include "web/request_slots.h"

namespace rostermark::web::detail {

struct HttpState {
  HttpHandler handler;
  NeverBlocksTest never_blocks;
  HttpServerOptions options;
  RequestSlots slots;
  // False from the moment the server is being switched off: no handler starts on the event
  // loop any more (the closed slots refuse theirs).
  std::atomic<bool> serving{false};
  HttpState(HttpHandler h, NeverBlocksTest n, HttpServerOptions o)
      : handler(std::move(h)),
        never_blocks(std::move(n)),
        options(o),
        slots(o.max_concurrent, o.slot_wait) {}
};

// Opens the state for requests (the slots open, serving) while a backend starts, before its
// first listener takes a connection; closes it again when destroyed unless Started() was called
// (the start failed).
class StartGuard {
 public:
  explicit StartGuard(HttpState& state);
  ~StartGuard();
  StartGuard(const StartGuard&) = delete;
  StartGuard& operator=(const StartGuard&) = delete;
  void Started() { started_ = true; }

 private:
  HttpState& state_;
  bool started_ = false;
};

rest::HttpResponse PlainAnswer(int status, std::string body);

// Runs the handler; what it lets escape answers 500.
void RunHandler(HttpState& state, const rest::HttpRequest& request, rest::HttpResponse& response);

// What a request handed to the slots is answered once they are done with it: the handler's
// answer (kRun, run here), 503 with Retry-After (kBusy). False for kClosed: the server is being
// switched off and the connection is closed without an answer.
bool AnswerFromSlot(RequestSlots::Outcome outcome, HttpState& state,
                    const rest::HttpRequest& request, rest::HttpResponse& response);

// The answer to a request refused on its headers alone, before its body is read, or nullopt:
// 400 with "Connection: close" for a body whose length could be read two ways (see
// message_framing.h), 413 for a Content-Length beyond max_body.
std::optional<rest::HttpResponse> RefusedOnHeaders(const rest::HeaderList& headers,
                                                   std::size_t max_body);

}  // namespace rostermark::web::detail
