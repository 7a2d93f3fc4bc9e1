/*
 * Reads PortNumber and LocalNumber as raw text and tests whether each can be used, so that a
 * message can quote the value just as it was read. A file without the section returns early with a
 * single message, as neither key could be found in it.
 */
#include "config/settings_warnings.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "config/settings.h"
#include "platform/ini_file.h"

namespace rostermark {

std::vector<std::string> SettingsWarnings(const platform::Env& env) {
  constexpr char kSection[] = "Settings";
  const std::string path = GetSettingsFileName(env);
  std::error_code error;
  // With an error_code this does not throw; a path that cannot be queried gives false and counts
  // as missing.
  if (!std::filesystem::exists(path, error)) return {};
  const platform::IniFile settings(path);
  const std::string fallback = std::to_string(kDefaultPortNumber);
  if (!settings.SectionExists(kSection)) {
    return {path + " has no [" + kSection +
            "] section; the defaults are used (PortNumber=" + fallback + ")"};
  }
  std::vector<std::string> warnings;
  const std::string port = settings.ReadString(kSection, "PortNumber", "");
  std::int32_t number = 0;
  if (!port.empty() && !platform::ParseIniInteger(port, number)) {
    warnings.push_back("PortNumber=" + port + " in " + path + " is not a number; " + fallback +
                       " is used instead");
  }
  const std::string local = settings.ReadString(kSection, "LocalNumber", "");
  const bool has_digit =
      std::any_of(local.begin(), local.end(), [](char c) { return c >= '0' && c <= '9'; });
  // One digit is enough: "x7" passes, "abc" is reported.
  if (!local.empty() && !has_digit) {
    warnings.push_back("LocalNumber=" + local + " in " + path +
                       " holds no digit; 0000 is used instead");
  }
  return warnings;
}

}  // namespace rostermark
