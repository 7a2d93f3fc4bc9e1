// The command-line splitter on arbitrary text, and quoting: every argument, quoted and joined,
// splits back into the same arguments (aborts otherwise). Input: arguments separated by NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"

using rostermark::platform::QuoteArgument;
using rostermark::platform::SplitCommandLine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  volatile std::size_t sink = SplitCommandLine(input).size();
  (void)sink;
  std::vector<std::string> arguments;
  std::string_view rest = input;
  while (!rest.empty()) {
    const auto nul = rest.find('\0');
    arguments.emplace_back(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  std::string line = "tool";
  for (const auto& argument : arguments) line += " " + QuoteArgument(argument);
  std::vector<std::string> expected = {"tool"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  if (SplitCommandLine(line) != expected) std::abort();
  return 0;
}
