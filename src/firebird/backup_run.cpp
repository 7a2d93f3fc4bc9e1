#include "firebird/backup_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/event_log.h"
#include "platform/error.h"
#include "platform/program_path.h"

namespace rostermark {

namespace {

// Record lines: "F <path>" a file; "T <path>" the temporary forms of path ("<path>.XXXXXX");
// "U <archive>\t<path>" a file kept when the archive exists.
constexpr char kFile = 'F';
constexpr char kTemporaries = 'T';
constexpr char kUnlessArchived = 'U';

// Empty where the program's path is not known (a program other than the service using the
// engine): then there are neither records nor locks.
std::string RecordsFolder() {
  if (platform::ProgramPath().empty()) return {};
  return platform::ProgramFolder() + "/backup-runs";
}

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), or
// empty when there is no such process.
std::string StartTime(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return {};
  const auto close = stat.rfind(')');  // the command name may hold blanks and parentheses
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return field;
}

// "<pid>-<start time>-<number>.run": a process is told apart from a later one with its pid.
std::string NewRecordName() {
  static std::atomic<unsigned> next{0};
  const long pid = static_cast<long>(getpid());
  return std::to_string(pid) + "-" + StartTime(pid) + "-" + std::to_string(next++) + ".run";
}

// The lock file of a database's backups: named by a hash of its resolved path, so that every
// name of one file takes one lock. Lock files stay (they are the service's own, and removing
// one while a second run has it open would let a third run take a new one beside it).
std::string LockFileName(const std::string& database) {
  std::error_code error;
  std::string path = std::filesystem::weakly_canonical(database, error).string();
  if (error) path = database;
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const unsigned char c : path) hash = (hash ^ c) * 0x100000001b3ULL;
  char name[40];
  std::snprintf(name, sizeof(name), "%016llx.lock", static_cast<unsigned long long>(hash));
  return RecordsFolder() + "/" + name;
}

bool RecordIsAlive(const std::string& name) {
  long pid = 0;
  char start[32] = {};
  if (std::sscanf(name.c_str(), "%ld-%31[0-9]-", &pid, start) != 2) return false;
  return StartTime(pid) == start;
}

void Remove(const std::string& path) {
  if (std::remove(path.c_str()) == 0) {
    WriteEventLog(kEventInformation, "Removed " + path + ", left by an interrupted backup");
  }
}

void RemoveTemporaries(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string prefix = target.filename().string() + ".";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) Remove(entry.path());
  }
}

void RemoveWhatTheRecordNames(const std::string& record) {
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3 || line[1] != ' ') continue;
    const std::string rest = line.substr(2);
    if (line[0] == kFile) {
      Remove(rest);
    } else if (line[0] == kTemporaries) {
      RemoveTemporaries(rest);
    } else if (line[0] == kUnlessArchived) {
      const auto tab = rest.find('\t');
      if (tab == std::string::npos) continue;
      struct stat info {};
      if (stat(rest.substr(0, tab).c_str(), &info) != 0) Remove(rest.substr(tab + 1));
    }
  }
}

// Writes text to path durably: a temporary file, fsync, rename, fsync of the folder.
bool WriteDurably(const std::string& path, const std::string& text) {
  const std::string temp = path + ".new";
  const platform::UniqueFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  if (write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      fsync(fd.get()) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  const platform::UniqueFd folder(open(RecordsFolder().c_str(), O_RDONLY | O_DIRECTORY));
  if (folder.valid()) fsync(folder.get());
  return true;
}

}  // namespace

BackupRun::BackupRun(const std::string& database) {
  // Without the folder the run goes on: it is only unprotected against dying halfway and
  // against a second run beside it.
  if (RecordsFolder().empty()) return;
  if (mkdir(RecordsFolder().c_str(), 0700) != 0 && errno != EEXIST) return;
  lock_ =
      platform::UniqueFd(open(LockFileName(database).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock_.valid() && flock(lock_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    throw Exception("Another backup of " + database + " is running");
  }
  record_ = RecordsFolder() + "/" + NewRecordName();
}

BackupRun::~BackupRun() {
  if (!record_.empty()) {
    unlink(record_.c_str());
    unlink((record_ + ".new").c_str());
  }
}

void BackupRun::Own(const std::vector<std::string>& files) {
  for (const auto& file : files) {
    lines_.push_back(std::string(1, kFile) + " " + file);
    lines_.push_back(std::string(1, kTemporaries) + " " + file);
  }
  Write();
}

void BackupRun::OwnUnlessArchived(const std::string& file, const std::string& archive) {
  lines_.push_back(std::string(1, kUnlessArchived) + " " + archive + "\t" + file);
  lines_.push_back(std::string(1, kTemporaries) + " " + file);
  lines_.push_back(std::string(1, kTemporaries) + " " + archive);
  Write();
}

void BackupRun::Write() {
  if (record_.empty()) return;
  std::string text;
  for (const auto& line : lines_) text += line + "\n";
  if (!WriteDurably(record_, text)) record_.clear();
}

void RemoveBackupLeftovers() {
  const std::string folder = RecordsFolder();
  if (folder.empty()) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (RecordIsAlive(name)) continue;
    if (name.ends_with(".run")) {
      RemoveWhatTheRecordNames(entry.path());
      std::remove(entry.path().c_str());
    } else if (name.ends_with(".run.new")) {
      std::remove(entry.path().c_str());  // a record being rewritten when its run died
    }
  }
}

}  // namespace rostermark
