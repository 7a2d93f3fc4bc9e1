#include "web/http_server.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <http.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include "platform/error.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "web/http_serving.h"
#include "web/request_slots.h"

namespace rostermark::web {

namespace detail {

// One activation on the HTTP Server API: its server session, URL group and request queue, and
// the threads that receive from the queue (they play the part of the event loop: a request that
// never blocks is answered on them).
struct HttpListener {
  std::shared_ptr<HttpState> state;
  // The ports of the bindings, in binding order, and the bindings served on them.
  std::vector<std::uint16_t> ports;
  std::vector<Binding> served;
  HTTP_SERVER_SESSION_ID session = HTTP_NULL_ID;
  HTTP_URL_GROUP_ID group = HTTP_NULL_ID;
  // Closed when the server is switched off, which ends its connections; an answer sent after
  // that finds it gone (null) and is dropped, never sent on a handle the system gave out anew.
  std::shared_mutex queue_mu;
  HANDLE queue = nullptr;    // GUARDED_BY(queue_mu) once the receivers run
  HANDLE stop = nullptr;     // set: the receivers end
  bool initialized = false;  // HttpInitialize succeeded; HttpTerminate is owed
  std::vector<std::thread> receivers;
  // Requests handed to the request slots and not answered yet.
  std::atomic<int> on_slots{0};

  // Ends the receivers and closes the queue; no request is received after it.
  void CloseQueue() {
    if (stop != nullptr) SetEvent(stop);
    for (std::thread& t : receivers) t.join();
    receivers.clear();
    std::unique_lock lock(queue_mu);
    if (queue != nullptr) HttpCloseRequestQueue(queue);
    queue = nullptr;
  }

