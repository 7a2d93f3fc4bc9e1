// Feeds arbitrary bytes to the INI reader as file content and reads keys, sections and
// integers the way the settings accessors do.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ini_file.h"
#include "platform/locale_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rostermark::platform::IniFile;
  const IniFile ini =
      IniFile::FromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  volatile std::size_t sink = 0;
  sink = sink + ini.ReadString("Settings", "LocalNumber", "").size();
  sink = sink + ini.ReadString("settings", "CustomPassword", "x").size();
  sink = sink + static_cast<std::size_t>(ini.ReadInteger("SETTINGS", "PortNumber", 8080));
  for (const auto& [key, value] : ini.ReadSection("Drives")) {
    sink = sink + key.size() + value.size();
  }
  // Pictures come from the same file; any picture must format without fault.
  const std::string picture = ini.ReadString("Locale", "ShortDateFormat", "M/d/yyyy");
  sink = sink + rostermark::platform::FormatPicture(picture, {2024, 2, 29, 23, 59, 59, 999}).size();
  return 0;
}
