// The REST calling convention: /datasnap/rest/<class>/<method>/<arg>/<arg>...
//
// Finds or opens the caller's session (query "SESSIONID" or "sid", else the "Pragma" item
// "dssession=<id>"), binds the decoded path segments to the method's parameters through the
// method catalogue, calls the session's TServerMonitor and answers {"result":[<value>]} with
// the header "Pragma: dssession=<id>,dssessionexpires=<ms>". Refusals and errors answer with the
// status codes and texts of the wire contract (403 unknown session, 409 converter parameter,
// 500 {"error":...}, 501 unknown command or protocol, 404 wrong context).
// Safe on any thread; the session manager is shared.
#pragma once

#include "rest/http_types.h"
#include "rest/session_manager.h"

namespace rostermark::rest {

class RestDispatcher {
 public:
  explicit RestDispatcher(SessionManager& sessions) : sessions_(sessions) {}

  // REQUIRES: the path begins with "/datasnap", letter case ignored.
  void Dispatch(const rest::HttpRequest& request, rest::HttpResponse& response) const;

 private:
  SessionManager& sessions_;
};

}  // namespace rostermark::rest
