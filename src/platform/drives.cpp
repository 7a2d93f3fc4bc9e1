/*
 * Holds the drive rules that need no system call: which folder a letter stands for in a given map,
 * and which drive kind follows from a file-system type and a removable flag.
 */
#include "platform/drives.h"

#include <array>
#include <cctype>

namespace rostermark::platform {

std::optional<std::string> DriveFolder(char letter, const DriveMap& map, bool section_present) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (!section_present) {
    if (upper == 'C') return std::string("/");
    return std::nullopt;
  }
  for (const auto& [key, folder] : map) {
    // An entry with an empty folder is passed over, so a later entry for the same letter can still
    // answer.
    if (key.size() == 1 && std::toupper(static_cast<unsigned char>(key[0])) == upper &&
        !folder.empty()) {
      return folder;
    }
  }
  return std::nullopt;
}

DriveKind KindOfFileSystem(std::string_view fs_type, bool removable_device) {
  static constexpr std::array<std::string_view, 14> kRemote = {
      "nfs", "nfs4", "cifs",      "smb3",       "smbfs",      "ncpfs",       "afs",
      "9p",  "ceph", "glusterfs", "fuse.sshfs", "fuse.davfs", "fuse.rclone", "lustre"};
  for (const auto remote : kRemote) {
    if (fs_type == remote) return kDriveRemote;
  }
  if (fs_type == "tmpfs" || fs_type == "ramfs") return kDriveRamDisk;
  if (fs_type == "iso9660" || fs_type == "udf") return kDriveCdRom;
  // Tested after the types above, so iso9660 on a removable device stays kDriveCdRom.
  if (removable_device) return kDriveRemovable;
  return kDriveFixed;
}

}  // namespace rostermark::platform
