/*
 * Speaks HTTP/1.1 over a blocking socket, with poll supplying the time limits. The constructor
 * connects and prepares the Host value; Request joins the header lines, sends them through SendRaw
 * and takes the answer from Read. Read parses from buffer_, which outlives the call: bytes
 * received past one response stay there for the next Read on the same connection. Failures to
 * connect or send and timeouts throw std::runtime_error, while a close before a full head gives a
 * response with status 0.
 */
#include "support/http_client.h"

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <mutex>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/text.h"

namespace rostermark::testing {
namespace {

#ifdef _WIN32
// Winsock under the names this client uses (the tests of the Windows build use it too); its
// socket handles fit an int.
constexpr int SOCK_CLOEXEC = 0;
constexpr int MSG_NOSIGNAL = 0;
int close(int fd) { return closesocket(static_cast<SOCKET>(fd)); }
int poll(pollfd* fds, ULONG count, int timeout_ms) { return WSAPoll(fds, count, timeout_ms); }
void StartSockets() {
  static std::once_flag once;
  // Winsock must be started before the first socket call; call_once does it once per process,
  // however many connections are made.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}
#else
void StartSockets() {}
#endif

// True iff the socket has something to read (or was closed) within the time.
bool Readable(int fd, int timeout_ms) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  // A closed connection counts as readable too, so the recv that follows can report the end
  // without blocking.
  return poll(&p, 1, timeout_ms) > 0;
}

bool FillAddress(const std::string& address, std::uint16_t port, sockaddr_storage* storage,
                 socklen_t* length) {
  auto* v4 = reinterpret_cast<sockaddr_in*>(storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
  *storage = {};
  // Tries IPv4 first, then IPv6. inet_pton accepts only numeric addresses, so a host name such as
  // localhost ends in false.
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    *length = sizeof(sockaddr_in);
    return true;
  }
  if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    *length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

}  // namespace

std::string RawResponse::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (text::EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

HttpConnection::HttpConnection(const std::string& address, std::uint16_t port,
                               const std::string& from_address) {
  sockaddr_storage storage;
  socklen_t length;
  if (!FillAddress(address, port, &storage, &length)) throw std::runtime_error("bad address");
  StartSockets();
  fd_ = static_cast<int>(socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd_ < 0) throw std::runtime_error("socket failed");
  if (!from_address.empty()) {
    sockaddr_storage local;
    socklen_t local_length;
    // Port 0 lets the system choose a free local port.
    FillAddress(from_address, 0, &local, &local_length);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), local_length) != 0) {
      close(fd_);
      throw std::runtime_error("bind to " + from_address + " failed");
    }
  }
  if (connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    // The text is taken before close, which may change errno.
    const std::string message = std::strerror(errno);
    close(fd_);
    throw std::runtime_error("connect failed: " + message);
  }
  // An IPv6 address goes in brackets to set its colons apart from the port's: ::1 with port 8080
  // gives [::1]:8080.
  host_header_ =
      (storage.ss_family == AF_INET6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) close(fd_);
}

void HttpConnection::SendRaw(const std::string& bytes) {
  size_t sent = 0;
  // send may accept only part of the data, so the loop goes on from the first byte not yet taken.
  while (sent < bytes.size()) {
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<size_t>(n);
  }
}

RawResponse HttpConnection::Read(int timeout_ms) {
  // One deadline covers head and body together; each wait gets only the time that is left, so a
  // server that trickles bytes cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool closed = false;
  auto fill = [&]() {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Readable(fd_, static_cast<int>(left.count()))) {
      throw std::runtime_error("timed out waiting for the server");
    }
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
    if (n <= 0) {
      // An end of stream and a receive error are treated alike: what has arrived so far is all
      // there is.
      closed = true;
      return;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  };
  size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    fill();
    if (closed) return RawResponse{};
  }
  RawResponse response;
  const std::string head = buffer_.substr(0, head_end);
  // Drops the head and its blank line, leaving the start of the body at the front of the buffer.
  buffer_.erase(0, head_end + 4);
  size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  // "HTTP/1.1 200 OK"
  const size_t sp1 = status_line.find(' ');
  // In "HTTP/1.1 200 OK" the blanks are at 8 and 12, so the status is the 3 characters from 9 and
  // the reason starts at 13. Without a second blank the status runs to the end of the line and the
  // reason stays empty.
  const size_t sp2 = status_line.find(' ', sp1 + 1);
  response.status = std::stoi(status_line.substr(sp1 + 1, sp2 - sp1 - 1));
  if (sp2 != std::string::npos) response.reason = status_line.substr(sp2 + 1);
  // line_end is the break before the next header. The last line of the head has no break after it,
  // so the search yields npos and the loop ends.
  while (line_end != std::string::npos && line_end < head.size()) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    response.headers.emplace_back(line.substr(0, colon),
                                  std::string(text::Trim(line.substr(colon + 1))));
  }
  const std::string length_text = response.Header("Content-Length");
  if (!length_text.empty()) {
    const size_t length = std::stoul(length_text);
    while (buffer_.size() < length && !closed) fill();
    // If the server closes early the body is shorter than announced; substr takes what is there.
    // Bytes beyond the length stay for the next Read.
    response.body = buffer_.substr(0, length);
    buffer_.erase(0, std::min(length, buffer_.size()));
  } else {
    while (!closed) fill();
    // Without a length only the close marks the end of the body, so a server that keeps the
    // connection open runs into the timeout.
    response.body.swap(buffer_);
  }
  return response;
}

RawResponse HttpConnection::Request(const std::string& method, const std::string& target,
                                    const std::vector<std::string>& extra_headers) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host_header_ + "\r\n";
  for (const auto& h : extra_headers) request += h + "\r\n";
  request += "\r\n";
  SendRaw(request);
  return Read();
}

bool HttpConnection::ClosedByPeer(int timeout_ms) {
  if (!Readable(fd_, timeout_ms)) return false;
  char c;
  // MSG_PEEK leaves a waiting byte in the socket for a later Read. Such a byte gives 1 and so
  // false; 0 means the peer has closed its side and nothing is left to read.
  return recv(fd_, &c, 1, MSG_PEEK) == 0;
}

RawResponse Get(std::uint16_t port, const std::string& target,
                const std::vector<std::string>& extra_headers) {
  HttpConnection connection("127.0.0.1", port);
  return connection.Request("GET", target, extra_headers);
}

std::string EncodeSegment(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be invalid for isalnum and would index
  // outside kHex.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits come first: '/' is 0x2F, so 2 and 15 give "%2F".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace rostermark::testing
