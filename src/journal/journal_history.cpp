/*
 * Decodes the older journal file and then the current one into a single vector, under a shared
 * lock held until both are read.
 */
#include "journal/journal_history.h"

#include "platform/file_lock.h"
#include "platform/file_read.h"

namespace rostermark {
namespace {

void ReadFileInto(const std::string& file, std::vector<JournalRecord>& records) {
  const auto bytes = platform::ReadFileBytes(file);
  if (!bytes) return;
  std::size_t at = 0;
  while (at < bytes->size()) {
    // A last line without a line feed makes find return npos; min turns that into the file size,
    // so the tail is still tried and the loop ends.
    const std::size_t end = std::min(bytes->find('\n', at), bytes->size());
    const std::string_view line(bytes->data() + at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (auto record = DecodeJournalLine(line)) records.push_back(std::move(*record));
  }
}

}  // namespace

std::vector<JournalRecord> ReadJournalHistory(const std::string& path) {
  // The same lock file as the writers take: a rotation renames one file and starts the next.
  const platform::FileLock lock(path + ".lock", platform::FileLock::Mode::kShared,
                               platform::FileLock::Wait::kYes, platform::FileLock::Open::kExisting);
  std::vector<JournalRecord> records;
  ReadFileInto(path + ".1", records);
  ReadFileInto(path, records);
  return records;
}

}  // namespace rostermark
