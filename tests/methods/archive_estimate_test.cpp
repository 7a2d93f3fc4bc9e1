// How much room a scheduled backup asks of its destination before it starts.
#include <gtest/gtest.h>

#include <cstdint>

#include "methods/job_runner.h"

namespace rostermark {
namespace {

constexpr std::int64_t kMB = 1 << 20;

// The margin on top of an estimate.
std::int64_t WithMargin(std::int64_t estimate) {
  return estimate + estimate * JobRunner::kMarginPercent / 100 + JobRunner::kMarginBytes;
}

TEST(ArchiveBytesNeeded, ScalesTheLastRatioToTheDatabaseAsItIsNow) {
  struct Case {
    std::int64_t database, last_archive, last_database, estimate;
  };
  const Case cases[] = {
      // The database grew from 1,000 to 1,200 MB; its archives were a fifth of it.
      {1200 * kMB, 200 * kMB, 1000 * kMB, 240 * kMB},
      // It shrank: so does the estimate.
      {500 * kMB, 200 * kMB, 1000 * kMB, 100 * kMB},
      // A record from before the database's size was kept: the last archive as it was.
      {1200 * kMB, 200 * kMB, -1, 200 * kMB},
      // No good backup yet: the whole database.
      {1200 * kMB, -1, -1, 1200 * kMB},
      {1200 * kMB, 0, 1000 * kMB, 1200 * kMB},
      // An empty database file: the margin alone.
      {0, 200 * kMB, 1000 * kMB, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArchiveBytesNeeded(c.database, c.last_archive, c.last_database),
              WithMargin(c.estimate))
        << c.database << " " << c.last_archive << " " << c.last_database;
  }
}

}  // namespace
}  // namespace rostermark
