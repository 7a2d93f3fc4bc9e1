/*
 * Walks through the possible password sources in a fixed order and returns the first hit with a
 * text naming where it came from. A custom password ends the walk before the local number is even
 * parsed. FindSysdbaPassword comes next, and the shell-style file is read only when the layout is
 * "debian". The reasons for failure gather in one message, thrown once no source is left.
 */
#include "firebird/password_source.h"

#include "config/settings.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "platform/text_file.h"

namespace rostermark {

namespace {

// Strips one matching pair of quotes; mixed or unclosed quotes stay part of the value. The size
// test keeps a lone quote from counting as both ends.
std::string Unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string out;
    value = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Inside double quotes the shell drops a backslash only before these.
      if (value[i] == '\\' && i + 1 < value.size() &&
          std::string_view("\"\\$`").find(value[i + 1]) != std::string_view::npos) {
        // The escaped character is copied without being examined, so the four characters a\\$ give
        // a\$.
        ++i;
      }
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

}  // namespace

std::string DebianPasswordFile(const FirebirdInstallation& installation) {
  return installation.config + "SYSDBA.password";
}

std::optional<std::string> ReadShellPassword(const std::string& file) {
  const auto text = platform::ReadTextFile(file);
  if (!text) return std::nullopt;
  static constexpr std::string_view kName = "ISC_PASSWORD=";
  for (const std::string& raw : platform::SplitLines(*text)) {
    std::string_view line = text::Trim(raw);
    if (line.starts_with("export ")) line = text::Trim(line.substr(7));
    if (!line.starts_with(kName)) continue;
    std::string value = Unquoted(line.substr(kName.size()));
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

SysdbaPassword ResolveSysdbaPassword(const platform::Env& env,
                                     const FirebirdInstallation& installation,
                                     std::string_view local_number,
                                     std::string_view custom_password) {
  if (!custom_password.empty()) {
    return {std::string(custom_password), "CustomPassword in " + GetSettingsFileName(env)};
  }
  std::int32_t number = 0;
  if (!platform::ParseIniInteger(local_number, number) || number < 0) {
    throw Exception("'" + std::string(local_number) + "' is not a valid integer value");
  }
  std::string missing;
  // An exception from here, such as for an alphabet of the wrong length, passes straight on and
  // Debian's file is not tried.
  if (auto found = FindSysdbaPassword(env, number, true, missing)) return std::move(*found);
  if (installation.layout == "debian") {
    const std::string file = DebianPasswordFile(installation);
    if (auto password = ReadShellPassword(file)) {
      return {std::move(*password), "ISC_PASSWORD in " + file};
    }
    missing += " and no ISC_PASSWORD could be read from " + file;
  }
  throw Exception(missing);
}

}  // namespace rostermark
