#include "methods/database_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/error.h"

namespace rostermark {

std::string DatabaseLock::FileName(const std::string& folder, const std::string& database) {
  std::error_code error;
  std::string path = std::filesystem::weakly_canonical(database, error).string();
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
  std::filesystem::create_directories(folder, ignored);
  const std::string file = FileName(folder, database);
  fd_ = platform::UniqueFd(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd_.valid()) {
    std::string message = "Cannot open the lock file ";
    message.append(file).append(": ").append(std::strerror(errno));
    throw Exception(message);
  }
  if (flock(fd_.get(), (mode == Mode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    std::string message = "Another maintenance call of ";
    message.append(shown).append(" is running");
    throw Exception(message);
  }
}

}  // namespace rostermark
