// Feeds arbitrary bytes to the alias lookup: the first line is the alias asked for, the rest
// the aliases.conf file. Refusals (Exception) are answers; anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "firebird/alias_file.h"
#include "platform/error.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/dev/shm/rm-alias-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp") + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nl = input.find('\n');
  const std::string_view alias = input.substr(0, nl);
  const std::string_view file = nl == std::string_view::npos ? "" : input.substr(nl + 1);
  std::ofstream(Folder() + "aliases.conf", std::ios::binary | std::ios::trunc) << file;
  try {
    volatile std::size_t sink = rostermark::GetAliasPath(Folder(), alias).size();
    (void)sink;
  } catch (const rostermark::Exception&) {
  }
  return 0;
}
