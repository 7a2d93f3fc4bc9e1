// The embedded HTTP server: listening bindings, default port, active flag.
//
// Switched active with an empty bindings list, it listens on every IPv4 address and, where the
// host has IPv6, on every IPv6 address (an IPv6-only socket, so an IPv4 peer reads
// "127.0.0.1", never "::ffff:127.0.0.1"), both at the default port. Connections are served by an
// event loop (HTTP/1.1 keep-alive) and cost no thread while they wait; the handler runs on one
// of `max_concurrent` request slots (see request_slots.h). A request that finds no free slot
// within `slot_wait` is answered 503 with a Retry-After header. A request that the never-blocks
// test accepts is answered at once on the event loop's thread instead, without a slot: its
// handler must compute the answer in memory (short locks at most, no files, tools or waits),
// since every connection of that event-loop thread waits meanwhile.
// Bad input is bounded: request line and headers (414/431), request bodies (read and discarded
// up to `max_body`, else 413), idle connections (closed after `idle_timeout`), and connections
// (see ConnectionLimits): beyond the total or the per-address limit a new connection is closed at
// once, and one that has not sent a complete request header within the header deadline of its
// opening or of its previous answer is closed, however many bytes trickle in meanwhile. The total
// is held below what the process's descriptor limit allows, so running out of descriptors never
// turns the event loop into a busy loop.
//
// Bindings, DefaultPort, SetConnectionLimits and SetActive are called from one thread (the
// service thread); the handler runs on the request slots and the event-loop threads,
// concurrently, and so does the never-blocks test (on the event-loop threads). SetActive(false)
// closes the listeners and every open connection at once, also while a handler is still running
// (its answer is discarded); no handler starts after it. Destroying the server switches it off
// and then waits until the handlers still running have ended, so that nothing they use is torn
// down under them (the service itself ends its process without destroying the server).
//
// Backends: libmicrohttpd on Linux (http_server_posix.cpp), the HTTP Server API on Windows
// (http_server_win32.cpp); the request slots, the 503 and the never-blocks path are shared
// (http_serving.h). On Windows the system's HTTP service owns the sockets, which changes this:
// - Listening: one strong wildcard URL ("http://+:<port>/") per port of the bindings, as the API
//   matches its URLs on the Host header rather than on the address a connection came in on; a
//   request that came in on an address that no binding names is answered 421 and closed. Port 0
//   picks a port that a socket bound for a moment was given (the API cannot choose one). A port
//   that a socket of any program holds throws the bind message; the check is made before the
//   URL is registered, so a port another program takes in between goes unnoticed.
// - Bounds the system keeps itself: request line and headers (its registry settings
//   MaxFieldLength and MaxRequestBytes, 16 KiB by default, answered 400; header_memory is
//   unused), the idle and header timeouts (idle_timeout_seconds and header_deadline, in whole
//   seconds), and max_connections; max_per_address has no counterpart. Request bodies are read
//   and discarded up to max_body (413 beyond, and the connection closed).
// - Headers reach the handler with the ones the API knows first (in the order of its header
//   IDs), then the others in the order they came; a known header given twice arrives once.
// - Event threads: the threads that receive from the request queue, event_threads plus
//   max_concurrent of them, on which never-blocking requests are answered.
// - Under Wine 8 (the tests): the timeouts and the connection limit are not implemented, a
//   request is routed by the port in its Host header, and switching inactive leaves open
//   connections open (no request on them is served any more).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rest/http_types.h"

namespace rostermark::web {

using HttpHandler = std::function<void(const rest::HttpRequest&, rest::HttpResponse&)>;
// True iff the handler answers the request without blocking (see above). Must not throw.
using NeverBlocksTest = std::function<bool(const rest::HttpRequest&)>;

namespace detail {
struct HttpListener;
struct HttpState;
}  // namespace detail

struct ConnectionLimits {
  int max_connections = 16384;  // lowered further to what the descriptor limit allows
  int max_per_address = 512;
  std::chrono::milliseconds header_deadline{20000};
};

struct HttpServerOptions {
  int max_concurrent = 32;
  std::chrono::milliseconds slot_wait{30000};
  unsigned idle_timeout_seconds = 60;
  std::size_t max_body = 1 << 20;
  // Request line and headers of one request, and the answer's header. The library zeroes the
  // whole of it after every request (and part of it while answering): at 36 KiB that was 13% of
  // the process's CPU time with 256 busy keep-alive connections, and the service answered 0.71
  // times as many requests a second as nginx; at 16 KiB it answers 1.12-1.22 times as many as
  // at 36 KiB. The price is memory while idle: up to 32 KiB the library takes it from the heap,
  // whose bookkeeping puts one page of every connection in memory at once (10000 idle
  // connections hold 63 MiB, against 23 MiB with the page-by-page mapping the library uses
  // above 32 KiB).
  std::size_t header_memory = 16 * 1024;
  ConnectionLimits connections;
  int event_threads = 2;  // threads of the event loop
};

struct Binding {
  std::string address;     // an IPv4 or IPv6 literal
  std::uint16_t port = 0;  // 0: the default port
};

class HttpServer {
 public:
  // never_blocks may be empty: every request then runs on the request slots.
  explicit HttpServer(HttpHandler handler, HttpServerOptions options = {},
                      NeverBlocksTest never_blocks = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::vector<Binding>& Bindings() { return bindings_; }
  std::uint16_t DefaultPort() const { return default_port_; }
  // Port 0 lets the system choose a free port (tests); BoundPorts() then tells which.
  void SetDefaultPort(std::uint16_t port) { default_port_ = port; }

  // Takes effect from the next switch to active.
  void SetConnectionLimits(const ConnectionLimits& limits) { limits_ = limits; }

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
  ConnectionLimits limits_;
  std::shared_ptr<detail::HttpState> state_;
  std::vector<std::unique_ptr<detail::HttpListener>> listeners_;
  // Threads that stop the listeners of an earlier activation once its requests have ended.
  std::vector<std::thread> retiring_;
};

}  // namespace rostermark::web
