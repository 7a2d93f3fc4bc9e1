// One journal file held by two processes at once (the service and the administrator's command
// line): each one's records land whole in the current file whatever the other rotated, and a
// rotation carries the backups the other process made.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "journal/operation_journal.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

constexpr std::int64_t kRotateBytes = 4096;

JournalRecord Backup(const std::string& database, std::int64_t end_ms, std::string job = {}) {
  JournalRecord r;
  r.method = kBackupMethod;
  r.database = database;
  r.start_ms = end_ms - 1000;
  r.end_ms = end_ms;
  r.message = "Backup successful";
  r.archive = "/backups/" + database + std::to_string(end_ms) + ".zip";
  r.archive_size = 1234;
  r.job = std::move(job);
  return r;
}

// The records of one journal file, in order.
std::vector<JournalRecord> RecordsOf(const std::string& file) {
  std::vector<JournalRecord> records;
  std::istringstream lines(testing::ReadFile(file));
  for (std::string line; std::getline(lines, line);) {
    auto record = DecodeJournalLine(line);
    EXPECT_TRUE(record) << file << ": " << line;
    if (record) records.push_back(*record);
  }
  return records;
}

class SharedJournal : public ::testing::Test {
 protected:
  std::string Path() const { return folder_.Folder() + "/ops.journal"; }
  testing::ProgramFolder folder_{false};
  testing::TestEnv env_;
};

// A reader that found nothing new reads nothing until the file changes; then it reads the other
// process's record at once, and a reader that asks again sees the same.
TEST_F(SharedJournal, AReaderSeesAnotherProcesssAppendAtItsNextRead) {
  OperationJournal service(env_, Path(), kRotateBytes);
  service.Append(Backup("service-db", 1000));
  OperationJournal command_line(env_, Path(), kRotateBytes);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(service.Recent(1).front().end_ms, 1000 + i * 1000);
    EXPECT_EQ(service.Recent(1).front().end_ms, 1000 + i * 1000);
    command_line.Append(Backup("cli-db", 2000 + i * 1000));
  }
  EXPECT_EQ(service.Recent(5).size(), 4u);
}

TEST_F(SharedJournal, RecordsAfterAnotherProcessRotatedLandInTheCurrentFile) {
  OperationJournal service(env_, Path(), kRotateBytes);
  service.Append(Backup("service-db", 1000));
  {
    OperationJournal command_line(env_, Path(), kRotateBytes);
    // Enough to rotate at least once under the service's feet.
    for (int i = 0; i < 40; ++i) command_line.Append(Backup("cli-db", 2000 + i, "nightly"));
  }
  // The service's readers see the other process's backups at once (its status page).
  const auto backups = service.Backups();
  ASSERT_TRUE(backups.contains("cli-db"));
  EXPECT_EQ(backups.at("cli-db").last->end_ms, 2039);
  EXPECT_EQ(backups.at("cli-db").last->job, "nightly");
  EXPECT_EQ(service.Recent(1).front().database, "cli-db");

  service.Append(Backup("service-db", 9000));
  const auto current = RecordsOf(Path());
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(current.back(), Backup("service-db", 9000));

  // The service's own rotations now carry the other process's latest backup.
  for (int i = 0; i < 80; ++i) service.Append(Backup("service-db", 10000 + i));
  const OperationJournal reader(env_, Path(), kRotateBytes);
  const auto read_back = reader.Backups();
  ASSERT_TRUE(read_back.contains("cli-db"));
  EXPECT_EQ(read_back.at("cli-db").last_success->end_ms, 2039);
  EXPECT_EQ(reader.SkippedLines(), 0u);
}

TEST_F(SharedJournal, TwoProcessesAppendingAtOnceLoseNothingButWhatRotationDrops) {
  constexpr int kRecords = 300;
  // Both writers start together: each waits for the end of the pipe that the test closes.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (const std::string writer : {"a", "b"}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      char ignored;
      while (read(start[0], &ignored, 1) > 0) {
      }
      OperationJournal journal(env_, Path(), kRotateBytes);
      for (int i = 0; i < kRecords; ++i) journal.Append(Backup(writer, i));
      _exit(0);
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // Per writer, its new records in the older file then the current one: none, or a run of
  // consecutive numbers ending with its last record (rotation drops only the oldest); and its
  // last backup is known, carried if it was rotated out.
  std::map<std::string, std::vector<std::int64_t>> seen;
  for (const std::string& file : {Path() + ".1", Path()}) {
    for (const JournalRecord& record : RecordsOf(file)) {
      if (!record.carried) seen[record.database].push_back(record.end_ms);
    }
  }
  const OperationJournal reader(env_, Path(), kRotateBytes);
  const auto backups = reader.Backups();
  for (const std::string writer : {"a", "b"}) {
    ASSERT_TRUE(backups.contains(writer)) << writer;
    EXPECT_EQ(backups.at(writer).last->end_ms, kRecords - 1) << writer;
    const auto& numbers = seen[writer];
    if (!numbers.empty()) {
      EXPECT_EQ(numbers.back(), kRecords - 1) << writer;
    }
    for (std::size_t i = 1; i < numbers.size(); ++i) {
      ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << writer << " at " << i;
    }
  }
  EXPECT_EQ(reader.SkippedLines(), 0u);
}

}  // namespace
}  // namespace rostermark
