// The embedded HTTP server: listening bindings, default port, active flag.
//
// Switched active with an empty bindings list, it listens on every IPv4 address and, where the
// host has IPv6, on every IPv6 address (an IPv6-only socket, so an IPv4 peer reads
// "127.0.0.1", never "::ffff:127.0.0.1"), both at the default port. Each connection is served on
// a thread of its own (HTTP/1.1 keep-alive), which also runs the handler; at most
// `max_concurrent` requests run at the same time (see request_slots.h). A request that finds no
// free slot within `slot_wait` is answered 503 with a Retry-After header.
// Bad input is bounded: request line and headers (414/431), idle connections (closed after
// `idle_timeout`), request bodies (read and discarded up to `max_body`, else 413).
//
// Bindings, DefaultPort and SetActive are called from one thread (the service thread); the
// handler runs on the connection threads, concurrently. SetActive(false) closes the listeners and
// every open connection at once, also while a handler is still running (its answer is discarded).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web/http_types.h"

namespace rostermark::web {

using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;

namespace detail {
struct HttpListener;
struct HttpState;
}  // namespace detail

struct HttpServerOptions {
  int max_concurrent = 32;
  std::chrono::milliseconds slot_wait{30000};
  unsigned idle_timeout_seconds = 60;
  std::size_t max_body = 1 << 20;
  std::size_t header_memory = 32 * 1024;  // request line and headers of one request
};

struct Binding {
  std::string address;     // an IPv4 or IPv6 literal
  std::uint16_t port = 0;  // 0: the default port
};

class HttpServer {
 public:
  explicit HttpServer(HttpHandler handler, HttpServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::vector<Binding>& Bindings() { return bindings_; }
  std::uint16_t DefaultPort() const { return default_port_; }
  // Port 0 lets the system choose a free port (tests); BoundPorts() then tells which.
  void SetDefaultPort(std::uint16_t port) { default_port_ = port; }

  bool Active() const;
  // Switching active opens the listeners; throws Exception when one cannot listen (for an
  // address in use: "Could not bind socket. Address and port are already in use."), and then
  // nothing listens. Switching inactive never throws.
  void SetActive(bool active);

  // The ports of the open listeners, in binding order (empty when inactive).
  std::vector<std::uint16_t> BoundPorts() const;

 private:
  void Start();
  void Stop();

  std::vector<Binding> bindings_;
  std::uint16_t default_port_ = 8080;
  std::shared_ptr<detail::HttpState> state_;
  std::vector<std::unique_ptr<detail::HttpListener>> listeners_;
};

}  // namespace rostermark::web
