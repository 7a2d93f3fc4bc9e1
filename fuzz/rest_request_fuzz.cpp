// Fuzzes the REST request path: splitting, percent-decoding, session lookup, argument binding,
// dispatch to the methods and the JSON writer. Input: first byte picks the HTTP method, the
// rest up to the first '\n' is appended to "/datasnap/", the next line (if any) is the Pragma
// header, the line after that a query parameter "name=value".
// Checks that every JSON answer is pure ASCII, as the wire contract requires.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "auth/client_id_check.h"
#include "rest/rest_dispatcher.h"
#include "rest/session_manager.h"

using namespace rostermark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* kMethods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH"};
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  rest::HttpRequest request;
  request.method = kMethods[data[0] % 6];
  const auto next_line = [&input]() {
    const auto nl = input.find('\n');
    std::string line(input.substr(0, nl));
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    return line;
  };
  request.path = "/datasnap/" + next_line();
  if (!input.empty()) request.headers.emplace_back("Pragma", next_line());
  if (!input.empty()) {
    const std::string query = next_line();
    const auto eq = query.find('=');
    request.query.emplace_back(query.substr(0, eq),
                               eq == std::string::npos ? "" : query.substr(eq + 1));
  }
  // A fresh session table per input keeps memory flat over millions of runs.
  static const ClientIdKeys keys(platform::RealEnv(), platform::RealEnv().Now());
  rest::SessionManager sessions(platform::RealEnv(), keys);
  rest::RestDispatcher dispatcher(sessions);
  rest::HttpResponse response;
  dispatcher.Dispatch(request, response);
  if (response.status == 200 || response.status == 500 || response.status == 403) {
    for (unsigned char c : response.body) {
      if (c >= 0x80) std::abort();
    }
  }
  return 0;
}