  ~HttpListener() {
    CloseQueue();
    // Waiting here happens only when switching off while requests still run; a plain poll does.
    while (on_slots.load() > 0) Sleep(5);
    if (group != HTTP_NULL_ID) HttpCloseUrlGroup(group);
    if (session != HTTP_NULL_ID) HttpCloseServerSession(session);
    if (stop != nullptr) CloseHandle(stop);
    if (initialized) HttpTerminate(HTTP_INITIALIZE_SERVER, nullptr);
  }
};

}  // namespace detail

using detail::HttpListener;
using detail::HttpState;
using detail::PlainAnswer;

namespace {

constexpr HTTPAPI_VERSION kApiVersion = HTTPAPI_VERSION_2;
constexpr char kInUse[] = "Could not bind socket. Address and port are already in use.";

struct HeaderName {
  HTTP_HEADER_ID id;
  const char* name;
};

// The headers that the API keeps apart as known ones, by their IDs: the first 20 are shared by
// requests and answers.
constexpr HeaderName kRequestHeaders[] = {
    {HttpHeaderCacheControl, "Cache-Control"},
    {HttpHeaderConnection, "Connection"},
    {HttpHeaderDate, "Date"},
    {HttpHeaderKeepAlive, "Keep-Alive"},
    {HttpHeaderPragma, "Pragma"},
    {HttpHeaderTrailer, "Trailer"},
    {HttpHeaderTransferEncoding, "Transfer-Encoding"},
    {HttpHeaderUpgrade, "Upgrade"},
    {HttpHeaderVia, "Via"},
    {HttpHeaderWarning, "Warning"},
    {HttpHeaderAllow, "Allow"},
    {HttpHeaderContentLength, "Content-Length"},
    {HttpHeaderContentType, "Content-Type"},
    {HttpHeaderContentEncoding, "Content-Encoding"},
    {HttpHeaderContentLanguage, "Content-Language"},
    {HttpHeaderContentLocation, "Content-Location"},
    {HttpHeaderContentMd5, "Content-MD5"},
    {HttpHeaderContentRange, "Content-Range"},
    {HttpHeaderExpires, "Expires"},
    {HttpHeaderLastModified, "Last-Modified"},
    {HttpHeaderAccept, "Accept"},
    {HttpHeaderAcceptCharset, "Accept-Charset"},
    {HttpHeaderAcceptEncoding, "Accept-Encoding"},
    {HttpHeaderAcceptLanguage, "Accept-Language"},
    {HttpHeaderAuthorization, "Authorization"},
    {HttpHeaderCookie, "Cookie"},
    {HttpHeaderExpect, "Expect"},
    {HttpHeaderFrom, "From"},
    {HttpHeaderHost, "Host"},
    {HttpHeaderIfMatch, "If-Match"},
    {HttpHeaderIfModifiedSince, "If-Modified-Since"},
    {HttpHeaderIfNoneMatch, "If-None-Match"},
    {HttpHeaderIfRange, "If-Range"},
    {HttpHeaderIfUnmodifiedSince, "If-Unmodified-Since"},
    {HttpHeaderMaxForwards, "Max-Forwards"},
    {HttpHeaderProxyAuthorization, "Proxy-Authorization"},
    {HttpHeaderReferer, "Referer"},
    {HttpHeaderRange, "Range"},
    {HttpHeaderTe, "TE"},
    {HttpHeaderTranslate, "Translate"},
    {HttpHeaderUserAgent, "User-Agent"},
};

constexpr HeaderName kResponseOnlyHeaders[] = {
    {HttpHeaderAcceptRanges, "Accept-Ranges"},
    {HttpHeaderAge, "Age"},
    {HttpHeaderEtag, "ETag"},
    {HttpHeaderLocation, "Location"},
    {HttpHeaderProxyAuthenticate, "Proxy-Authenticate"},
    {HttpHeaderRetryAfter, "Retry-After"},
    {HttpHeaderServer, "Server"},
    {HttpHeaderSetCookie, "Set-Cookie"},
    {HttpHeaderVary, "Vary"},
    {HttpHeaderWwwAuthenticate, "WWW-Authenticate"},
};

// The known header of an answer with that name, or HttpHeaderResponseMaximum.
HTTP_HEADER_ID ResponseHeaderId(std::string_view name) {
  for (const HeaderName& h : kRequestHeaders) {
    if (h.id >= HttpHeaderAcceptRanges) break;  // past the shared ones
    if (text::EqualsIgnoreCase(name, h.name)) return h.id;
  }
  for (const HeaderName& h : kResponseOnlyHeaders) {
    if (text::EqualsIgnoreCase(name, h.name)) return h.id;
  }
  return HttpHeaderResponseMaximum;
}

const char* VerbName(HTTP_VERB verb) {
  switch (verb) {
    case HttpVerbOPTIONS:
      return "OPTIONS";
    case HttpVerbGET:
      return "GET";
    case HttpVerbHEAD:
      return "HEAD";
    case HttpVerbPOST:
      return "POST";
    case HttpVerbPUT:
      return "PUT";
    case HttpVerbDELETE:
      return "DELETE";
    case HttpVerbTRACE:
      return "TRACE";
    case HttpVerbCONNECT:
      return "CONNECT";
    case HttpVerbTRACK:
      return "TRACK";
    case HttpVerbMOVE:
      return "MOVE";
    case HttpVerbCOPY:
      return "COPY";
    case HttpVerbPROPFIND:
      return "PROPFIND";
    case HttpVerbPROPPATCH:
      return "PROPPATCH";
    case HttpVerbMKCOL:
      return "MKCOL";
    case HttpVerbLOCK:
      return "LOCK";
    case HttpVerbUNLOCK:
      return "UNLOCK";
    case HttpVerbSEARCH:
      return "SEARCH";
    default:
      return nullptr;
  }
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 421:
      return "Misdirected Request";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "";
  }
}

// The address as text; an IPv4 address mapped into IPv6 reads as the IPv4 one, as on Linux.
std::string AddressText(const SOCKADDR* addr) {
  if (addr == nullptr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
  } else if (addr->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof(text));
    } else {
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
    }
  }
  return text;
}

// "a=1&b&c=x+y" as libmicrohttpd gives it on Linux: names and values undecoded but for "+",
// which reads as a space; a name without "=" has an empty value.
rest::HeaderList SplitQuery(std::string_view query) {
  rest::HeaderList pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (item.empty()) continue;
    const auto eq = item.find('=');
    std::string name(item.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1));
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

