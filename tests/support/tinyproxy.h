// tinyproxy (the Debian package) run as a child process on a free port of 127.0.0.1, in the
// foreground, logging each connection and request line to a file the test reads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rostermark::testing {

class Tinyproxy {
 public:
  // Writes its configuration into folder and starts it; throws std::runtime_error when it does
  // not accept connections within a few seconds.
  explicit Tinyproxy(const std::string& folder);
  ~Tinyproxy();  // stops it
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  std::uint16_t Port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string Address() const;
  // The CONNECT request lines seen so far ("CONNECT localhost:4443 HTTP/1.1").
  std::vector<std::string> Connects() const;

 private:
  std::string log_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace rostermark::testing
