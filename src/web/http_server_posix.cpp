#include "web/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/error.h"
#include "platform/unique_fd.h"
#include "web/daemon_loop.h"
#include "web/http_serving.h"
#include "web/request_slots.h"

namespace rostermark::web {

namespace detail {
class HangupWatch;

// One open connection (the library's socket context for it).
struct OpenConnection {
  int fd = -1;
  std::string address;
  // Steady-clock nanoseconds by which a complete request header must be in; kNoDeadline while
  // a request is being served.
  std::atomic<std::int64_t> header_due{0};
  HangupWatch* watch = nullptr;  // of the daemon that serves it
};

constexpr std::int64_t kNoDeadline = INT64_MAX;

// The connections of one daemon whose peers have hung up, noticed at once. The library watches
// its connections edge-triggered and reads a connection once per edge: when a peer's last bytes
// and its hang-up are already there as the connection is accepted (a client that gave up while
// the server was at its connection limit), or arrive together, the library reads the bytes and
// no edge tells it of the hang-up; such a connection would stay open, taking a place of the
// limit, until its header deadline. Here every connection is watched for its peer's hang-up
// too, and one that waits for a request header, has hung up and has nothing left unread is
// shut down, which the library sees at once. Used on its daemon's event-loop thread only, while
// the library is idle (between runs), so that bytes it has taken but not parsed yet cannot be
// lost.
class HangupWatch {
 public:
  HangupWatch() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (!epoll_.valid()) throw Exception("Could not start the HTTP server's event loop.");
  }
  int fd() const { return epoll_.get(); }

  void Add(OpenConnection* c) {
    epoll_event event{};
    event.events = EPOLLRDHUP | EPOLLET;
    event.data.ptr = c;
    epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, c->fd, &event);
  }
  void Remove(OpenConnection* c) {
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c->fd, nullptr);
    hung_up_.erase(c);
  }

  // Shuts down the hung-up connections that wait for a request header and have nothing left
  // unread; true iff it shut one down. One still being served, or with bytes the library has
  // yet to read, is looked at again after the next runs.
  bool ShutDownHungUp() {
    epoll_event events[64];
    int n = 0;
    while ((n = epoll_wait(epoll_.get(), events, 64, 0)) > 0) {
      for (int i = 0; i < n; ++i) hung_up_.insert(static_cast<OpenConnection*>(events[i].data.ptr));
    }
    bool shut = false;
    for (auto it = hung_up_.begin(); it != hung_up_.end();) {
      OpenConnection* c = *it;
      int unread = 0;
      if (c->header_due.load(std::memory_order_relaxed) == kNoDeadline ||
          ioctl(c->fd, FIONREAD, &unread) != 0 || unread > 0) {
        ++it;
        continue;
      }
      shutdown(c->fd, SHUT_RDWR);
      shut = true;
      it = hung_up_.erase(it);
    }
    return shut;
  }

 private:
  platform::UniqueFd epoll_;
  std::unordered_set<OpenConnection*> hung_up_;
};

std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The open connections of all listeners of one activation: their count in total and per peer
// address, and the watchdog that closes those past their header deadline.
class ConnectionTable {
 public:
  ConnectionTable(int max_connections, int max_per_address,
                  std::chrono::milliseconds header_deadline)
      : max_connections_(max_connections),
        max_per_address_(max_per_address),
        header_deadline_ns_(
            std::chrono::duration_cast<std::chrono::nanoseconds>(header_deadline).count()),
        watchdog_([this] { Watch(); }) {}
  ~ConnectionTable() {
    {
      std::lock_guard lock(mu_);
      ending_ = true;
    }
    cv_.notify_all();
    watchdog_.join();
  }

  int MaxConnections() const { return max_connections_; }

  // True iff one more connection from the address stays within the limits.
  bool Admits(const std::string& address) {
    std::lock_guard lock(mu_);
    if (static_cast<int>(open_.size()) >= max_connections_) return false;
    const auto it = per_address_.find(address);
    return it == per_address_.end() || it->second < max_per_address_;
  }

  void Opened(OpenConnection* c) {
    AwaitHeader(c);
    std::lock_guard lock(mu_);
    open_.insert(c);
    ++per_address_[c->address];
  }
  void Closed(OpenConnection* c) {
    std::lock_guard lock(mu_);
    open_.erase(c);
    if (--per_address_[c->address] == 0) per_address_.erase(c->address);
  }
  void AwaitHeader(OpenConnection* c) const {
    c->header_due.store(SteadyNow() + header_deadline_ns_, std::memory_order_relaxed);
  }

