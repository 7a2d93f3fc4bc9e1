// The Linux backend: kinds from the mount table, free space from statvfs.
#include "platform/drives.h"

#include <gtest/gtest.h>

#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

// A mount table of our own: the deepest mount point holding the folder decides, a mount point
// with an escaped blank is read, a path that merely starts with a mount point's name is not
// inside it, and of two mounts on one point the later one (on top) counts.
TEST(KindOfFolder, DeepestAndLatestMountHoldingTheFolderDecides) {
  testing::ProgramFolder folder(false);
  const std::string base = folder.Folder();
  folder.WriteFile("net disk/x/.keep", "");
  folder.WriteFile("ram/.keep", "");
  folder.WriteFile("ramx/.keep", "");
  folder.WriteFile("stack/.keep", "");
  const std::string escaped = base + "/net\\040disk";
  folder.WriteFile("proc/self/mountinfo",
                   "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
                   "2 1 0:50 / " +
                       escaped +
                       " rw - nfs4 server:/x rw\n"
                       "3 1 0:51 / " +
                       base +
                       "/ram rw shared:5 - tmpfs tmpfs rw\n"
                       "4 1 0:52 / " +
                       base +
                       "/stack rw - tmpfs tmpfs rw\n"
                       "5 1 0:53 / " +
                       base + "/stack rw - iso9660 /dev/sr0 ro\n");
  const std::string table = base + "/proc";
  EXPECT_EQ(KindOfFolder(base + "/net disk/x", table), kDriveRemote);
  EXPECT_EQ(KindOfFolder(base + "/ram", table), kDriveRamDisk);
  EXPECT_EQ(KindOfFolder(base + "/ramx", table), kDriveFixed);
  EXPECT_EQ(KindOfFolder(base + "/stack", table), kDriveCdRom);
  EXPECT_EQ(KindOfFolder(base + "/absent", table), kDriveNoRootDir);
  EXPECT_EQ(KindOfFolder(base, base + "/no-such-proc"), kDriveUnknown);
}

TEST(FreeBytes, MissingFolderHasNone) {
  EXPECT_FALSE(FreeBytes("/no/such/folder").has_value());
  EXPECT_GT(FreeBytes("/").value_or(0), 0);
}

}  // namespace
}  // namespace rostermark::platform
