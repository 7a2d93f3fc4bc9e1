#include "platform/drives.h"

#include <gtest/gtest.h>

#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

TEST(DriveFolder, MapLookupIgnoresLetterCaseAndDefaultsToCOnlyWithoutTheSection) {
  const DriveMap map = {{"d", "/data"}, {"D", "/other"}, {"CD", "/cd"}, {"E", ""}};
  struct Case {
    char letter;
    const DriveMap* map;
    bool section;
    std::optional<std::string> folder;
  } cases[] = {
      {'C', &map, false, "/"},         {'c', &map, false, "/"},    {'D', &map, false, std::nullopt},
      {'D', &map, true, "/data"},      {'d', &map, true, "/data"}, {'C', &map, true, std::nullopt},
      {'E', &map, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DriveFolder(c.letter, *c.map, c.section), c.folder) << c.letter << c.section;
  }
}

TEST(KindOfFileSystem, TypesAndRemovableDevices) {
  struct Case {
    const char* type;
    bool removable;
    DriveKind kind;
  } cases[] = {
      {"nfs4", false, kDriveRemote},       {"cifs", false, kDriveRemote},
      {"fuse.sshfs", false, kDriveRemote}, {"tmpfs", false, kDriveRamDisk},
      {"ramfs", false, kDriveRamDisk},     {"iso9660", true, kDriveCdRom},
      {"udf", false, kDriveCdRom},         {"vfat", true, kDriveRemovable},
      {"ext4", false, kDriveFixed},        {"overlay", false, kDriveFixed},
  };
  for (const auto& c : cases) EXPECT_EQ(KindOfFileSystem(c.type, c.removable), c.kind) << c.type;
}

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
