// The private Firebird server of tests/fixtures/firebird-start.sh as the benchmarks find it:
// its state folder (RM_FIREBIRD_STATE), SYSDBA password and TCP port.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace rostermark::bench {

// The state folder, or empty when RM_FIREBIRD_STATE is not set.
inline std::string FirebirdStateDir() {
  const char* env = std::getenv("RM_FIREBIRD_STATE");
  return env != nullptr ? env : "";
}

inline std::string FirebirdPassword(const std::string& state_dir) {
  std::ifstream in(state_dir + "/sysdba.password");
  std::string password;
  std::getline(in, password);
  return password;
}

// The port the server listens on, as its firebird.conf names it (3050 when it names none).
inline std::string FirebirdPort(const std::string& state_dir) {
  std::ifstream conf(state_dir + "/root/firebird.conf");
  for (std::string line; std::getline(conf, line);) {
    const auto equals = line.find('=');
    if (line.starts_with("RemoteServicePort") && equals != std::string::npos) {
      return std::to_string(std::atoi(line.c_str() + equals + 1));
    }
  }
  return "3050";
}

}  // namespace rostermark::bench
