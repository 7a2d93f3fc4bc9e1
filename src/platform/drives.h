// Drive letters on Linux: a drive map from letters to folders, their free space and their kind.
//
// The map is the key/value list of a settings section ("C=/", keys compared without regard to
// letter case, first entry wins); with no such section at all, C is "/". A letter without an
// entry is no drive. Free space is that of the file system holding the folder, counted in
// blocks available to unprivileged users (statvfs). The kind comes from the file-system type
// of the mount that holds the folder (<proc root>/self/mountinfo, the root being Env::ProcRoot).
// On Windows the system answers for the volume holding the folder (GetDiskFreeSpaceEx, the
// caller's quota included; GetDriveType), and the proc root is not used.
// Pure reads of the system; safe on any thread; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rostermark::platform {

using DriveMap = std::vector<std::pair<std::string, std::string>>;

// The Windows drive types.
enum DriveKind : int {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdRom = 5,
  kDriveRamDisk = 6,
};

// section_present: whether the settings file has the map's section at all.
std::optional<std::string> DriveFolder(char letter, const DriveMap& map, bool section_present);

// Bytes free for unprivileged users on the file system holding folder; nullopt when it cannot
// be read (missing folder, no access).
std::optional<std::int64_t> FreeBytes(const std::string& folder);

// The size in bytes of the file system holding folder; nullopt when it cannot be read.
std::optional<std::int64_t> TotalBytes(const std::string& folder);

// The kind of the file system holding folder: kDriveNoRootDir when folder does not exist,
// kDriveUnknown when no mount holds it.
DriveKind KindOfFolder(const std::string& folder, const std::string& proc_root);

// The kind that a file-system type and its block device's removable flag give.
DriveKind KindOfFileSystem(std::string_view fs_type, bool removable_device);

}  // namespace rostermark::platform
