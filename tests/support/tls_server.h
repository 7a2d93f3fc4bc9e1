// A real HTTPS server of the tests' own on 127.0.0.1 (a free port), with a test CA and a server
// certificate made by the openssl program at test time. It serves one connection at a time,
// reads one HTTP/1.1 request with a Content-Length body, records the request's exact bytes and
// answers as told: a status and a body, or it closes mid-body, or it never answers, or it
// answers without end (a body of a size it streams, or one that trickles a byte at a time).
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rostermark::testing {

// A CA and a server certificate signed by it for the DNS name "localhost" only (no IP address),
// so "https://localhost:<port>" verifies with the CA and "https://127.0.0.1:<port>" fails the
// host-name check. Files in folder: ca.pem, server.pem, server.key.
struct TestCertificates {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
};
// Throws std::runtime_error when openssl fails.
TestCertificates MakeTestCertificates(const std::string& folder);

struct RecordedRequest {
  std::string head;            // request line and headers, through the empty line
  std::string body;            // the body bytes (empty when bodies are not kept)
  std::int64_t body_size = 0;  // body bytes received
  std::string RequestLine() const;
  std::string Header(const std::string& name) const;  // letter case ignored; "" when absent
};

class TlsTestServer {
 public:
  // kStreamAnswer: a 200 whose body is `size` bytes of 'x', written as fast as the client reads.
  // kTrickleAnswer: a 200 whose head and body ("File was received" and then blanks without
  // end) come a byte every 100 ms, until the client goes.
  enum class Behaviour { kAnswer, kCloseMidBody, kNeverAnswer, kStreamAnswer, kTrickleAnswer };

  // keep_bodies: record body bytes (false for large uploads: only their count is kept).
  explicit TlsTestServer(const TestCertificates& certificates, bool keep_bodies = true);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // The answer to the next requests (default: 200 with "File was received\r\n").
  void Answer(int status, std::string body);
  // kCloseMidBody closes the connection after size body bytes; kStreamAnswer answers size bytes.
  void SetBehaviour(Behaviour behaviour, std::int64_t size = 0);
  // The answer's bytes the client took so far (head included).
  std::int64_t AnswerBytesTaken() const { return answered_; }
  // The requests received completely or in part so far, in order.
  std::vector<RecordedRequest> Requests() const;
  int Connections() const { return connections_; }

 private:
  void Run();
  void Serve(int fd);

  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx_;
  bool keep_bodies_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  int status_ = 200;
  std::string body_ = "File was received\r\n";
  Behaviour behaviour_ = Behaviour::kAnswer;
  std::int64_t close_after_ = 0;
  std::vector<RecordedRequest> requests_;
  std::atomic<int> connections_{0};
  std::atomic<std::int64_t> answered_{0};
  std::thread thread_;
};

}  // namespace rostermark::testing