// The request as the handler sees it. The API keeps the known headers apart from the others:
// they come first, in the order of their IDs, then the others in the order they arrived.
rest::HttpRequest ToRequest(const HTTP_REQUEST& in, std::uint16_t port) {
  rest::HttpRequest request;
  const char* verb = VerbName(in.Verb);
  request.method = verb != nullptr ? verb : std::string(in.pUnknownVerb, in.UnknownVerbLength);
  std::string_view target(in.pRawUrl != nullptr ? in.pRawUrl : "", in.RawUrlLength);
  // An absolute target ("http://host/path") names the path after the authority.
  if (const auto scheme = target.find("://");
      scheme != std::string_view::npos && target.substr(0, 1) != "/") {
    const auto slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  const auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = SplitQuery(target.substr(question + 1));
  for (const HeaderName& h : kRequestHeaders) {
    const HTTP_KNOWN_HEADER& known = in.Headers.KnownHeaders[h.id];
    if (known.pRawValue != nullptr) {
      request.headers.emplace_back(h.name, std::string(known.pRawValue, known.RawValueLength));
    }
  }
  for (USHORT i = 0; i < in.Headers.UnknownHeaderCount; ++i) {
    const HTTP_UNKNOWN_HEADER& u = in.Headers.pUnknownHeaders[i];
    request.headers.emplace_back(std::string(u.pName, u.NameLength),
                                 std::string(u.pRawValue, u.RawValueLength));
  }
  request.remote_address = AddressText(in.Address.pRemoteAddress);
  request.local_port = port;
  return request;
}

// Sends the answer whole, in one call; with `close` (or a "Connection: close" of the answer's)
// the connection is closed after it.
void Send(HttpListener& l, HTTP_REQUEST_ID id, const rest::HttpResponse& response, bool close) {
  HTTP_RESPONSE out{};
  out.StatusCode = static_cast<USHORT>(response.status);
  const char* reason = ReasonPhrase(response.status);
  out.pReason = reason;
  out.ReasonLength = static_cast<USHORT>(std::strlen(reason));
  auto set_known = [&out](HTTP_HEADER_ID id, const std::string& value) {
    out.Headers.KnownHeaders[id].pRawValue = value.c_str();
    out.Headers.KnownHeaders[id].RawValueLength = static_cast<USHORT>(value.size());
  };
  if (!response.content_type.empty()) set_known(HttpHeaderContentType, response.content_type);
  std::vector<HTTP_UNKNOWN_HEADER> unknown;
  for (const auto& [name, value] : response.headers) {
    if (text::EqualsIgnoreCase(name, "Connection")) {
      close = close || text::EqualsIgnoreCase(text::Trim(value), "close");
      continue;
    }
    const HTTP_HEADER_ID id = ResponseHeaderId(name);
    if (id != HttpHeaderResponseMaximum && out.Headers.KnownHeaders[id].pRawValue == nullptr) {
      set_known(id, value);
    } else {
      HTTP_UNKNOWN_HEADER& u = unknown.emplace_back();
      u.pName = name.c_str();
      u.NameLength = static_cast<USHORT>(name.size());
      u.pRawValue = value.c_str();
      u.RawValueLength = static_cast<USHORT>(value.size());
    }
  }
  out.Headers.UnknownHeaderCount = static_cast<USHORT>(unknown.size());
  out.Headers.pUnknownHeaders = unknown.empty() ? nullptr : unknown.data();
  HTTP_DATA_CHUNK chunk{};
  if (!response.body.empty()) {
    chunk.DataChunkType = HttpDataChunkFromMemory;
    chunk.FromMemory.pBuffer = const_cast<char*>(response.body.data());
    chunk.FromMemory.BufferLength = static_cast<ULONG>(response.body.size());
    out.EntityChunkCount = 1;
    out.pEntityChunks = &chunk;
  }
  ULONG sent = 0;
  std::shared_lock lock(l.queue_mu);
  if (l.queue == nullptr) return;  // switched off meanwhile
  // A failure means the client has gone; nothing is left to do for it.
  HttpSendHttpResponse(l.queue, id, close ? HTTP_SEND_RESPONSE_FLAG_DISCONNECT : 0, &out, nullptr,
                       &sent, nullptr, 0, nullptr, nullptr);
}

// Reads and discards the rest of the request's body (the handler does not see bodies, as on
// Linux); false when it goes beyond `room` bytes, or the connection failed.
bool DrainBody(HANDLE queue, HTTP_REQUEST_ID id, std::size_t room) {
  char buffer[16 * 1024];
  std::size_t total = 0;
  while (true) {
    ULONG got = 0;
    const ULONG result =
        HttpReceiveRequestEntityBody(queue, id, 0, buffer, sizeof(buffer), &got, nullptr);
    if (result == ERROR_HANDLE_EOF) return true;
    if (result != NO_ERROR) return false;
    total += got;
    if (total > room) return false;
    if (got == 0) return true;
  }
}

// The port the request came in on.
std::uint16_t LocalPort(const HttpListener& l, const HTTP_REQUEST& in) {
  const SOCKADDR* local = in.Address.pLocalAddress;
  if (local != nullptr && local->sa_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(local)->sin_port);
  }
  if (local != nullptr && local->sa_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(local)->sin6_port);
  }
  return l.ports.front();
}

