// The operation journal on a real file: records survive a reopen, a torn last line costs only
// itself, rotation keeps the backup history, and the line format round-trips any text.
#include "journal/operation_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

using testing::ReadFile;

JournalRecord Record(std::string method, std::string database, std::int64_t end_ms,
                     std::int32_t result = 0) {
  JournalRecord r;
  r.method = std::move(method);
  r.database = std::move(database);
  r.start_ms = end_ms - 1500;
  r.end_ms = end_ms;
  r.result = result;
  r.message = "done";
  if (r.method == kBackupMethod && result == 0) {
    r.archive = "/backups/" + r.database + ".zip";
    r.archive_size = 4096;
    r.database_size = 65536;
  }
  return r;
}

class Journal : public ::testing::Test {
 protected:
  std::string Path() const { return folder_.Folder() + "/ops.journal"; }
  void Append(const std::string& bytes) const {
    std::ofstream(Path(), std::ios::app | std::ios::binary) << bytes;
  }
  testing::ProgramFolder folder_{false};
  testing::TestEnv env_;
};

TEST(JournalLine, RoundTripsAnyText) {
  for (const std::string& message :
       {std::string(""), std::string("quote \" backslash \\ slash /"),
        std::string("line\r\nfeed\ttab\x01\x7f"),
        std::string("Grüße \xe2\x82\xac \xf0\x9f\x98\x80"), std::string("{\"method\":\"x\"}")}) {
    JournalRecord record = Record(kBackupMethod, "main", 1700000000123);
    record.message = message;
    record.database = message;
    record.job = message;
    const std::string line = EncodeJournalLine(record);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    const auto back = DecodeJournalLine(line);
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(*back, record);
  }
}

// Any negative archive size is the "no archive" of a record, so that the line written back
// reads as the same record (found by fuzzing).
TEST(JournalLine, ANegativeArchiveSizeReadsAsNone) {
  const auto record = DecodeJournalLine(
      R"({"method":"BackupDatabase","database":"main","start_ms":17000000000,"end_ms":0,)"
      R"("result":0,"message":"m","archive_size":-09644444444444145})");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->archive_size, -1);
  EXPECT_EQ(record->database_size, -1);  // a record from before the database's size was kept
  const auto again = DecodeJournalLine(EncodeJournalLine(*record));
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *record);
}

TEST(JournalLine, RefusesWhatIsNotAWholeRecord) {
  const std::string good = EncodeJournalLine(Record("Sweep", "main", 5000));
  for (const std::string& line :
       {good.substr(0, good.size() - 1), good.substr(0, 20), good + "x", std::string("{}"),
        std::string("{\"method\":\"Sweep\",\"start_ms\":1}"),
        std::string("{\"method\":\"Sweep\",\"start_ms\":\"1\",\"end_ms\":2}"),
        std::string("{\"method\":\"Sweep\",\"start_ms\":1,\"end_ms\":2,\"extra\":3}"),
        std::string("{\"method\":\"Sweep\",\"start_ms\":1,\"end_ms\":2,\"message\":\"a\\q\"}"),
        std::string("not json")}) {
    EXPECT_FALSE(DecodeJournalLine(line)) << line;
  }
}

// What the jobs read back after a restart: each job's latest run (not its deletions) and its
// failures since its last success, and the
// archives recorded, less those whose deletion was recorded.
TEST_F(Journal, JobRunsAndRecordedArchivesSurviveAReopen) {
  {
    OperationJournal journal(env_, Path(), 1 << 20);
    JournalRecord first = Record(kBackupMethod, "main", 1700000000000);
    first.job = "nightly";
    first.archive = "/backups/main20231114221320.zip";
    journal.Append(first);
    JournalRecord second = Record(kBackupMethod, "main", 1700000100000);
    second.job = "nightly";
    second.archive = "/backups/main20231114225000.zip";
    journal.Append(second);
    JournalRecord failed = Record(kBackupMethod, "main", 1700000200000, 1);
    failed.archive = "/backups/main20231114230000.fbk";
    journal.Append(failed);
    JournalRecord deleted = Record(kDeleteArchiveMethod, "main", 1700000300000);
    deleted.job = "nightly";
    deleted.archive = first.archive;
    journal.Append(deleted);
    journal.Append(Record("Validate", "main", 1700000400000));  // a caller's call, no job
    // A job that failed, succeeded, then failed twice.
    for (const auto& [end_ms, result] : std::vector<std::pair<std::int64_t, std::int32_t>>{
             {1700000500000, 1}, {1700000600000, 0}, {1700000700000, 1}, {1700000800000, 2}}) {
      JournalRecord run = Record("Sweep", "main", end_ms, result);
      run.job = "hourly";
      journal.Append(run);
    }
  }
  const OperationJournal journal(env_, Path(), 1 << 20);
  const auto runs = journal.LastJobRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs.at("nightly").last.end_ms, 1700000100000);
  EXPECT_EQ(runs.at("nightly").failures_in_a_row, 0);
  EXPECT_EQ(runs.at("hourly").last.end_ms, 1700000800000);
  EXPECT_EQ(runs.at("hourly").last.result, 2);
  EXPECT_EQ(runs.at("hourly").failures_in_a_row, 2);
  EXPECT_EQ(journal.RecordedArchives(),
            (std::map<std::string, bool>{{"/backups/main20231114225000.zip", true},
                                         {"/backups/main20231114230000.fbk", false}}));
}

