/*
 * Gives ReadMemoryStatus a folder of made-up files in place of the system's /proc, so every figure
 * is known. The files count in kB of 1024 bytes and the results are in bytes. Success returns 0,
 * failure an errno value.
 */
#include "platform/memory_status.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

// Fixed figures: 8 GiB total, 2 GiB available, more committed than the commit limit allows.
TEST(ReadMemoryStatus, FiguresFromMeminfoAndTheProcessSize) {
  testing::ProgramFolder folder(false);
  folder.WriteFile("meminfo",
                   "MemTotal:        8388608 kB\nMemFree:          100 kB\n"
                   "MemAvailable:    2097152 kB\nCommitLimit:     4194304 kB\n"
                   "Committed_AS:    5000000 kB\n");
  // VmPeak stands first as a decoy: the used address space has to come from VmSize, 1024 kB or 1
  // << 20 bytes.
  folder.WriteFile("self/status", "Name:\tx\nVmPeak:\t  999999 kB\nVmSize:\t  1024 kB\n");
  MemoryStatusEx status;
  ASSERT_EQ(ReadMemoryStatus(status, folder.Folder()), 0);
  EXPECT_EQ(status.total_phys, 8ULL << 30);
  EXPECT_EQ(status.avail_phys, 2ULL << 30);
  // 6 of 8 GiB are in use, 75 percent. MemFree would give almost 100.
  EXPECT_EQ(status.memory_load, 75u);
  EXPECT_EQ(status.total_page_file, 4ULL << 30);
  EXPECT_EQ(status.avail_page_file, 0u);  // over-committed: none left, not a wrapped figure
  EXPECT_EQ(status.avail_virtual, status.total_virtual - (1ULL << 20));
  EXPECT_EQ(status.avail_extended_virtual, 0u);
}

TEST(ReadMemoryStatus, MissingFileOrFigureIsAnError) {
  testing::ProgramFolder folder(false);
  folder.WriteFile("self/status", "VmSize: 1 kB\n");
  MemoryStatusEx status;
  EXPECT_EQ(ReadMemoryStatus(status, folder.Folder()), ENOENT);
  // The file now opens but lacks the commit figures, which is an error of its own, not a zero.
  folder.WriteFile("meminfo", "MemTotal: 100 kB\nMemAvailable: 50 kB\n");
  EXPECT_EQ(ReadMemoryStatus(status, folder.Folder()), EINVAL);
}

}  // namespace
}  // namespace rostermark::platform