  // Shuts every open connection down (its peer sees it closed at once; the event loop then
  // releases it).
  void ShutDownAll() {
    std::lock_guard lock(mu_);
    for (OpenConnection* c : open_) shutdown(c->fd, SHUT_RDWR);
  }

 private:
  void Watch() {
    const auto tick = std::clamp(std::chrono::nanoseconds(header_deadline_ns_) / 8,
                                 std::chrono::nanoseconds(std::chrono::milliseconds(20)),
                                 std::chrono::nanoseconds(std::chrono::milliseconds(250)));
    std::unique_lock lock(mu_);
    while (!cv_.wait_for(lock, tick, [&] { return ending_; })) {
      const std::int64_t now = SteadyNow();
      for (OpenConnection* c : open_) {
        if (c->header_due.load(std::memory_order_relaxed) > now) continue;
        c->header_due.store(kNoDeadline, std::memory_order_relaxed);
        shutdown(c->fd, SHUT_RDWR);
      }
    }
  }

  const int max_connections_;
  const int max_per_address_;
  const std::int64_t header_deadline_ns_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::unordered_set<OpenConnection*> open_;          // GUARDED_BY(mu_)
  std::unordered_map<std::string, int> per_address_;  // GUARDED_BY(mu_)
  bool ending_ = false;                               // GUARDED_BY(mu_)
  std::thread watchdog_;  // last member: started once the others are in place
};

struct HttpListener;

// What the connection notifications of one daemon need.
struct DaemonContext {
  explicit DaemonContext(HttpListener* owner) : listener(owner) {}
  HttpListener* listener;
  HangupWatch hangups;
};

struct HttpListener {
  std::shared_ptr<HttpState> state;
  std::shared_ptr<ConnectionTable> connections;
  std::uint16_t port = 0;
  // One per daemon; they outlive the loops (the daemons notify closings while they stop).
  std::vector<std::unique_ptr<DaemonContext>> contexts;
  // One daemon per event-loop thread, all on the same listening socket.
  std::vector<std::unique_ptr<DaemonLoop>> loops;
  // Connections handed to the request slots and not yet given back to the event loop. The
  // last thing a slot does with a connection is count it back, so the listener may go at once
  // after that.
  std::atomic<int> suspended{0};

  // The loop of the daemon that serves the connection.
  DaemonLoop& LoopOf(MHD_Connection* connection) const {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_DAEMON);
    for (const auto& loop : loops) {
      if (info != nullptr && loop->daemon() == info->daemon) return *loop;
    }
    return *loops.front();  // not reached: every connection is one of these daemons'
  }

  ~HttpListener() {
    // The library must not be stopped with a suspended connection. Waiting here happens only
    // when switching off while requests still run, so a plain poll does.
    while (suspended.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    loops.clear();
  }
};
}  // namespace detail

using detail::ConnectionTable;
using detail::DaemonContext;
using detail::HttpListener;
using detail::HttpState;
using detail::OpenConnection;
using detail::PlainAnswer;

namespace {

// Per-request bookkeeping between the calls of the access handler.
struct RequestContext {
  enum class Stage {
    kReading,   // headers in, body being read
    kHandedOn,  // suspended, with the request slots
    kDone,      // back from the slots: `response` to be sent, or the connection closed
    kAnswered,  // a response is queued
  };
  Stage stage = Stage::kReading;
  std::size_t body_bytes = 0;
  rest::HeaderList headers;  // read when the headers are in
  rest::HttpRequest request;
  rest::HttpResponse response;
  bool close = false;  // kDone: close the connection without an answer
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

std::string AddressText(const sockaddr* addr) {
  if (addr == nullptr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof(text));
  } else if (addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text,
              sizeof(text));
  }
  return text;
}

MHD_Result CollectValue(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<rest::HeaderList*>(cls)->emplace_back(key != nullptr ? key : "",
                                                    value != nullptr ? value : "");
  return MHD_YES;
}

MHD_Result Answer(MHD_Connection* connection, const rest::HttpResponse& response) {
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

// The path arrives undecoded: the REST layer decodes argument segments by its own rules.
size_t KeepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

OpenConnection* ConnectionOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<OpenConnection*>(info->socket_context) : nullptr;
}

