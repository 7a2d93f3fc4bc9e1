// A small blocking HTTP/1.1 client over a real TCP socket, for tests that check the bytes on the
// wire: status line, headers and body exactly as the server sent them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rostermark::testing {

struct RawResponse {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string Header(const std::string& name) const;  // letter case ignored; "" when absent
};

class HttpConnection {
 public:
  // Connects to address:port (IPv4 or IPv6 literal); from_address binds the local end first
  // ("127.0.0.2" makes a peer that is not "127.0.0.1"). Throws std::runtime_error on failure.
  HttpConnection(const std::string& address, std::uint16_t port,
                 const std::string& from_address = "");
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Sends raw bytes as they stand.
  void SendRaw(const std::string& bytes);
  // Reads one response (Content-Length or close-delimited body); status 0 when the server
  // closed the connection before answering. The default wait is long enough for a backup of a
  // test database under the sanitizers on a loaded machine.
  RawResponse Read(int timeout_ms = 120000);
  // Sends "<method> <target> HTTP/1.1" with Host and the extra header lines, reads the answer.
  RawResponse Request(const std::string& method, const std::string& target,
                      const std::vector<std::string>& extra_headers = {});
  bool ClosedByPeer(int timeout_ms);  // true iff the server closes within the time

 private:
  int fd_ = -1;
  std::string host_header_;
  std::string buffer_;
};

// A text percent-encoded as one path segment (all but letters, digits and -_.~).
std::string EncodeSegment(const std::string& text);

// One GET on a new connection to 127.0.0.1.
RawResponse Get(std::uint16_t port, const std::string& target,
                const std::vector<std::string>& extra_headers = {});

}  // namespace rostermark::testing