TEST_F(Journal, RecordsSurviveAReopen) {
  {
    OperationJournal journal(env_, Path(), 1 << 20);
    journal.Append(Record(kBackupMethod, "main", 1000));
    journal.Append(Record(kBackupMethod, "main", 2000, 1));
    journal.Append(Record("Sweep", "main", 3000));
  }
  OperationJournal reopened(env_, Path(), 1 << 20);
  const auto recent = reopened.Recent(10);
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].method, "Sweep");  // newest first
  const auto backups = reopened.Backups();
  ASSERT_EQ(backups.count("main"), 1u);
  EXPECT_EQ(backups.at("main").last_success->end_ms, 1000);
  EXPECT_EQ(backups.at("main").last->end_ms, 2000);
  EXPECT_EQ(backups.at("main").last->result, 1);
  EXPECT_EQ(reopened.SkippedLines(), 0u);
}

// Each database keeps its latest backups, in order and bounded, over a reopen.
TEST_F(Journal, EachDatabaseKeepsAHistoryOfItsLatestBackups) {
  const int count = static_cast<int>(OperationJournal::kHistoryKept) + 5;
  {
    OperationJournal journal(env_, Path(), 1 << 20);
    for (int i = 1; i <= count; ++i) {
      journal.Append(Record(kBackupMethod, "main", 10000 * i, i % 7 == 0 ? 1 : 0));
      journal.Append(Record("Sweep", "main", 10000 * i + 1));
    }
    journal.Append(Record(kBackupMethod, "spare", 5000));
  }
  OperationJournal reopened(env_, Path(), 1 << 20);
  const auto backups = reopened.Backups();
  const auto& history = backups.at("main").history;
  ASSERT_EQ(history.size(), OperationJournal::kHistoryKept);
  for (std::size_t i = 0; i < history.size(); ++i) {
    const int n = count - static_cast<int>(history.size()) + 1 + static_cast<int>(i);
    EXPECT_EQ(history[i].end_ms, 10000 * n);
    EXPECT_EQ(history[i].start_ms, 10000 * n - 1500);
    EXPECT_EQ(history[i].result, n % 7 == 0 ? 1 : 0);
    EXPECT_EQ(history[i].archive_size, n % 7 == 0 ? -1 : 4096);
  }
  EXPECT_EQ(backups.at("spare").history.size(), 1u);
}

TEST_F(Journal, TornLastLineIsSkippedWithAWarningAndNothingElseIsLost) {
  {
    OperationJournal journal(env_, Path(), 1 << 20);
    journal.Append(Record(kBackupMethod, "main", 1000));
  }
  const std::string torn = EncodeJournalLine(Record(kBackupMethod, "other", 2000));
  Append(torn.substr(0, torn.size() / 2));  // the crash cut the record short
  {
    env_.TakeEvents();
    OperationJournal journal(env_, Path(), 1 << 20);
    const auto entries = env_.TakeEvents();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].message.find("line 2 is not a whole record"), std::string::npos);
    EXPECT_EQ(journal.SkippedLines(), 1u);
    EXPECT_EQ(journal.Backups().count("other"), 0u);
    journal.Append(Record("Validate", "main", 3000));  // starts on a line of its own
  }
  OperationJournal reopened(env_, Path(), 1 << 20);
  EXPECT_EQ(reopened.SkippedLines(), 1u);
  const auto recent = reopened.Recent(10);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].method, "Validate");
  EXPECT_EQ(recent[1].method, kBackupMethod);
}

TEST_F(Journal, RotationKeepsTheBackupHistoryAndBoundsTheFiles) {
  constexpr std::int64_t kLimit = 8192;
  {
    OperationJournal journal(env_, Path(), kLimit);
    journal.Append(Record(kBackupMethod, "main", 1000));
    journal.Append(Record(kBackupMethod, "main", 1500, 1));
    journal.Append(Record(kBackupMethod, "spare", 1200));
    // Enough other calls to rotate several times over: the backups are long gone from the
    // files' own records.
    for (int i = 0; i < 400; ++i) journal.Append(Record("DatabaseSize", "main", 2000 + i));
    // The calls up to the limit, after the carried history of two databases.
    EXPECT_LE(std::filesystem::file_size(Path()), static_cast<std::uintmax_t>(kLimit) + 1024);
    EXPECT_LE(std::filesystem::file_size(Path() + ".1"),
              static_cast<std::uintmax_t>(kLimit) + 1024);
  }
  OperationJournal reopened(env_, Path(), kLimit);
  const auto backups = reopened.Backups();
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(backups.at("main").last_success->end_ms, 1000);
  EXPECT_EQ(backups.at("main").last->end_ms, 1500);
  EXPECT_EQ(backups.at("spare").last_success->end_ms, 1200);
  EXPECT_EQ(backups.at("main").last_success->archive_size, 4096);
  // Carried copies are not calls: the recent list holds only the calls themselves.
  const auto recent = reopened.Recent(OperationJournal::kRecentKept);
  ASSERT_EQ(recent.size(), OperationJournal::kRecentKept);
  EXPECT_EQ(recent[0].end_ms, 2399);
  for (const auto& r : recent) EXPECT_EQ(r.method, "DatabaseSize");
  EXPECT_EQ(reopened.SkippedLines(), 0u);
}

