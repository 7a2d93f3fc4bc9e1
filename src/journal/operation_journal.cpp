#include "journal/operation_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/event_log.h"
#include "platform/file_lock.h"
#include "platform/file_read.h"

namespace rostermark {
namespace {

constexpr std::int64_t kMinimumRotateBytes = 4096;

void ReportFailure(const platform::Env& env, const std::string& what, const std::string& path) {
  WriteEventLog(env, kEventError,
                "Operation journal: cannot " + what + " " + path + ": " + std::strerror(errno));
}

// The exclusive lock of the journal's files among processes ("<path>.lock", beside them): held
// while a process reads them in, appends or rotates. Without the lock file, the lock is not
// taken (a folder that cannot hold the file cannot hold the journal either).
platform::FileLock LockFiles(const std::string& path) {
  return platform::FileLock(path + ".lock", platform::FileLock::Mode::kExclusive,
                            platform::FileLock::Wait::kYes);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

OperationJournal::OperationJournal(const platform::Env& env, std::string path,
                                   std::int64_t rotate_bytes, ExistingDatabases existing)
    : env_(env),
      path_(std::move(path)),
      rotate_bytes_(std::max(rotate_bytes, kMinimumRotateBytes)),
      existing_(std::move(existing)) {
  const platform::FileLock lock = LockFiles(path_);
  Load(path_ + ".1");
  carried_bytes_ = Load(path_);
  Open();
}

std::int64_t OperationJournal::Load(const std::string& file) {
  const auto bytes = platform::ReadFileBytes(file);
  if (!bytes) return 0;
  return Read(*bytes, file, true);
}

std::int64_t OperationJournal::Read(std::string_view bytes, const std::string& file,
                                    bool heading) const {
  std::size_t line_number = 0;
  std::size_t at = 0;
  std::int64_t carried_bytes = 0;
  while (at < bytes.size()) {
    const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
    const std::string_view line(bytes.data() + at, end - at);
    ++line_number;
    at = end + 1;
    if (line.empty()) continue;
    const auto record = DecodeJournalLine(line);
    heading = heading && record && record->carried;
    if (heading) carried_bytes = static_cast<std::int64_t>(std::min(at, bytes.size()));
    if (record) {
      Remember(*record);
    } else {
      ++skipped_;
      WriteEventLog(env_, kEventError,
                    "Operation journal " + file + ": line " + std::to_string(line_number) +
                        " is not a whole record and was skipped");
    }
  }
  return carried_bytes;
}

void OperationJournal::Remember(const JournalRecord& record) const {
  if (record.method == kBackupMethod) {
    BackupState& state = backups_[record.database];
    if (!state.last || state.last->end_ms <= record.end_ms) state.last = record;
    if (record.result == 0 && (!state.last_success || state.last_success->end_ms <= record.end_ms))
      state.last_success = record;
    if (!record.carried) {
      state.history.push_back({record.start_ms, record.end_ms, record.result, record.archive_size});
      if (state.history.size() > kHistoryKept) state.history.pop_front();
    }
    if (backups_.size() > kMaxDatabases) BoundBackups();
  }
  if (record.method == kDeleteArchiveMethod) {
    if (record.result == 0) archives_.erase(record.archive);
  } else if (!record.archive.empty()) {
    archives_[record.archive] = record.result == 0;
  }
  if (record.carried) return;
  if (!record.job.empty() && record.method != kDeleteArchiveMethod) {
    // A job's runs follow one another, so the file holds them in the order they ran.
    JobRuns& runs = job_runs_[record.job];
    runs.failures_in_a_row = record.result == 0 ? 0 : runs.failures_in_a_row + 1;
    runs.last = record;
  }
  recent_.push_back(record);
  if (recent_.size() > kRecentKept) recent_.pop_front();
}

void OperationJournal::BoundBackups() const {
  while (backups_.size() > kMaxDatabases) {
    auto oldest = backups_.begin();
    for (auto it = backups_.begin(); it != backups_.end(); ++it) {
      if (it->second.last->end_ms < oldest->second.last->end_ms) oldest = it;
    }
    backups_.erase(oldest);
  }
}

void OperationJournal::Open() {
  fd_ = platform::UniqueFd(open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!fd_.valid()) return ReportFailure(env_, "open", path_);
  struct stat st {};
  size_ = fstat(fd_.get(), &st) == 0 ? st.st_size : 0;
  torn_ = false;
  // A record torn by a crash ends without a line feed: end its line, so that the next record
  // is not glued to it.
  if (size_ > 0) {
    char last = '\n';
    if (pread(fd_.get(), &last, 1, size_ - 1) == 1 && last != '\n') Write("\n");
  }
}

void OperationJournal::Follow() const {
  struct stat named {
  }, ours{};
  const bool replaced = stat(path_.c_str(), &named) != 0 || !fd_.valid() ||
                        fstat(fd_.get(), &ours) != 0 || !SameFile(named, ours);
  if (replaced) {
    // Another process rotated the file: its successor is read from the start, carried
    // records and all.
    fd_ = platform::UniqueFd(open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd_.valid()) return ReportFailure(env_, "open", path_);
    size_ = 0;
    carried_bytes_ = 0;
    torn_ = false;
    if (fstat(fd_.get(), &ours) != 0) return;
  }
  if (ours.st_size <= size_) return;
  std::string bytes(static_cast<std::size_t>(ours.st_size - size_), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = pread(fd_.get(), bytes.data() + got, bytes.size() - got,
                            size_ + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  const std::int64_t heading = Read(bytes, path_, size_ == carried_bytes_);
  if (size_ == carried_bytes_) carried_bytes_ += heading;
  size_ += static_cast<std::int64_t>(got);
  // A writer that died halfway left its record without an end: the next one starts a line.
  if (!bytes.empty() && bytes.back() != '\n') torn_ = true;
}

void OperationJournal::CatchUp() const {
  // Most reads find the file as this process left it (the status page asks every 2 s): a stat
  // says so without taking the files' lock. Another process's append grows the file, and its
  // rotation puts another file under the name.
  struct stat named {
  }, ours{};
  if (fd_.valid() && stat(path_.c_str(), &named) == 0 && fstat(fd_.get(), &ours) == 0 &&
      SameFile(named, ours) && ours.st_size == size_) {
    return;
  }
  const platform::FileLock files = LockFiles(path_);
  Follow();
}

bool OperationJournal::Write(const std::string& bytes) {
  if (!fd_.valid()) return false;
  // A line left torn by a failed write that could not be cut off is ended first.
  const std::string text = torn_ ? "\n" + bytes : bytes;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd_.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ReportFailure(env_, "write", path_);
      CutBackTo(size_);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  torn_ = false;
  size_ += static_cast<std::int64_t>(text.size());
  if (fsync(fd_.get()) != 0) {
    ReportFailure(env_, "sync", path_);
    return false;
  }
  return true;
}

void OperationJournal::CutBackTo(std::int64_t size) {
  // A disk that filled up halfway leaves part of the record: without its end, the next record
  // would be glued to it and both lost at the next start.
  if (ftruncate(fd_.get(), size) != 0) ReportFailure(env_, "cut the torn record off", path_);
  struct stat st {};
  if (fstat(fd_.get(), &st) == 0) size_ = st.st_size;
  torn_ = size_ != size;
}

void OperationJournal::Rotate() {
  fd_.Close();
  const std::string older = path_ + ".1";
  if (std::rename(path_.c_str(), older.c_str()) != 0) ReportFailure(env_, "rotate", path_);
  Open();
  // The renames and the new file are durable only once their folder is.
  const auto slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
  const platform::UniqueFd directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) fsync(directory.get());
  // Only databases that are still there are carried (and remembered): names of databases that
  // never were, or are gone, would otherwise be copied into every file for ever.
  if (existing_) {
    std::vector<std::string> databases;
    for (const auto& [database, state] : backups_) databases.push_back(database);
    const std::set<std::string> existing = existing_(databases);
    std::erase_if(backups_, [&](const auto& entry) { return !existing.contains(entry.first); });
  }
  std::string carried;
  for (const auto& [database, state] : backups_) {
    for (const auto* record : {&state.last_success, &state.last}) {
      if (!*record || (record == &state.last && state.last == state.last_success)) continue;
      JournalRecord copy = **record;
      copy.carried = true;
      carried += EncodeJournalLine(copy) + '\n';
    }
  }
  if (!carried.empty()) Write(carried);
  carried_bytes_ = size_;
}

void OperationJournal::Append(JournalRecord record) {
  record.carried = false;
  const std::string line = EncodeJournalLine(record) + '\n';
  std::lock_guard lock(mu_);
  const platform::FileLock files = LockFiles(path_);
  Follow();
  // The carried records heading the file do not count: a file is rotated once the calls
  // written after them reach the limit (and never while it holds carried records alone).
  if (size_ > carried_bytes_ &&
      size_ - carried_bytes_ + static_cast<std::int64_t>(line.size()) > rotate_bytes_) {
    Rotate();
  }
  Write(line);
  Remember(record);
}

std::vector<JournalRecord> OperationJournal::Recent(std::size_t n) const {
  std::lock_guard lock(mu_);
  CatchUp();
  std::vector<JournalRecord> out(recent_.rbegin(), recent_.rbegin() + std::min(n, recent_.size()));
  return out;
}

std::map<std::string, OperationJournal::BackupState> OperationJournal::Backups() const {
  std::lock_guard lock(mu_);
  CatchUp();
  return backups_;
}

std::map<std::string, OperationJournal::JobRuns> OperationJournal::LastJobRuns() const {
  std::lock_guard lock(mu_);
  CatchUp();
  return job_runs_;
}

std::map<std::string, bool> OperationJournal::RecordedArchives() const {
  std::lock_guard lock(mu_);
  CatchUp();
  return archives_;
}

std::size_t OperationJournal::SkippedLines() const {
  std::lock_guard lock(mu_);
  return skipped_;
}

}  // namespace rostermark