// Whether the request came in on an address and port of the bindings; true with no bindings
// (every address) and when the API does not tell the local address.
bool Served(const HttpListener& l, const HTTP_REQUEST& in, std::uint16_t port) {
  const std::string local = AddressText(in.Address.pLocalAddress);
  if (local.empty() || l.served.empty()) return true;
  return std::any_of(l.served.begin(), l.served.end(), [&](const Binding& b) {
    const bool wildcard = b.address == "0.0.0.0" || b.address == "::";
    return b.port == port && (wildcard || b.address == local);
  });
}

void Serve(HttpListener& l, const HTTP_REQUEST& in) {
  HttpState& state = *l.state;
  if (!state.serving.load(std::memory_order_acquire)) return;  // closed with the queue
  const std::uint16_t port = LocalPort(l, in);
  if (!Served(l, in, port)) {
    Send(l, in.RequestId, PlainAnswer(421, "Misdirected Request"), true);
    return;
  }
  auto request = std::make_shared<rest::HttpRequest>(ToRequest(in, port));
  if (auto refused = detail::RefusedOnHeaders(request->headers, state.options.max_body)) {
    Send(l, in.RequestId, *refused, true);
    return;
  }
  std::size_t copied = 0;
  for (USHORT i = 0; i < in.EntityChunkCount; ++i) {
    copied += in.pEntityChunks[i].FromMemory.BufferLength;
  }
  // A body of unannounced length (chunked) is bounded as it is read.
  if (copied > state.options.max_body ||
      ((in.Flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0 &&
       !DrainBody(l.queue, in.RequestId, state.options.max_body - copied))) {
    Send(l, in.RequestId, PlainAnswer(413, "Request body too large"), true);
    return;
  }
  const HTTP_REQUEST_ID id = in.RequestId;
  if (state.never_blocks && state.never_blocks(*request)) {
    rest::HttpResponse response;
    detail::RunHandler(state, *request, response);
    Send(l, id, response, false);
    return;
  }
  l.on_slots.fetch_add(1);
  HttpListener* listener = &l;
  state.slots.Submit([listener, request, id](RequestSlots::Outcome outcome) {
    rest::HttpResponse response;
    if (detail::AnswerFromSlot(outcome, *listener->state, *request, response)) {
      Send(*listener, id, response, false);
    }
    listener->on_slots.fetch_sub(1);  // the last use of the listener
  });
}

// One receiving thread: takes requests off the queue until the listener stops.
void Receive(HttpListener& l) {
  // 8-byte aligned, as the request's pointers and 64-bit fields need.
  std::vector<ULONGLONG> buffer(4096 / sizeof(ULONGLONG));
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (done == nullptr) return;
  HTTP_REQUEST_ID id = HTTP_NULL_ID;
  while (true) {
    auto* in = reinterpret_cast<HTTP_REQUEST*>(buffer.data());
    const auto size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    ResetEvent(done);
    ULONG got = 0;
    ULONG result = HttpReceiveHttpRequest(l.queue, id, HTTP_RECEIVE_REQUEST_FLAG_COPY_BODY, in,
                                          size, &got, &overlapped);
    if (result == ERROR_IO_PENDING) {
      const HANDLE waits[] = {done, l.stop};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(l.queue, &overlapped);
        GetOverlappedResult(l.queue, &overlapped, &got, TRUE);
        break;
      }
      result = GetOverlappedResult(l.queue, &overlapped, &got, FALSE) ? NO_ERROR : GetLastError();
    }
    if (result == ERROR_MORE_DATA) {
      // The request is bigger than the buffer: take it again by its ID into one that fits.
      id = in->RequestId;
      buffer.resize(got / sizeof(ULONGLONG) + 1);
      continue;
    }
    id = HTTP_NULL_ID;
    if (WaitForSingleObject(l.stop, 0) == WAIT_OBJECT_0) break;
    if (result == NO_ERROR) {
      Serve(l, *in);
    } else if (result != ERROR_CONNECTION_INVALID) {
      break;  // the queue is shut down or closed
    }
  }
  CloseHandle(done);
}

void StartSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);  // held for the process's life
  });
}

// A port that no socket uses now. The API cannot choose one itself, so a socket is bound to
// port 0 for a moment and the port the system gave it is taken.
std::uint16_t FreePort() {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw Exception("Could not bind socket. No free port.");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  int length = sizeof(addr);
  std::uint16_t port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  closesocket(s);
  if (port == 0) throw Exception("Could not bind socket. No free port.");
  return port;
}

// Throws the bind message when a socket of another program holds the port, which the API would
// not tell: it would take the URL and never see a request.
void ThrowIfPortInUse(std::uint16_t port) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  const int error = bound ? 0 : WSAGetLastError();
  closesocket(s);
  if (error == WSAEADDRINUSE || error == WSAEACCES) throw Exception(kInUse);
}

void Check(ULONG result, const char* what) {
  if (result == NO_ERROR) return;
  if (result == ERROR_ALREADY_EXISTS || result == ERROR_SHARING_VIOLATION) throw Exception(kInUse);
  throw Exception(std::string("Could not start the HTTP server (") + what +
                  "): " + platform::TrimmedSystemErrorText(static_cast<int>(result)));
}

// Sets a property of the URL group that tunes what the API itself bounds. One the system does
// not implement (Wine 8 knows none of them) leaves its default in place.
void SetOptionalProperty(HTTP_URL_GROUP_ID group, HTTP_SERVER_PROPERTY property, void* value,
                         ULONG length, const char* what) {
  const ULONG result = HttpSetUrlGroupProperty(group, property, value, length);
  if (result != ERROR_CALL_NOT_IMPLEMENTED && result != ERROR_NOT_SUPPORTED) Check(result, what);
}

// HttpInitialize starts the system's HTTP service when it is not running yet. Where that is slow
// (Wine starts its driver on the first call; on a loaded machine that took over 10 s) the call
// gives up with a timeout while the start goes on, and calls meanwhile find the service
// database locked: both are asked again, for up to a minute.
ULONG Initialize() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (true) {
    const ULONG result = HttpInitialize(kApiVersion, HTTP_INITIALIZE_SERVER, nullptr);
    if ((result != ERROR_SERVICE_REQUEST_TIMEOUT && result != ERROR_SERVICE_DATABASE_LOCKED) ||
        std::chrono::steady_clock::now() > until) {
      return result;
    }
    Sleep(200);
  }
}

USHORT Seconds(std::chrono::milliseconds time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time).count();
  return static_cast<USHORT>(std::clamp<long long>(seconds, 1, 65535));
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
  return listeners_.empty() ? std::vector<std::uint16_t>() : listeners_.front()->ports;
}