// Backups of names that name no database (a typing slip, a database gone) are not carried, the
// carried history does not count against the rotation size, and so every file keeps as many new
// calls as the size allows, however many names the history has seen.
TEST_F(Journal, RotationCarriesOnlyExistingDatabasesAndCountsOnlyTheNewCalls) {
  constexpr std::int64_t kLimit = 8192;
  const std::string line = EncodeJournalLine(Record("Sweep", "main", 100000)) + "\n";
  const auto existing = [](const std::vector<std::string>& databases) {
    std::set<std::string> out;
    for (const auto& database : databases) {
      if (database.starts_with("main")) out.insert(database);
    }
    return out;
  };
  // The history so far, as an earlier run wrote it: main and many names that are not there.
  Append(EncodeJournalLine(Record(kBackupMethod, "main", 1000)) + "\n");
  for (int i = 0; i < 300; ++i) {
    Append(EncodeJournalLine(Record(kBackupMethod, "gone" + std::to_string(i), 2000 + i, 1)) +
           "\n");
  }
  {
    OperationJournal journal(env_, Path(), kLimit, existing);
    for (int i = 0; i < 150; ++i) journal.Append(Record("Sweep", "main", 100000 + i));
    EXPECT_EQ(journal.Backups().size(), 1u);
  }
  // Each file: the carried history of main, then calls up to the limit.
  for (const std::string& file : {Path(), Path() + ".1"}) {
    EXPECT_LE(std::filesystem::file_size(file), static_cast<std::uintmax_t>(kLimit) + 1024) << file;
  }
  EXPECT_GE(std::filesystem::file_size(Path() + ".1"),
            static_cast<std::uintmax_t>(kLimit - line.size()));
  OperationJournal reopened(env_, Path(), kLimit, existing);
  const auto backups = reopened.Backups();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups.at("main").last_success->end_ms, 1000);
  EXPECT_EQ(reopened.Recent(OperationJournal::kRecentKept).size(), OperationJournal::kRecentKept);
}

// Without a way to tell, every database counts as there: the number remembered is still bounded,
// the ones backed up last staying.
TEST_F(Journal, TheBackupHistoryHoldsABoundedNumberOfDatabases) {
  const std::size_t names = OperationJournal::kMaxDatabases + 200;
  for (std::size_t i = 0; i + 1 < names; ++i) {
    Append(EncodeJournalLine(Record(kBackupMethod, "db" + std::to_string(i), 1000 + i)) + "\n");
  }
  OperationJournal journal(env_, Path(), 1 << 20);
  journal.Append(Record(kBackupMethod, "db" + std::to_string(names - 1), 1000 + names));
  const auto backups = journal.Backups();
  EXPECT_EQ(backups.size(), OperationJournal::kMaxDatabases);
  EXPECT_EQ(backups.count("db0"), 0u);
  EXPECT_EQ(backups.count("db" + std::to_string(names - 1)), 1u);
}

// A file system of a few pages of its own (tmpfs) mounted on a folder while the object lives,
// so that a write really runs out of space. Mounted() is false where this process may not mount.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, int kilobytes) : folder_(folder) {
    std::filesystem::create_directories(folder);
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  // Writes a file until the disk is full.
  void Fill(const std::string& path) const {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

TEST_F(Journal, ARecordThatFoundTheDiskFullLeavesNothingForTheNextToJoin) {
  const std::string disk = folder_.Folder() + "/disk";
  const SmallDisk small(disk, 64);
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string path = disk + "/ops.journal";
  JournalRecord large = Record("Validate", "main", 2000, 1);
  large.message = std::string(12000, 'm');  // more than the page the file has begun
  {
    env_.TakeEvents();
    OperationJournal journal(env_, path, 1 << 20);
    journal.Append(Record(kBackupMethod, "main", 1000));
    small.Fill(disk + "/filler");
    journal.Append(large);  // part of it is written before the disk is full
    const auto entries = env_.TakeEvents();
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries[0].message.find("cannot write"), std::string::npos) << entries[0].message;
    std::filesystem::remove(disk + "/filler");  // space is freed
    journal.Append(Record("Sweep", "main", 3000));
  }
  OperationJournal reopened(env_, path, 1 << 20);
  EXPECT_EQ(reopened.SkippedLines(), 0u);
  const auto recent = reopened.Recent(10);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].method, "Sweep");
  EXPECT_EQ(recent[1].method, kBackupMethod);
}

}  // namespace
}  // namespace rostermark
