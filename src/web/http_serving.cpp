/*
 * Holds the steps the server backends share: opening and closing the request state around a start,
 * and choosing the answer to a request. Headers are judged first; a request that passes reaches
 * the handler through RunHandler, either directly or from a slot by way of AnswerFromSlot.
 */
#include "web/http_serving.h"

#include <cstdlib>

#include "platform/text.h"
#include "web/message_framing.h"

namespace rostermark::web::detail {

StartGuard::StartGuard(HttpState& state) : state_(state) {
  state_.slots.SetOpen(true);
  // Stored last with release, so a thread that reads true with acquire also finds the slots open.
  state_.serving.store(true, std::memory_order_release);
}

StartGuard::~StartGuard() {
  if (started_) return;
  state_.serving.store(false, std::memory_order_release);
  state_.slots.SetOpen(false);
}

rest::HttpResponse PlainAnswer(int status, std::string body) {
  rest::HttpResponse response;
  response.status = status;
  response.content_type = "text/plain";
  response.body = std::move(body);
  return response;
}

void RunHandler(HttpState& state, const rest::HttpRequest& request, rest::HttpResponse& response) {
  try {
    state.handler(request, response);
  } catch (...) {
    // Replaces the whole response, so headers or body the handler had set before throwing are not
    // sent.
    response = PlainAnswer(500, "Internal Server Error");
  }
}

bool AnswerFromSlot(RequestSlots::Outcome outcome, HttpState& state,
                    const rest::HttpRequest& request, rest::HttpResponse& response) {
  switch (outcome) {
    case RequestSlots::Outcome::kRun:
      RunHandler(state, request, response);
      return true;
    case RequestSlots::Outcome::kBusy:
      response = PlainAnswer(503, "The server is busy. Please try again later.");
      response.headers.emplace_back("Retry-After", "5");
      return true;
    case RequestSlots::Outcome::kClosed:
      break;
  }
  return false;
}

std::optional<rest::HttpResponse> RefusedOnHeaders(const rest::HeaderList& headers,
                                                   std::size_t max_body) {
  if (const auto problem = FramingProblem(headers)) {
    rest::HttpResponse refused = PlainAnswer(400, *problem);
    refused.headers.emplace_back("Connection", "close");
    return refused;
  }
  // The framing is sound, so every Content-Length present is one and the same number.
  for (const auto& [name, value] : headers) {
    // With max_body 1000, "1000" passes and "1001" is refused. A number too big for strtoull comes
    // back as its largest value, so it is refused under any smaller limit.
    if (text::EqualsIgnoreCase(name, "Content-Length") &&
        std::strtoull(value.c_str(), nullptr, 10) > max_body) {
      return PlainAnswer(413, "Request body too large");
    }
  }
  return std::nullopt;
}

}  // namespace rostermark::web::detail
