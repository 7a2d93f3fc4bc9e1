/*
 * Collects facts about the server's databases and drives by reading the settings, the alias file
 * and the file systems. AliasFacts also feeds DatabasesThatExist, which matches names against that
 * one list and then tries each as a path. The login check is the one that builds an engine and
 * runs an operation on it.
 */
#include "methods/host_facts.h"

#include <sys/stat.h>

#include <algorithm>

#include "config/settings.h"
#include "firebird/alias_file.h"
#include "firebird/firebird_folder.h"
#include "firebird/firebird_utils.h"
#include "firebird/server_config.h"
#include "platform/drives.h"
#include "platform/error.h"
#include "platform/file_size.h"
#include "platform/text.h"

namespace rostermark {

std::vector<AliasFact> AliasFacts(const platform::Env& env) {
  std::vector<AliasFact> facts;
  try {
    const FirebirdInstallation installation = FindFirebirdInstallation(env);
    for (auto& [alias, path] : ReadAliases(installation)) {
      // The server's own user list is no database to watch or back up (Debian names it
      // "security.db" among the aliases).
      if (IsSecurityDatabase(installation, path)) continue;
      // The size is read before path is moved into the fact on the next line.
      const std::int64_t size = platform::GetFileSize64(path);
      facts.push_back({std::move(alias), std::move(path), size});
    }
  } catch (const Exception&) {
    // Clearing also drops aliases gathered before the exception, so a caller gets the whole list
    // or none of it.
    facts.clear();  // no installation or no alias file: no aliases to show
  }
  return facts;
}

std::set<std::string> DatabasesThatExist(const platform::Env& env,
                                         const std::vector<std::string>& databases) {
  const std::vector<AliasFact> aliases = AliasFacts(env);
  std::set<std::string> existing;
  for (const std::string& database : databases) {
    const bool alias = std::any_of(aliases.begin(), aliases.end(), [&](const AliasFact& fact) {
      // An alias whose file is missing has size -1 and does not match; the name may still count as
      // a path below.
      return fact.size >= 0 && text::EqualsIgnoreCase(fact.alias, database);
    });
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts and a folder does not.
    if (alias || (stat(database.c_str(), &info) == 0 && S_ISREG(info.st_mode))) {
      // Kept in the caller's own spelling, not the alias file's, so the caller can look its
      // arguments up in the set; duplicates collapse.
      existing.insert(database);
    }
  }
  return existing;
}

std::vector<DriveFact> DriveFacts(const platform::Env& env) {
  constexpr char kSection[] = "Drives";
  const platform::IniFile settings = OpenSettingsFile(env);
  const bool present = settings.SectionExists(kSection);
  const platform::DriveMap map = settings.ReadSection(kSection);
  std::vector<DriveFact> facts;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto folder = platform::DriveFolder(letter, map, present);
    if (!folder) continue;
    // Free and total space are read separately, so one can be -1 while the other is known.
    facts.push_back({letter, *folder, env.FreeBytes(*folder).value_or(-1),
                     platform::TotalBytes(*folder).value_or(-1)});
  }
  return facts;
}

bool FirebirdAnswersLogin(const platform::Env& env, std::chrono::seconds time_limit) {
  try {
    const std::string local = OpenSettingsFile(env).ReadString("Settings", "LocalNumber", "");
    const TFirebirdUtilities engine(env, local, "", GetCustomPassword(env));
    // A login that runs but returns a nonzero code counts as no answer, just like an exception.
    return engine.CheckServiceLogin(time_limit).code == 0;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace rostermark
