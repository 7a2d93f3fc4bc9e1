/*
 * Table-driven checks of two mappings: from a drive letter to a folder through a DriveMap, and
 * from a file system type with a removable flag to a DriveKind.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>

namespace rostermark::platform {
namespace {

TEST(DriveFolder, MapLookupIgnoresLetterCaseAndDefaultsToCOnlyWithoutTheSection) {
  // Of the two entries for D the one listed first, /data, answers for both letter cases. The key
  // CD must not match the letter C, and the empty folder of E counts as no folder.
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
  // The type is weighed before the flag: iso9660 on a removable device stays a CD-ROM, while vfat
  // on one becomes removable.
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

}  // namespace
}  // namespace rostermark::platform