void HttpServer::Start() {
  StartSockets();
  detail::StartGuard guard(*state_);  // open for requests; closed again should the start fail

  auto l = std::make_unique<HttpListener>();
  l->state = state_;
  l->served = bindings_;
  // Port 0 lets this program choose, once for every binding that asks.
  std::uint16_t chosen = 0;
  auto port_of = [&](std::uint16_t port) {
    if (port == 0) port = default_port_;
    if (port != 0) return port;
    if (chosen == 0) chosen = FreePort();
    return chosen;
  };
  if (bindings_.empty()) {
    l->ports.push_back(port_of(0));
  } else {
    for (Binding& b : l->served) {
      b.port = port_of(b.port);
      l->ports.push_back(b.port);
    }
  }

  // One strong wildcard per port: the API matches its URLs on the Host header, not on the
  // address a connection came in on, so the bindings' addresses are checked per request.
  // Every port is looked at before the API's objects are made: closing a request queue that has
  // no URL yet closes the listening sockets of the other queues too under Wine 8.
  std::vector<std::uint16_t> distinct;
  for (const std::uint16_t port : l->ports) {
    if (std::find(distinct.begin(), distinct.end(), port) != distinct.end()) continue;
    ThrowIfPortInUse(port);
    distinct.push_back(port);
  }

  Check(Initialize(), "HttpInitialize");
  l->initialized = true;
  Check(HttpCreateServerSession(kApiVersion, &l->session, 0), "server session");
  Check(HttpCreateUrlGroup(l->session, &l->group, 0), "URL group");
  Check(HttpCreateRequestQueue(kApiVersion, nullptr, nullptr, 0, &l->queue), "request queue");
  l->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (l->stop == nullptr) Check(GetLastError(), "event");
  HTTP_BINDING_INFO binding{};
  binding.Flags.Present = 1;
  binding.RequestQueueHandle = l->queue;
  Check(HttpSetUrlGroupProperty(l->group, HttpServerBindingProperty, &binding, sizeof(binding)),
        "binding");
  HTTP_TIMEOUT_LIMIT_INFO timeouts{};
  timeouts.Flags.Present = 1;
  timeouts.IdleConnection = Seconds(std::chrono::seconds(state_->options.idle_timeout_seconds));
  timeouts.HeaderWait = Seconds(limits_.header_deadline);
  SetOptionalProperty(l->group, HttpServerTimeoutsProperty, &timeouts, sizeof(timeouts),
                      "timeouts");
  HTTP_CONNECTION_LIMIT_INFO connections{};
  connections.Flags.Present = 1;
  connections.MaxConnections = static_cast<ULONG>(std::max(1, limits_.max_connections));
  HTTP_QOS_SETTING_INFO qos{};
  qos.QosType = HttpQosSettingTypeConnectionLimit;
  qos.QosSetting = &connections;
  SetOptionalProperty(l->group, HttpServerQosProperty, &qos, sizeof(qos), "connection limit");

  for (const std::uint16_t port : distinct) {
    const std::wstring url = L"http://+:" + std::to_wstring(port) + L"/";
    Check(HttpAddUrlToUrlGroup(l->group, url.c_str(), 0, 0), "URL");
  }
  // As many receives wait as requests can be in hand at once, so that a request that comes in
  // always finds one: Wine 8's HTTP service never hands on a request that came in while no
  // receive was waiting (16 keep-alive clients lost 14 of 35 requests with 2 receivers).
  const int threads =
      std::max(2, state_->options.event_threads) + std::max(1, state_->options.max_concurrent);
  for (int i = 0; i < threads; ++i)
    l->receivers.emplace_back([listener = l.get()] { Receive(*listener); });
  guard.Started();
  listeners_.push_back(std::move(l));
}

void HttpServer::Stop() {
  if (listeners_.empty()) return;
  // Refuse new requests (those waiting for a slot are given back at once) and close the queue,
  // which ends its connections; the answer of a request still on a slot is dropped.
  state_->serving.store(false, std::memory_order_release);
  state_->slots.SetOpen(false);
  HttpListener& l = *listeners_.front();
  l.CloseQueue();
  if (l.on_slots.load() == 0) {
    listeners_.clear();
    return;
  }
  retiring_.emplace_back([retired = std::move(listeners_)]() mutable { retired.clear(); });
  listeners_.clear();
}

}  // namespace rostermark::web
