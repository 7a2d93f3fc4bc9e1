// The process's own figures: parsed from a stat line whose command name holds blanks and
// parentheses, and read from this very process's /proc.
#include "platform/process_stats.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

TEST(ProcessStats, ReadsTheFieldsAfterACommandNameWithBlanksAndParentheses) {
  testing::ProgramFolder folder(false);
  const long ticks = sysconf(_SC_CLK_TCK);
  const long page = sysconf(_SC_PAGESIZE);
  // Fields 14, 15 (utime, stime), 22 (starttime), 23 (vsize) and 24 (rss) carry the figures.
  std::string line = "4242 (a (b) c) S";
  for (int field = 4; field <= 30; ++field) {
    std::string value = "0";
    if (field == 14) value = std::to_string(3 * ticks);
    if (field == 15) value = std::to_string(ticks / 2);
    if (field == 22) value = std::to_string(100 * ticks);
    if (field == 23) value = "123456789";
    if (field == 24) value = "10";
    line += " " + value;
  }
  folder.WriteFile("proc/self/stat", line + "\n");
  folder.WriteFile("proc/stat", "cpu  1 2 3\nbtime 1700000000\nprocesses 9\n");
  folder.WriteFile("proc/self/fd/0", "");
  folder.WriteFile("proc/self/fd/1", "");
  const auto stats = ReadProcessStats(folder.Folder() + "/proc");
  ASSERT_TRUE(stats);
  EXPECT_DOUBLE_EQ(stats->cpu_seconds, 3.5);
  EXPECT_DOUBLE_EQ(stats->start_time_seconds, 1700000100.0);
  EXPECT_EQ(stats->virtual_bytes, 123456789);
  EXPECT_EQ(stats->resident_bytes, 10 * page);
  EXPECT_EQ(stats->open_fds, 2);

  folder.WriteFile("proc/stat", "cpu  1 2 3\n");  // no boot time
  EXPECT_FALSE(ReadProcessStats(folder.Folder() + "/proc"));
  folder.WriteFile("proc/stat", "btime 1700000000\n");
  folder.WriteFile("proc/self/stat", "4242 (short) S 1 2\n");
  EXPECT_FALSE(ReadProcessStats(folder.Folder() + "/proc"));
}

TEST(ProcessStats, ThisProcessesFiguresMoveWithWhatItDoes) {
  const auto before = ReadProcessStats("/proc");
  ASSERT_TRUE(before);
  const double now = std::chrono::duration<double>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_LE(before->start_time_seconds, now + 1);
  EXPECT_GT(before->start_time_seconds, now - 3600);  // this test program began just now
  EXPECT_GT(before->resident_bytes, 0);
  EXPECT_GE(before->virtual_bytes, before->resident_bytes);
  EXPECT_GT(before->max_fds, 0);

  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A tenth of a second of CPU time, however busy the machine is.
  volatile double sink = 0;
  const std::clock_t start = std::clock();
  while (std::clock() - start < CLOCKS_PER_SEC / 10) sink = sink + 1;
  const auto after = ReadProcessStats("/proc");
  close(fd);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->open_fds, before->open_fds + 1);
  EXPECT_GE(after->cpu_seconds, before->cpu_seconds + 0.05);
}

}  // namespace
}  // namespace rostermark::platform
