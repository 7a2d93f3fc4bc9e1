/*
 * Reads single entries out of firebird.conf and builds two answers on them: which port to address,
 * and whether a path is the security database. Both go through ReadFirebirdConf, which opens and
 * scans the file anew each time, so there is no cache to invalidate after an edit. Paths are
 * compared as strings, so both sides must pass through Canonical first.
 */
#include "firebird/server_config.h"

#include <filesystem>
#include <system_error>

#include "config/settings.h"
#include "firebird/alias_file.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "platform/text_file.h"

namespace rostermark {

namespace {

namespace fs = std::filesystem;

std::optional<std::int32_t> AsPort(std::string_view text) {
  std::int32_t port = 0;
  if (!platform::ParseIniInteger(text, port) || port < 1 || port > 65535) return std::nullopt;
  return port;
}

// Resolves symbolic links in the part of the path that exists. On an error it falls back to
// tidying the text alone, so it reports no failure to the caller.
std::string Canonical(const std::string& path) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(path, error);
  return error ? fs::path(path).lexically_normal().string() : canonical.string();
}

// Normalising can keep a trailing slash, while parent_path() gives none, so the two would not
// compare equal. The root "/" is left whole.
std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string FirebirdConfPath(const FirebirdInstallation& installation) {
  return installation.config + "firebird.conf";
}

std::optional<std::string> ReadFirebirdConf(const FirebirdInstallation& installation,
                                            std::string_view name) {
  const auto text = platform::ReadTextFile(FirebirdConfPath(installation));
  if (!text) return std::nullopt;
  for (const std::string& raw : platform::SplitLines(*text)) {
    const std::string_view line = std::string_view(raw).substr(0, raw.find('#'));
    const auto eq = line.find('=');
    if (eq == std::string_view::npos ||
        !text::EqualsIgnoreCase(text::Trim(line.substr(0, eq)), name)) {
      continue;
    }
    std::string_view value = text::Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // An entry with nothing after '=' gives an empty string, which callers can tell from an absent
    // entry.
    return std::string(value);
  }
  return std::nullopt;
}

ServerPort FirebirdServerPort(const platform::Env& env, const FirebirdInstallation& installation) {
  if (const auto port = GetFirebirdPort(env)) {
    return {*port, "FirebirdPort in " + GetSettingsFileName(env)};
  }
  if (const auto conf = ReadFirebirdConf(installation, "RemoteServicePort")) {
    if (const auto port = AsPort(*conf)) {
      return {*port, "RemoteServicePort in " + FirebirdConfPath(installation)};
    }
  }
  return {kFirebirdDefaultPort,
          "Firebird's default, no RemoteServicePort in " + FirebirdConfPath(installation)};
}

bool IsSecurityDatabase(const FirebirdInstallation& installation, const std::string& path) {
  const std::string wanted = Canonical(path);
  if (const auto conf = ReadFirebirdConf(installation, "SecurityDatabase")) {
    std::string security = ExpandMacros(installation, *conf);
    // Tested after macro expansion, since a macro may supply the folder; a value still without a
    // slash is taken as an alias.
    if (security.find('/') == std::string::npos) {
      try {
        security = GetAliasPath(installation, security);
      } catch (const Exception&) {
        // An alias that cannot be resolved names no file to compare with, so the answer is no.
        return false;
      }
    }
    return Canonical(security) == wanted;
  }
  std::string sec_db;
  for (const auto& [name, value] : installation.macros) {
    if (name == "dir_secDb") sec_db = value;
  }
  if (sec_db.empty()) return false;
  const fs::path candidate(wanted);
  const std::string file = candidate.filename().string();
  // 13 is 8 for "security", 1 for the digit and 4 for ".fdb": security4.fdb passes, security10.fdb
  // has 14 and fails. Checking the size first keeps file[8] in range.
  const bool security_name = file.size() == 13 && file.starts_with("security") && file[8] >= '0' &&
                             file[8] <= '9' && file.ends_with(".fdb");
  return security_name && candidate.parent_path().string() == Canonical(WithoutSlash(sec_db));
}

}  // namespace rostermark