// Ends a request; the connection then waits for the next request's header, within the deadline.
void RequestCompleted(void* cls, MHD_Connection* connection, void** context,
                      MHD_RequestTerminationCode) {
  // Takes back the ownership handed to the library when the request began.
  std::unique_ptr<RequestContext> owned(static_cast<RequestContext*>(*context));
  *context = nullptr;
  if (OpenConnection* c = ConnectionOf(connection)) {
    static_cast<HttpListener*>(cls)->connections->AwaitHeader(c);
  }
}

// Refuses a connection beyond the total or the per-address limit.
MHD_Result AcceptPolicy(void* cls, const sockaddr* addr, socklen_t) {
  auto* listener = static_cast<HttpListener*>(cls);
  return listener->connections->Admits(AddressText(addr)) ? MHD_YES : MHD_NO;
}

// Keeps the table of open connections, for the limits, the header deadline and switching the
// server off.
void ConnectionChanged(void* cls, MHD_Connection* connection, void** socket_context,
                       MHD_ConnectionNotificationCode code) {
  auto* daemon = static_cast<DaemonContext*>(cls);
  HttpListener* listener = daemon->listener;
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* fd =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* peer =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    auto c = std::make_unique<OpenConnection>();
    c->fd = fd != nullptr ? fd->connect_fd : -1;
    c->address = AddressText(peer != nullptr ? peer->client_addr : nullptr);
    c->watch = &daemon->hangups;
    listener->connections->Opened(c.get());
    c->watch->Add(c.get());
    *socket_context = c.release();  // owned by the library until closed
  } else if (*socket_context != nullptr) {
    std::unique_ptr<OpenConnection> c(static_cast<OpenConnection*>(*socket_context));
    *socket_context = nullptr;
    c->watch->Remove(c.get());
    listener->connections->Closed(c.get());
  }
}

// Runs a request on the request slots and hands the connection back to the event loop.
void HandOn(HttpListener* listener, MHD_Connection* connection, RequestContext* ctx) {
  listener->suspended.fetch_add(1);
  MHD_suspend_connection(connection);
  HttpState& state = *listener->state;
  state.slots.Submit([listener, connection, ctx, &state](RequestSlots::Outcome outcome) {
    // Closed: the server is being switched off.
    ctx->close = !detail::AnswerFromSlot(outcome, state, ctx->request, ctx->response);
    ctx->stage = RequestContext::Stage::kDone;
    // The event loop calls the access handler again, which sends the answer.
    MHD_resume_connection(connection);
    listener->LoopOf(connection).Wake();
    listener->suspended.fetch_sub(1);
  });
}

// The access handler: called once when the headers are in, then for each piece of body, then
// once more at the end of the request, and once more when the request slots are done with it.
MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char*, size_t* upload_data_size, void** context) {
  auto* listener = static_cast<HttpListener*>(cls);
  HttpState& state = *listener->state;
  if (*context == nullptr) {
    if (OpenConnection* c = ConnectionOf(connection)) {
      c->header_due.store(detail::kNoDeadline, std::memory_order_relaxed);
    }
    // Owned by the library until RequestCompleted takes it back.
    auto* ctx = std::make_unique<RequestContext>().release();
    *context = ctx;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectValue, &ctx->headers);
    // A body whose length could be read two ways, or announced beyond the bound, is refused
    // before it is read (the first with its connection).
    if (auto refused = detail::RefusedOnHeaders(ctx->headers, state.options.max_body)) {
      ctx->stage = RequestContext::Stage::kAnswered;
      return Answer(connection, *refused);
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
  switch (ctx->stage) {
    case RequestContext::Stage::kReading: {
      rest::HttpRequest& request = ctx->request;
      request.method = method;
      request.path = url;
      request.local_port = listener->port;
      // Written once when the connection opened, not for every request on it.
      const OpenConnection* open = ConnectionOf(connection);
      request.remote_address = open != nullptr ? open->address : std::string();
      request.headers = std::move(ctx->headers);
      MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CollectValue, &request.query);
      if (state.never_blocks && state.never_blocks(request)) {
        // Answered here and now: a hop to a slot thread and back would cost more than the
        // answer.
        ctx->stage = RequestContext::Stage::kAnswered;
        if (!state.serving.load(std::memory_order_acquire)) return MHD_NO;
        detail::RunHandler(state, ctx->request, ctx->response);
        return Answer(connection, ctx->response);
      }
      ctx->stage = RequestContext::Stage::kHandedOn;
      HandOn(listener, connection, ctx);
      return MHD_YES;
    }
    case RequestContext::Stage::kHandedOn:
    case RequestContext::Stage::kAnswered:
      return MHD_YES;
    case RequestContext::Stage::kDone:
      ctx->stage = RequestContext::Stage::kAnswered;
      if (ctx->close) return MHD_NO;
      return Answer(connection, ctx->response);
  }
  return MHD_NO;
}

