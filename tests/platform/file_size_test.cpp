// The size of a file from its directory entry, on either host.
#include "platform/file_size.h"

#include <gtest/gtest.h>

#include <string>

#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

TEST(FileSize, SizeOfFilesAndMinusOneForAnythingElse) {
  const testing::ProgramFolder folder(false);
  folder.WriteFile("empty", "");
  folder.WriteFile("three.fdb", std::string(3 * 65536 + 1, 'x'));
  EXPECT_EQ(GetFileSize64(folder.Folder() + "/empty"), 0);
  EXPECT_EQ(GetFileSize64(folder.Folder() + "/three.fdb"), 3 * 65536 + 1);
  EXPECT_EQ(GetFileSize64(folder.Folder() + "/missing.fdb"), -1);
  EXPECT_EQ(GetFileSize64(folder.Folder() + "/no/such/folder.fdb"), -1);
  EXPECT_EQ(GetFileSize64(folder.Folder()), -1);  // a folder
  EXPECT_EQ(GetFileSize64(""), -1);
}

}  // namespace
}  // namespace rostermark::platform
