#include "web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/error.h"
#include "platform/unique_fd.h"
#include "web/message_framing.h"
#include "web/request_slots.h"

namespace rostermark::web {

namespace detail {
struct HttpState {
  HttpHandler handler;
  HttpServerOptions options;
  RequestSlots slots;
  HttpState(HttpHandler h, HttpServerOptions o)
      : handler(std::move(h)), options(o), slots(o.max_concurrent, o.slot_wait) {}
};

struct HttpListener {
  std::shared_ptr<HttpState> state;
  std::uint16_t port = 0;
  MHD_Daemon* daemon = nullptr;
  std::mutex mu;
  std::set<int> connections;  // sockets of the open connections; GUARDED_BY(mu)
  ~HttpListener() {
    if (daemon != nullptr) MHD_stop_daemon(daemon);
  }
};
}  // namespace detail

using detail::HttpListener;
using detail::HttpState;

namespace {

// Per-request bookkeeping between the calls of the access handler.
struct RequestContext {
  std::size_t body_bytes = 0;
  bool answered = false;
  HeaderList headers;  // read when the headers are in
};

[[noreturn]] void ThrowBindError(int err) {
  if (err == EADDRINUSE) {
    throw Exception("Could not bind socket. Address and port are already in use.");
  }
  throw Exception(std::string("Could not bind socket. ") + std::strerror(err));
}

// Opens a listening socket; an IPv6 one is IPv6-only. Returns no descriptor (errno set) on
// failure.
platform::UniqueFd OpenListener(const std::string& address, std::uint16_t port, bool* is_ipv6) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
    *is_ipv6 = false;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
    *is_ipv6 = true;
  } else {
    throw Exception("Invalid binding address: " + address);
  }
  platform::UniqueFd fd(socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  const int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (*is_ipv6) setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      listen(fd.get(), SOMAXCONN) != 0) {
    const int err = errno;
    fd.Close();
    errno = err;
  }
  return fd;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
  if (storage.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

std::string PeerAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  const sockaddr* addr = info->client_addr;
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof(text));
  } else if (addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text,
              sizeof(text));
  }
  return text;
}

MHD_Result CollectValue(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<HeaderList*>(cls)->emplace_back(key != nullptr ? key : "",
                                              value != nullptr ? value : "");
  return MHD_YES;
}

MHD_Result Answer(MHD_Connection* connection, const HttpResponse& response) {
  MHD_Response* r = MHD_create_response_from_buffer(
      response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY);
  if (r == nullptr) return MHD_NO;
  if (!response.content_type.empty()) {
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
  }
  for (const auto& [name, value] : response.headers) {
    MHD_add_response_header(r, name.c_str(), value.c_str());
  }
  const MHD_Result result =
      MHD_queue_response(connection, static_cast<unsigned>(response.status), r);
  MHD_destroy_response(r);
  return result;
}

HttpResponse PlainAnswer(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.content_type = "text/plain";
  response.body = std::move(body);
  return response;
}

// The path arrives undecoded: the REST layer decodes argument segments by its own rules.
size_t KeepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

void RequestCompleted(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  // Takes back the ownership handed to the library when the request began.
  std::unique_ptr<RequestContext> owned(static_cast<RequestContext*>(*context));
  *context = nullptr;
}

// Keeps the listener's table of open connection sockets, so that switching the server off can
// shut them all down at once.
void ConnectionChanged(void* cls, MHD_Connection* connection, void**,
                       MHD_ConnectionNotificationCode code) {
  auto* listener = static_cast<HttpListener*>(cls);
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr) return;
  std::lock_guard lock(listener->mu);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    listener->connections.insert(info->connect_fd);
  } else {
    listener->connections.erase(info->connect_fd);
  }
}

// The access handler: called once when the headers are in, then for each piece of body, then
// once more at the end of the request.
MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char*, size_t* upload_data_size, void** context) {
  auto* listener = static_cast<HttpListener*>(cls);
  HttpState& state = *listener->state;
  if (*context == nullptr) {
    // Owned by the library until RequestCompleted takes it back.
    auto* ctx = std::make_unique<RequestContext>().release();
    *context = ctx;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectValue, &ctx->headers);
    // A body whose length could be read two ways is refused, and the connection with it.
    if (const auto problem = FramingProblem(ctx->headers)) {
      ctx->answered = true;
      HttpResponse refused = PlainAnswer(400, *problem);
      refused.headers.emplace_back("Connection", "close");
      return Answer(connection, refused);
    }
    // A body announced beyond the bound is refused before it is read.
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length != nullptr && std::strtoull(length, nullptr, 10) > state.options.max_body) {
      ctx->answered = true;
      return Answer(connection, PlainAnswer(413, "Request body too large"));
    }
    return MHD_YES;
  }
  auto* ctx = static_cast<RequestContext*>(*context);
  if (*upload_data_size != 0) {
    // Request bodies are not used: count and discard them, up to the bound (a chunked body
    // that goes beyond it closes the connection).
    ctx->body_bytes += *upload_data_size;
    *upload_data_size = 0;
    return ctx->body_bytes > state.options.max_body ? MHD_NO : MHD_YES;
  }
  if (ctx->answered) return MHD_YES;
  ctx->answered = true;

  HttpRequest request;
  request.method = method;
  request.path = url;
  request.local_port = listener->port;
  request.remote_address = PeerAddress(connection);
  request.headers = std::move(ctx->headers);
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CollectValue, &request.query);

  HttpResponse response;
  switch (state.slots.Acquire()) {
    case RequestSlots::Outcome::kAcquired: {
      SlotGuard slot(state.slots);
      try {
        state.handler(request, response);
      } catch (...) {
        response = PlainAnswer(500, "Internal Server Error");
      }
      return Answer(connection, response);
    }
    case RequestSlots::Outcome::kBusy: {
      HttpResponse busy = PlainAnswer(503, "The server is busy. Please try again later.");
      busy.headers.emplace_back("Retry-After", "5");
      return Answer(connection, busy);
    }
    case RequestSlots::Outcome::kClosed:
      break;
  }
  return MHD_NO;  // the server is being switched off: close the connection
}

}  // namespace