// The number of connections the descriptor limit leaves room for, keeping descriptors free for
// the work of the requests (tool runs, files, the database client).
int ConnectionRoom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT_MAX;
  const auto files = static_cast<long long>(limit.rlim_cur);
  const long long room = files > 512 ? files - 256 : files / 2;
  return static_cast<int>(std::min<long long>(room, INT_MAX));
}

}  // namespace

HttpServer::HttpServer(HttpHandler handler, HttpServerOptions options, NeverBlocksTest never_blocks)
    : limits_(options.connections),
      state_(std::make_shared<HttpState>(std::move(handler), std::move(never_blocks), options)) {}

HttpServer::~HttpServer() {
  Stop();
  for (std::thread& t : retiring_) t.join();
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

  // Open for requests before the first daemon runs: a daemon accepts as soon as it runs, and a
  // request it took while the others were still starting would be closed unanswered. Closed
  // again should the start fail.
  detail::StartGuard guard(*state_);
  const int max_connections = std::max(1, std::min(limits_.max_connections, ConnectionRoom()));
  auto table = std::make_shared<ConnectionTable>(
      max_connections, std::max(1, limits_.max_per_address), limits_.header_deadline);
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
    listener->connections = table;
    listener->port = LocalPort(fd.get());
    if (chosen_port == 0) chosen_port = listener->port;
    // The library's own limit stops each daemon from accepting (it leaves the listening socket
    // alone until a connection closes); the accept policy holds the total over all listeners.
    // The limit is shared out among the daemons of the listener, one per event-loop thread.
    const unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | (is_ipv6 ? MHD_USE_IPv6 : 0);
    const int threads = std::clamp(state_->options.event_threads, 1, max_connections);
    for (int i = 0; i < threads; ++i) {
      // Each daemon closes its own descriptor of the socket when stopped.
      platform::UniqueFd own(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
      if (!own.valid()) ThrowBindError(errno);
      const int share = max_connections / threads + (i < max_connections % threads ? 1 : 0);
      auto* context =
          listener->contexts.emplace_back(std::make_unique<DaemonContext>(listener.get())).get();
      MHD_Daemon* daemon = MHD_start_daemon(
          flags, 0, &AcceptPolicy, listener.get(), &OnRequest, listener.get(),
          MHD_OPTION_LISTEN_SOCKET, own.get(), MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr,
          MHD_OPTION_NOTIFY_COMPLETED, &RequestCompleted, listener.get(),
          MHD_OPTION_NOTIFY_CONNECTION, &ConnectionChanged, context, MHD_OPTION_CONNECTION_TIMEOUT,
          state_->options.idle_timeout_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
          state_->options.header_memory, MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(share),
          MHD_OPTION_END);
      if (daemon == nullptr) {
        throw Exception("Could not start the HTTP server on port " +
                        std::to_string(listener->port));
      }
      own.release();  // the daemon owns this descriptor now
      listener->loops.push_back(std::make_unique<DaemonLoop>(
          daemon, context->hangups.fd(), [context] { return context->hangups.ShutDownHungUp(); }));
    }
    opened.push_back(std::move(listener));
  }
  guard.Started();
  listeners_ = std::move(opened);
}

void HttpServer::Stop() {
  if (listeners_.empty()) return;
  // A long request (a backup of minutes) must not hold up switching off. So: refuse new
  // requests (those waiting for a slot are given back at once), close the listening sockets,
  // and shut down every open connection, which ends idle connections at once and makes a
  // running request's answer fail when it comes.
  state_->serving.store(false, std::memory_order_release);
  state_->slots.SetOpen(false);
  for (auto& l : listeners_) {
    for (auto& loop : l->loops) loop->StopListening();
  }
  listeners_.front()->connections->ShutDownAll();
  bool running = false;
  for (auto& l : listeners_) running = running || l->suspended.load() > 0;
  if (!running) {
    listeners_.clear();
    return;
  }
  // Requests still running: the event loops are stopped once they have ended, off this thread.
  retiring_.emplace_back([retired = std::move(listeners_)]() mutable { retired.clear(); });
  listeners_.clear();
}

}  // namespace rostermark::web
