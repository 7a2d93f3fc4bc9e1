#include "platform/drives.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace rostermark::platform {
namespace {

// The disk figures of the volume holding folder; false when they cannot be read.
bool DiskSpace(const std::string& folder, ULARGE_INTEGER& free_to_caller, ULARGE_INTEGER& total) {
  return GetDiskFreeSpaceExW(WideText(folder).c_str(), &free_to_caller, &total, nullptr) != 0;
}

}  // namespace

std::optional<std::int64_t> FreeBytes(const std::string& folder) {
  ULARGE_INTEGER free_to_caller{}, total{};
  if (!DiskSpace(folder, free_to_caller, total)) return std::nullopt;
  return static_cast<std::int64_t>(free_to_caller.QuadPart);
}

std::optional<std::int64_t> TotalBytes(const std::string& folder) {
  ULARGE_INTEGER free_to_caller{}, total{};
  if (!DiskSpace(folder, free_to_caller, total)) return std::nullopt;
  return static_cast<std::int64_t>(total.QuadPart);
}

// The system knows the kind of each volume itself; proc_root has no meaning here.
DriveKind KindOfFolder(const std::string& folder, const std::string& /*proc_root*/) {
  const std::wstring wide = WideText(folder);
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return kDriveNoRootDir;
  wchar_t volume[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(wide.c_str(), volume, MAX_PATH + 1)) return kDriveUnknown;
  // The system's drive types are the values of DriveKind.
  return static_cast<DriveKind>(GetDriveTypeW(volume));
}

}  // namespace rostermark::platform
