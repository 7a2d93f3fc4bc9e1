// The operation log: a running call with its phase and progress, what it leaves in the counters
// and the journal, and a call that ends without a result.
#include "journal/operation_log.h"

#include <gtest/gtest.h>

#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

using namespace std::chrono_literals;

// Both clocks are plain members that a test advances by hand, so durations and timestamps come out
// exact without sleeping.
class OperationLogTest : public ::testing::Test {
 protected:
  OperationLogTest() {
    // The lambdas read the members at each call, so a later `+=` moves the clock. They are
    // installed after log_ is constructed, so log_ has to see the change through env_.
    env_.monotonic = [this] { return monotonic_; };
    env_.system_now = [this] { return system_; };
  }
  testing::ProgramFolder folder_{false};
  testing::TestEnv env_;
  std::chrono::steady_clock::time_point monotonic_{};
  std::chrono::system_clock::time_point system_{std::chrono::milliseconds(1700000000000)};
  // Declared last because its initializer uses env_ and folder_; it is also destroyed before them.
  OperationLog log_{env_, folder_.Folder() + "/ops.journal", 1 << 20};
};

TEST_F(OperationLogTest, RunningCallShowsItsPhaseAndMovesToTheJournalWhenItEnds) {
  {
    OperationScope op(&log_, "BackupDatabase", "main");
    op.Report("backup", 10, 100);
    // Progress is a running total, not an increment: after 10 and then 40, done reads 40, not 50.
    op.Report("backup", 40, 100);
    const auto running = log_.Running();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].method, "BackupDatabase");
    EXPECT_EQ(running[0].database, "main");
    EXPECT_EQ(running[0].phase, "backup");
    EXPECT_EQ(running[0].done, 40);
    EXPECT_EQ(running[0].expected, 100);
    EXPECT_EQ(running[0].start_ms, 1700000000000);
    // Both clocks move by the same 7 s, which must show as 7000 ms between the journal's
    // timestamps and as 7.0 in the duration sum.
    monotonic_ += 7s;
    system_ += 7s;
    op.Finish(0, "Backup successful\r\nmore detail", "/out/main.zip", 2048);
    op.Report("late", 1, 1);  // after Finish: ignored
  }
  EXPECT_TRUE(log_.Running().empty());
  const auto recent = log_.Journal().Recent(5);
  ASSERT_EQ(recent.size(), 1u);  // the destructor added nothing after Finish
  // Only the text before the first line break is kept.
  EXPECT_EQ(recent[0].message, "Backup successful");
  EXPECT_EQ(recent[0].end_ms - recent[0].start_ms, 7000);
  EXPECT_EQ(recent[0].archive, "/out/main.zip");
  EXPECT_EQ(recent[0].archive_size, 2048);

  const OperationCounts counts = log_.Counts();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((counts.by_result.at({"BackupDatabase", 0})), 1u);
  const auto& durations = counts.durations.at("BackupDatabase");
  EXPECT_EQ(durations.count, 1u);
  EXPECT_DOUBLE_EQ(durations.sum_seconds, 7.0);
  // 7 s falls in the bucket up to 15 s (index 4: 0.1, 0.5, 1, 5, 15).
  EXPECT_EQ(durations.buckets[4], 1u);
}

TEST_F(OperationLogTest, CallThatEndsWithoutAResultIsJournaledAsFailed) {
  try {
    OperationScope op(&log_, "Start", "FirebirdServerFirebird 2.5");
    op.Report("starting");
    // Unwinding destroys op before Finish was called, so its destructor must record the failure,
    // with result 1.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(log_.Running().empty());
  const auto recent = log_.Journal().Recent(5);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].method, "Start");
  EXPECT_EQ(recent[0].result, 1);
  EXPECT_EQ(recent[0].message, "Ended without a result");
  EXPECT_EQ((log_.Counts().by_result.at({"Start", 1})), 1u);
}

}  // namespace
}  // namespace rostermark
