// Feeds arbitrary bytes as a tool's output to the gstat header parser, and as a request's
// header lines to the body-framing check. Refusals (Exception, a framing problem) are answers;
// anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "firebird/firebird_utils.h"
#include "platform/error.h"
#include "web/message_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    volatile std::int32_t interval = rostermark::ParseSweepInterval(input);
    (void)interval;
  } catch (const rostermark::Exception&) {
  }
  // "name: value" lines as the HTTP server hands headers over.
  rostermark::rest::HeaderList headers;
  std::string_view rest = input;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    const auto colon = line.find(':');
    headers.emplace_back(line.substr(0, colon),
                         colon == std::string_view::npos ? "" : line.substr(colon + 1));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  volatile bool refused = rostermark::web::FramingProblem(headers).has_value();
  (void)refused;
  return 0;
}
