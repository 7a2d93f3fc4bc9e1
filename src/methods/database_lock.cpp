/*
 * Maps a database path to a lock file and tries its lock once, without waiting; a file that cannot
 * be opened and a lock held elsewhere give different exceptions.
 */
#include "methods/database_lock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/error.h"

namespace rostermark {

std::string DatabaseLock::FileName(const std::string& folder, const std::string& database) {
  std::error_code error;
  std::string path = std::filesystem::weakly_canonical(database, error).string();
  // When the path cannot be resolved, the text as given is hashed, so two spellings may then get
  // different files.
  if (error) path = database;
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const unsigned char c : path) hash = (hash ^ c) * 0x100000001b3ULL;
  char name[48];
  std::snprintf(name, sizeof(name), "%016llx.database.lock", static_cast<unsigned long long>(hash));
  std::string file = folder;
  file.append("/").append(name);
  return file;
}

DatabaseLock::DatabaseLock(const std::string& folder, const std::string& database,
                           const std::string& shown, Mode mode) {
  std::error_code ignored;
  // The error can be dropped: without the folder, opening the lock file fails below and is
  // reported there.
  std::filesystem::create_directories(folder, ignored);
  const std::string file = FileName(folder, database);
  using platform::FileLock;
  lock_ = FileLock(file, mode == Mode::kShared ? FileLock::Mode::kShared : FileLock::Mode::kExclusive,
                   FileLock::Wait::kNo);
  // Tested before Held, so that an unopened file is not reported as another running call.
  if (lock_.OpenFailed()) {
    std::string message = "Cannot open the lock file ";
    message.append(file).append(": ").append(std::strerror(lock_.Error()));
    throw Exception(message);
  }
  if (!lock_.Held()) {
    std::string message = "Another maintenance call of ";
    message.append(shown).append(" is running");
    throw Exception(message);
  }
}

}  // namespace rostermark
