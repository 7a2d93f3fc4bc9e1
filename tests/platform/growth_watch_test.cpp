// Watching a file grow while another writer writes it, on either host.
#include "platform/growth_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/progress.h"
#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

// Keeps every report, from whichever thread it comes.
class Reports : public ProgressSink {
 public:
  void Report(std::string_view phase, std::int64_t done, std::int64_t expected) override {
    const std::lock_guard lock(mu_);
    EXPECT_EQ(phase, "backup");
    EXPECT_EQ(expected, expected_);
    done_.push_back(done);
  }
  std::vector<std::int64_t> Done() {
    const std::lock_guard lock(mu_);
    return done_;
  }
  std::int64_t expected_ = 0;

 private:
  std::mutex mu_;
  std::vector<std::int64_t> done_;
};

// From 0 for the file not yet there, through the sizes the writer reaches, never past expected,
// and a last report at the end.
TEST(GrowthWatch, ReportsTheGrowingSizeCappedAtExpected) {
  const testing::ProgramFolder folder(false);
  const std::string path = folder.Folder() + "/EMP.gbk";
  Reports reports;
  reports.expected_ = 2500;
  {
    const GrowthWatch watch(reports, "backup", path, 2500, std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    folder.WriteFile("EMP.gbk", std::string(1000, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    folder.WriteFile("EMP.gbk", std::string(3000, 'x'));
  }
  const std::vector<std::int64_t> done = reports.Done();
  ASSERT_GE(done.size(), 3u);
  EXPECT_EQ(done.front(), 0);
  EXPECT_EQ(done.back(), 2500);  // 3000 bytes written, capped
  EXPECT_NE(std::find(done.begin(), done.end(), 1000), done.end());
  for (const std::int64_t d : done) EXPECT_TRUE(d >= 0 && d <= 2500) << d;
}

TEST(GrowthWatch, MissingFileOrFolderCountsAsNothingDone) {
  const testing::ProgramFolder folder(false);
  Reports reports;
  reports.expected_ = -1;
  { const GrowthWatch watch(reports, "backup", folder.Folder() + "/none.gbk", -1); }
  { const GrowthWatch watch(reports, "backup", folder.Folder(), -1); }
  for (const std::int64_t d : reports.Done()) EXPECT_EQ(d, 0);
}

}  // namespace
}  // namespace rostermark::platform
