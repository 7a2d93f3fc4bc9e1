#include "firebird/backup_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "config/event_log.h"
#include "platform/error.h"
#include "platform/file_read.h"
#include "platform/program_path.h"

namespace rostermark {

namespace {

// A record: the header line, then one entry a line: "D <database>" the database backed up;
// "F <path>" a file; "T <path>" the temporary forms of path ("<path>.XXXXXX"); "U
// <archive>\t<path>" a file kept when the archive exists. Names are escaped (a backslash and every
// control byte as
// "\xHH"), so that no name can end its line or forge another. Records without the header were
// written by earlier versions with names as they stood: they are read as they are, and the names
// checked alone.
constexpr char kHeader[] = "rostermark-backup-run 2";
constexpr char kDatabase = 'D';
constexpr char kFile = 'F';
constexpr char kTemporaries = 'T';
constexpr char kUnlessArchived = 'U';

// What a run names its files: "<database's name without extension><14 digits><ending>".
constexpr std::string_view kEndings[] = {".fbk", ".log", "_temp.fdb", "_temp.log", ".zip"};
constexpr std::size_t kStampDigits = 14;

std::string Escape(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name an escaped text stands for; nothing when an escape is malformed.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
    const int high = HexValue(text[i + 2]);
    const int low = HexValue(text[i + 3]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 3;
  }
  return out;
}

// The database file's name without its extension (platform::ChangeFileExt's rule): the part
// every name of its backups starts with.
std::string Stem(const std::string& database) {
  const std::string name = std::filesystem::path(database).filename().string();
  return name.substr(0, std::min(name.rfind('.'), name.size()));
}

// True iff a run could have made a file of this name: stem (when known), 14 digits and one of
// the endings. Anything else a record names is not the run's, whoever wrote the record.
bool IsRunFileName(const std::string& path, const std::optional<std::string>& stem) {
  const std::string name = std::filesystem::path(path).filename().string();
  for (const std::string_view ending : kEndings) {
    if (!name.ends_with(ending) || name.size() < ending.size() + kStampDigits) continue;
    const std::size_t stamp = name.size() - ending.size() - kStampDigits;
    const bool digits = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stamp),
                                    name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (digits && (!stem || std::string_view(name).substr(0, stamp) == *stem)) return true;
  }
  return false;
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
std::string LockFileName(const std::string& folder, const std::string& database) {
  std::error_code error;
  std::string path = std::filesystem::weakly_canonical(database, error).string();
  if (error) path = database;
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const unsigned char c : path) hash = (hash ^ c) * 0x100000001b3ULL;
  char name[40];
  std::snprintf(name, sizeof(name), "%016llx.lock", static_cast<unsigned long long>(hash));
  return folder + "/" + name;
}

bool RecordIsAlive(const std::string& name) {
  long pid = 0;
  char start[32] = {};
  if (std::sscanf(name.c_str(), "%ld-%31[0-9]-", &pid, start) != 2) return false;
  return StartTime(pid) == start;
}

// Removes path when it is a regular file: a run makes nothing else (no folder, no link).
void Remove(const platform::Env& env, const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (unlink(path.c_str()) == 0) {
    WriteEventLog(env, kEventInformation, "Removed " + path + ", left by an interrupted backup");
  }
}

void RemoveTemporaries(const platform::Env& env, const std::string& path) {
  const std::filesystem::path target(path);
  const std::string prefix = target.filename().string() + ".";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) Remove(env, entry.path());
  }
}

// One entry of a record: its kind and its names (two for kUnlessArchived).
struct Entry {
  char kind = 0;
  std::string first;
  std::string second;
};

