// Facts about the host for the status page and the metrics: the local server's database
// aliases with their file sizes (the server's security database left out), and the mapped drives
// with their free and total space.
//
// Read afresh on every call from the alias file, the settings file and the file systems; no tool
// runs, but for FirebirdAnswersLogin. Nothing throws: what cannot be read is left out (no
// installation, no alias file) or reported as unknown (-1). Safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"

namespace rostermark {

struct AliasFact {
  std::string alias;
  std::string path;
  std::int64_t size = -1;  // bytes; -1 when the file is missing
};

struct DriveFact {
  char letter = 'C';
  std::string folder;
  std::int64_t free = -1;  // bytes available to unprivileged users; -1 when unknown
  std::int64_t total = -1;
};

std::vector<AliasFact> AliasFacts(const platform::Env& env);
// Of database arguments (aliases, any letter case, or paths), those that name a database file
// that is there now: an alias whose file exists, or the path of an existing regular file.
// Reads the aliases once (an OperationJournal's ExistingDatabases).
std::set<std::string> DatabasesThatExist(const platform::Env& env,
                                         const std::vector<std::string>& databases);
// The drives of section "Drives" (C alone, mapped to "/", without the section).
std::vector<DriveFact> DriveFacts(const platform::Env& env);
// Whether the local server answers a SYSDBA login to its service manager with the password in
// use, within time_limit. False too when there is no installation or no password.
bool FirebirdAnswersLogin(const platform::Env& env, std::chrono::seconds time_limit);

}  // namespace rostermark
