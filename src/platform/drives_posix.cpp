/*
 * Answers questions about the file system under a folder. The sizes come straight from statvfs;
 * the kind is found by matching the resolved folder against the mount table, then passing the
 * winning mount's type and its device's removable flag to KindOfFileSystem.
 */
#include "platform/drives.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cctype>
#include <sstream>

#include "platform/file_read.h"

namespace rostermark::platform {
namespace {

// Reads a whole (small, virtual) file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  return ReadFileBytes(path).value_or(std::string());
}

// mountinfo escapes blanks, tabs, line feeds and backslashes as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
      // The three digits are octal: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool HoldsPath(const std::string& mount_point, const std::string& path) {
  if (mount_point == "/") return true;
  // The character after the prefix must be a slash, or a mount at /data would claim /database. The
  // root is handled first because its own slash is already the whole prefix.
  return path == mount_point ||
         (path.size() > mount_point.size() &&
          path.compare(0, mount_point.size(), mount_point) == 0 && path[mount_point.size()] == '/');
}

bool RemovableDevice(const std::string& device_number) {
  // A partition's flag sits on its parent disk.
  for (const char* relative : {"/removable", "/../removable"}) {
    const std::string flag = ReadSmallFile("/sys/dev/block/" + device_number + relative);
    // The first flag file with content decides; with neither readable, the device counts as not
    // removable.
    if (!flag.empty()) return flag[0] == '1';
  }
  return false;
}

}  // namespace

std::optional<std::int64_t> FreeBytes(const std::string& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // Block counts are in units of f_frsize, and widening both factors first keeps the product in 64
  // bits.
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

std::optional<std::int64_t> TotalBytes(const std::string& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.f_blocks) * static_cast<std::int64_t>(info.f_frsize);
}

DriveKind KindOfFolder(const std::string& folder, const std::string& proc_root) {
  const std::string mountinfo_path = proc_root + "/self/mountinfo";
  char resolved[PATH_MAX];
  // Mount points are compared as text, so symbolic links and relative parts must be resolved
  // first.
  if (realpath(folder.c_str(), resolved) == nullptr) return kDriveNoRootDir;
  const std::string path(resolved);
  std::istringstream lines(ReadSmallFile(mountinfo_path));
  std::string line;
  std::size_t best_length = 0;
  bool found = false;
  std::string best_type;
  std::string best_device;
  // Later lines are mounted on top of earlier ones, so among equal mount points the last wins.
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point, field;
    if (!(fields >> id >> parent >> device >> root >> mount_point)) continue;
    // A varying number of optional fields precedes the "-" separator; the file-system type is the
    // field right after it.
    while (fields >> field && field != "-") {
    }
    std::string fs_type;
    if (field != "-" || !(fields >> fs_type)) continue;
    const std::string point = Unescape(mount_point);
    // The longest mount point holding the path wins: for /mnt/usb/a, /mnt/usb beats /. Only
    // shorter ones are skipped, so an equal one replaces the earlier.
    if (!HoldsPath(point, path) || point.size() < best_length) continue;
    best_length = point.size();
    best_type = fs_type;
    best_device = device;
    found = true;
  }
  if (!found) return kDriveUnknown;
  return KindOfFileSystem(best_type, RemovableDevice(best_device));
}

}  // namespace rostermark::platform