// The entries of a record's text; for the current form also the database's stem. Lines that do
// not read are left out.
std::vector<Entry> ReadRecord(const std::string& text, std::optional<std::string>& stem) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const bool escaped = !lines.empty() && lines.front() == kHeader;
  std::vector<Entry> entries;
  for (std::size_t i = escaped ? 1 : 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() < 3 || line[1] != ' ') continue;
    Entry entry{line[0], line.substr(2), {}};
    if (entry.kind == kUnlessArchived) {
      const auto tab = entry.first.find('\t');
      if (tab == std::string::npos) continue;
      entry.second = entry.first.substr(tab + 1);
      entry.first.resize(tab);
    }
    if (escaped) {
      const auto first = Unescape(entry.first);
      const auto second = Unescape(entry.second);
      if (!first || !second) continue;
      entry.first = *first;
      entry.second = *second;
    }
    if (escaped && entry.kind == kDatabase) {
      stem = Stem(entry.first);
      continue;
    }
    entries.push_back(std::move(entry));
  }
  // A current record without its database line is not one a run wrote.
  if (escaped && !stem) entries.clear();
  return entries;
}

void RemoveWhatTheRecordNames(const platform::Env& env, const std::string& record) {
  const std::optional<std::string> text = platform::ReadFileBytes(record);
  if (!text) return;
  std::optional<std::string> stem;
  for (const Entry& entry : ReadRecord(*text, stem)) {
    if (entry.kind == kFile && IsRunFileName(entry.first, stem)) {
      Remove(env, entry.first);
    } else if (entry.kind == kTemporaries && IsRunFileName(entry.first, stem)) {
      RemoveTemporaries(env, entry.first);
    } else if (entry.kind == kUnlessArchived && IsRunFileName(entry.second, stem)) {
      struct stat info {};
      if (stat(entry.first.c_str(), &info) != 0) Remove(env, entry.second);
    }
  }
}

// Writes text to path, a file in folder, durably: a temporary file, fsync, rename, fsync of the
// folder.
bool WriteDurably(const std::string& folder_path, const std::string& path,
                  const std::string& text) {
  const std::string temp = path + ".new";
  const platform::UniqueFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  if (write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      fsync(fd.get()) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  const platform::UniqueFd folder(open(folder_path.c_str(), O_RDONLY | O_DIRECTORY));
  if (folder.valid()) fsync(folder.get());
  return true;
}

}  // namespace

BackupRun::BackupRun(const platform::Env& env, const std::string& database)
    : folder_(env.Files().backup_runs) {
  // Without the folder the run goes on: it is only unprotected against dying halfway and
  // against a second run beside it.
  if (folder_.empty()) return;
  if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return;
  lock_ = platform::FileLock(LockFileName(folder_, database), platform::FileLock::Mode::kExclusive,
                             platform::FileLock::Wait::kNo);
  if (lock_.Busy()) {
    throw Exception("Another backup of " + database + " is running");
  }
  record_ = folder_ + "/" + NewRecordName();
  lines_.push_back(std::string(1, kDatabase) + " " + Escape(database));
}

BackupRun::~BackupRun() {
  if (!record_.empty()) {
    unlink(record_.c_str());
    unlink((record_ + ".new").c_str());
  }
}

void BackupRun::Own(const std::vector<std::string>& files) {
  for (const auto& file : files) {
    lines_.push_back(std::string(1, kFile) + " " + Escape(file));
    lines_.push_back(std::string(1, kTemporaries) + " " + Escape(file));
  }
  Write();
}

void BackupRun::OwnUnlessArchived(const std::string& file, const std::string& archive) {
  lines_.push_back(std::string(1, kUnlessArchived) + " " + Escape(archive) + "\t" + Escape(file));
  lines_.push_back(std::string(1, kTemporaries) + " " + Escape(file));
  lines_.push_back(std::string(1, kTemporaries) + " " + Escape(archive));
  Write();
}

void BackupRun::Write() {
  if (record_.empty()) return;
  std::string text = std::string(kHeader) + "\n";
  for (const auto& line : lines_) text += line + "\n";
  if (!WriteDurably(folder_, record_, text)) record_.clear();
}

void RemoveBackupLeftovers(const platform::Env& env) {
  const std::string folder = env.Files().backup_runs;
  if (folder.empty()) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (RecordIsAlive(name)) continue;
    if (name.ends_with(".run")) {
      RemoveWhatTheRecordNames(env, entry.path());
      std::remove(entry.path().c_str());
    } else if (name.ends_with(".run.new")) {
      std::remove(entry.path().c_str());  // a record being rewritten when its run died
    }
  }
}

}  // namespace rostermark
