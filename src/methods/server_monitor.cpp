#include "methods/server_monitor.h"

#include <charconv>

#include "platform/command_switches.h"
#include "platform/program_path.h"
#include "platform/text.h"

namespace rostermark {

TServerMonitor::TServerMonitor() : TServerMonitor(platform::CommandLine()) {}

TServerMonitor::TServerMonitor(const std::vector<std::string>& params) {
  FEnforceSID = !HasSwitch(params, "ne");
  // A value of "se" that is not a whole number of seconds leaves the default tolerance.
  if (auto value = SwitchValue(params, "se")) {
    std::int32_t seconds = 0;
    const char* end = value->data() + value->size();
    auto [ptr, ec] = std::from_chars(value->data(), end, seconds);
    if (ec == std::errc() && ptr == end) FSIDTolerance = seconds;
  }
}

std::string TServerMonitor::EchoString(const std::string& Value) { return Value; }

std::string TServerMonitor::ReverseString(const std::string& Value) {
  return text::ReverseCodeUnits(Value);
}

}  // namespace rostermark