HttpServer::HttpServer(HttpHandler handler, HttpServerOptions options)
    : state_(std::make_shared<HttpState>(std::move(handler), options)) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Active() const { return !listeners_.empty(); }

void HttpServer::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    Start();
  } else {
    Stop();
  }
}

std::vector<std::uint16_t> HttpServer::BoundPorts() const {
  std::vector<std::uint16_t> ports;
  for (const auto& l : listeners_) ports.push_back(l->port);
  return ports;
}

void HttpServer::Start() {
  struct Planned {
    std::string address;
    std::uint16_t port;
    bool optional;  // the IPv6 wildcard of an empty bindings list: skipped where IPv6 is absent
  };
  std::vector<Planned> plan;
  if (bindings_.empty()) {
    plan = {{"0.0.0.0", default_port_, false}, {"::", default_port_, true}};
  } else {
    for (const auto& b : bindings_)
      plan.push_back({b.address, b.port ? b.port : default_port_, false});
  }

  std::vector<std::unique_ptr<HttpListener>> opened;
  std::uint16_t chosen_port = 0;  // with port 0, later wildcard sockets share the first one's port
  for (const auto& p : plan) {
    bool is_ipv6 = false;
    const std::uint16_t port = (p.port == 0 && bindings_.empty()) ? chosen_port : p.port;
    platform::UniqueFd fd = OpenListener(p.address, port, &is_ipv6);
    if (!fd.valid()) {
      const int err = errno;
      if (p.optional && (err == EAFNOSUPPORT || err == EADDRNOTAVAIL)) continue;
      ThrowBindError(err);  // `opened` closes what was opened so far
    }
    auto listener = std::make_unique<HttpListener>();
    listener->state = state_;
    listener->port = LocalPort(fd.get());
    if (chosen_port == 0) chosen_port = listener->port;
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                           MHD_USE_POLL | MHD_USE_ITC | (is_ipv6 ? MHD_USE_IPv6 : 0);
    listener->daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &OnRequest, listener.get(), MHD_OPTION_LISTEN_SOCKET, fd.get(),
        MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr, MHD_OPTION_NOTIFY_COMPLETED,
        &RequestCompleted, nullptr, MHD_OPTION_NOTIFY_CONNECTION, &ConnectionChanged,
        listener.get(), MHD_OPTION_CONNECTION_TIMEOUT, state_->options.idle_timeout_seconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, state_->options.header_memory,
        MHD_OPTION_CONNECTION_LIMIT, 4096u, MHD_OPTION_END);
    if (listener->daemon == nullptr) {
      throw Exception("Could not start the HTTP server on port " + std::to_string(listener->port));
    }
    fd.release();  // the daemon owns the socket now
    opened.push_back(std::move(listener));
  }
  state_->slots.SetOpen(true);
  listeners_ = std::move(opened);
}

void HttpServer::Stop() {
  if (listeners_.empty()) return;
  // Requests run on the connection threads, and stopping a daemon joins them; a long request
  // (a backup of minutes) must not hold that up. So: refuse new requests, close the listening
  // sockets, and shut down every open connection, which ends idle connections at once and
  // makes a running request's answer fail when it comes.
  state_->slots.SetOpen(false);
  for (auto& l : listeners_) {
    if (l->daemon == nullptr) continue;
    // shutdown() stops the listening at once, even while the daemon's own thread still
    // holds the socket in poll(); close() alone would leave it listening until then.
    const MHD_socket listen_fd = MHD_quiesce_daemon(l->daemon);
    if (listen_fd != MHD_INVALID_SOCKET) {
      shutdown(listen_fd, SHUT_RDWR);
      close(listen_fd);
    }
    std::lock_guard lock(l->mu);
    for (int fd : l->connections) shutdown(fd, SHUT_RDWR);
  }
  if (state_->slots.InUse() == 0) {
    listeners_.clear();
    return;
  }
  // Requests still running: the daemons are stopped once they have ended, off this thread.
  std::thread([retired = std::move(listeners_)]() mutable { retired.clear(); }).detach();
  listeners_.clear();
}

}  // namespace rostermark::web
