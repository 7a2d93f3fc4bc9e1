/*
 * Makes a short-lived CA and server certificate with the openssl program, and runs an HTTPS server
 * on loopback that records requests and can misbehave on demand. One thread accepts connections,
 * and Serve finishes each before the next is accepted. The test and that thread share the answer,
 * the behaviour and the recorded requests under mutex_. A stop pipe, polled beside the sockets,
 * tells the thread to end.
 */
#include "support/tls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/text.h"

namespace rostermark::testing {
namespace {

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

// The CA comes first because its key signs the server's request in the last step. The folder is
// put in single quotes for the shell, so its path must not contain one. The certificates are valid
// for two days.
TestCertificates MakeTestCertificates(const std::string& folder) {
  const std::string cd = "cd '" + folder + "' && ";
  const std::string quiet = " >/dev/null 2>&1";
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  Run(cd + "openssl req -x509 " + ec + " -keyout ca.key -out ca.pem -days 2 " +
      "-subj '/CN=Rostermark Test CA' -addext 'basicConstraints=critical,CA:TRUE' " +
      "-addext 'keyUsage=critical,keyCertSign,cRLSign'" + quiet);
  Run(cd + "openssl req " + ec + " -keyout server.key -out server.csr -subj '/CN=localhost'" +
      quiet);
  // The certificate names only the DNS name localhost, so a client that checks host names must
  // connect by that name and not by 127.0.0.1.
  Run(cd +
      "printf 'subjectAltName=DNS:localhost\\nbasicConstraints=CA:FALSE\\n"
      "extendedKeyUsage=serverAuth\\n' > server.ext && openssl x509 -req -in server.csr "
      "-CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile server.ext" +
      quiet);
  return {folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
}

std::string RecordedRequest::RequestLine() const { return head.substr(0, head.find("\r\n")); }

// at stands on the line break before the line to examine. For "GET / HTTP/1.1\r\nHost: a\r\n\r\n"
// it starts at 14, so the first header is taken from 16 up to the break at 23. The first match
// wins, and a missing header gives the same result as an empty one.
std::string RecordedRequest::Header(const std::string& name) const {
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, end - at - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos && text::EqualsIgnoreCase(line.substr(0, colon), name)) {
      return std::string(text::Trim(line.substr(colon + 1)));
    }
    at = end;
  }
  return "";
}

TlsTestServer::TlsTestServer(const TestCertificates& certificates, bool keep_bodies)
    : ctx_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free), keep_bodies_(keep_bodies) {
  // A client that hangs up early must not end the test program when the server writes.
  signal(SIGPIPE, SIG_IGN);
  if (!ctx_ ||
      SSL_CTX_use_certificate_chain_file(ctx_.get(), certificates.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_.get(), certificates.key_file.c_str(), SSL_FILETYPE_PEM) !=
          1) {
    throw std::runtime_error("cannot load the test server's certificate");
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // The address has port 0, so the system picks a free port, which getsockname then reports.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
      pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, when the sockets, the pipe and the port that the thread may use are in place.
  thread_ = std::thread([this] { Run(); });
}

// The byte is never read, so the pipe stays readable and each later poll sees the stop too. The
// thread must be joined before the descriptors it polls are closed.
TlsTestServer::~TlsTestServer() {
  (void)!write(stop_pipe_[1], "x", 1);
  thread_.join();
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void TlsTestServer::Answer(int status, std::string body) {
  std::lock_guard lock(mutex_);
  status_ = status;
  body_ = std::move(body);
}

// Serve copies these values after the handshake, so a change affects later connections, not the
// one being served. The status and body set by Answer are read only when the answer is built.
void TlsTestServer::SetBehaviour(Behaviour behaviour, std::int64_t close_after) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
  close_after_ = close_after;
}

// The copy may include a request still in progress, with an empty head or part of its body.
std::vector<RecordedRequest> TlsTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsTestServer::Run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the handshake, so a client that rejects the certificate raises this number
    // without adding a recorded request.
    ++connections_;
    Serve(fd);
    close(fd);
  }
}

