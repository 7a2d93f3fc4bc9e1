// TWebModule1: receives every HTTP request and decides who answers it.
//
// In order: the actions "/ReverseString" (the start page), "/ServerFunctionInvoker" (the invoker
// page, for local callers only) and "/" (paths compared without regard to letter case); then
// every path beginning with "/datasnap" goes to the REST dispatcher (and is counted); "/status",
// "/status.json" and "/metrics" answer callers that web/monitoring_access.h admits, others 403;
// GET/HEAD requests for css, js and png files go to the static-file server; whatever is left is
// redirected to "/".
// Templates and static files are found in the site's folder, env.Files().site (templates in the
// folder "templates", any letter case). A static request for a file named serverfunctions.js
// (js/serverfunctions.js, which the pages load) answers the client script that the method
// catalogue makes, from memory: nothing is written into the site, which may be read-only.
//
// One instance serves all requests, on many threads at once: it keeps no per-request state,
// and its session manager synchronises itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "rest/http_types.h"
#include "rest/rest_dispatcher.h"
#include "rest/session_manager.h"
#include "web/monitoring.h"

namespace rostermark {
class ClientIdKeys;
}  // namespace rostermark

namespace rostermark::web {

class TWebModule1 {
 public:
  // env: the host of every session's methods and of the pages' date; keys: the client-ID and
  // SID keys of every session's methods. Both must outlive the module. params: the program's
  // command-line parameters, whose switches "ne" and "se" every session's methods read.
  TWebModule1(const platform::Env& env, const ClientIdKeys& keys,
              std::vector<std::string> params = {});

  // The HTTP server's request handler.
  void HandleRequest(const rest::HttpRequest& request, rest::HttpResponse& response) const;
  // The HTTP server's never-blocks test: true iff HandleRequest answers the request from memory,
  // which holds for a REST call of a method that the method catalogue declares never blocking
  // (its session, argument errors and refusals included). Never throws.
  bool NeverBlocks(const rest::HttpRequest& request) const;

  // The process's REST sessions (ended by the service on pause and stop), at most "MaxSessions"
  // of the settings as read when the module was made.
  rest::SessionManager& Sessions() { return sessions_; }
  // The state behind /status and /metrics: the operation log the service's own jobs record in,
  // and their board.
  Monitoring& Monitor() { return monitoring_; }

  // True iff the peer address is exactly "127.0.0.1", "0:0:0:0:0:0:0:1" or "::1".
  static bool IsLocalRequest(const rest::HttpRequest& request);

 private:
  std::string ProducePage(const rest::HttpRequest& request, const std::string& template_name) const;
  // Answers /status, /status.json and /metrics; false for any other path.
  bool MonitoringAction(const rest::HttpRequest& request, rest::HttpResponse& response) const;
  std::string ServerFunctionInvokerHTMLTag(const rest::HttpRequest& request,
                                           std::string_view tag_name) const;
  void WebModuleDefaultAction(const rest::HttpRequest& request, rest::HttpResponse& response) const;
  // Answers a static request itself (true) when it is one for the client script.
  bool WebFileDispatcher1BeforeDispatch(const std::string& file_name,
                                        rest::HttpResponse& response) const;

  const platform::Env& env_;
  mutable Monitoring monitoring_;  // safe on any thread
  rest::SessionManager sessions_;
  rest::RestDispatcher rest_;
};

}  // namespace rostermark::web
