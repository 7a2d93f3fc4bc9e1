#include "web/http_server.h"

// What the backends share. Each has the rest in http_server_posix.cpp or http_server_win32.cpp:
// construction and destruction (which need its listeners complete), Start, Stop, BoundPorts.
namespace rostermark::web {

bool HttpServer::Active() const { return !listeners_.empty(); }

void HttpServer::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    Start();
  } else {
    Stop();
  }
}

}  // namespace rostermark::web