void TlsTestServer::Serve(int fd) {
  std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(ctx_.get()), SSL_free);
  SSL_set_fd(ssl.get(), fd);
  // Waits until the connection has data or the server is stopped; false when stopped.
  auto wait_readable = [&] {
    // Bytes that OpenSSL has already decrypted no longer show on the socket, so poll alone could
    // wait for data that is already here.
    if (SSL_pending(ssl.get()) > 0) return true;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
    }
    return fds[1].revents == 0;
  };
  if (!wait_readable() || SSL_accept(ssl.get()) != 1) return;
  Behaviour behaviour;
  std::int64_t close_after;
  {
    std::lock_guard lock(mutex_);
    behaviour = behaviour_;
    close_after = close_after_;
    requests_.emplace_back();
  }
  auto record = [&](auto change) {
    std::lock_guard lock(mutex_);
    // The last entry belongs to this connection, because no other is served at the same time.
    change(requests_.back());
  };
  std::string buffer;
  std::vector<char> chunk(256 * 1024);
  auto read_some = [&]() -> int {
    if (!wait_readable()) return 0;
    return SSL_read(ssl.get(), chunk.data(), static_cast<int>(chunk.size()));
  };
  // The head.
  std::size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    const int n = read_some();
    if (n <= 0) return;
    buffer.append(chunk.data(), n);
  }
  RecordedRequest request;
  request.head = buffer.substr(0, head_end + 4);
  record([&](RecordedRequest& r) { r.head = request.head; });
  const std::string length_text = request.Header("Content-Length");
  const std::int64_t length = length_text.empty() ? 0 : std::stoll(length_text);
  // The body.
  std::int64_t received = 0;
  auto take = [&](const char* bytes, std::int64_t n) {
    received += n;
    record([&](RecordedRequest& r) {
      r.body_size += n;
      if (keep_bodies_) r.body.append(bytes, n);
    });
  };
  // The reads that completed the head may have brought the start of the body along; those bytes
  // count as received.
  take(buffer.data() + head_end + 4, static_cast<std::int64_t>(buffer.size() - head_end - 4));
  while (received < length) {
    // Checked between reads, so the amount taken can exceed close_after by part of a read. A body
    // no longer than close_after is received in full and answered normally.
    if (behaviour == Behaviour::kCloseMidBody && received >= close_after) return;
    const int n = read_some();
    if (n <= 0) return;
    take(chunk.data(), n);
  }
  if (behaviour == Behaviour::kNeverAnswer) {
    // Reads and drops what still comes, which holds the connection open until the client leaves or
    // the server stops.
    while (read_some() > 0) {
    }
    return;
  }
  // Writes bytes; false once the client has gone (or the server stops).
  auto send = [&](const char* bytes, int n) {
    pollfd fds[1] = {{stop_pipe_[0], POLLIN, 0}};
    // A zero timeout only looks at the stop pipe without waiting, so a long answer ends soon after
    // the destructor asks for it.
    if (poll(fds, 1, 0) > 0) return false;
    const int written = SSL_write(ssl.get(), bytes, n);
    if (written <= 0) return false;
    // Counts the head as well as the body of streamed and trickled answers; the ordinary answer
    // below does not pass through here.
    answered_ += written;
    return true;
  };
  if (behaviour == Behaviour::kStreamAnswer) {
    // Here close_after is the length of the answer's body: 100000 is sent as one block of 65536
    // bytes and one of 34464.
    const std::string head = "HTTP/1.1 200 Test\r\nContent-Type: text/plain\r\nContent-Length: " +
                             std::to_string(close_after) + "\r\nConnection: close\r\n\r\n";
    if (!send(head.data(), static_cast<int>(head.size()))) return;
    const std::string block(64 * 1024, 'x');
    for (std::int64_t left = close_after; left > 0;) {
      const int n = static_cast<int>(std::min<std::int64_t>(left, block.size()));
      if (!send(block.data(), n)) return;
      left -= n;
    }
    SSL_shutdown(ssl.get());
    return;
  }
  if (behaviour == Behaviour::kTrickleAnswer) {
    // Without a Content-Length the body ends only when the connection does. After the text come
    // spaces, one byte each 100 ms, so a client that limits just the silence between reads would
    // never give up.
    std::string text = "HTTP/1.1 200 Test\r\nContent-Type: text/plain\r\n\r\nFile was received\r\n";
    for (std::size_t i = 0;; ++i) {
      const char byte = i < text.size() ? text[i] : ' ';
      if (!send(&byte, 1)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::string answer;
  {
    std::lock_guard lock(mutex_);
    answer = "HTTP/1.1 " + std::to_string(status_) + " Test\r\nContent-Type: text/plain\r\n" +
             "Content-Length: " + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
             body_;
  }
  SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size()));
  SSL_shutdown(ssl.get());
}

}  // namespace rostermark::testing
