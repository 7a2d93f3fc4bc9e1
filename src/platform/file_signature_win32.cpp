#include "platform/file_signature.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace rostermark::platform {
namespace {

// A file time counts 100-nanosecond steps.
std::int64_t Nanoseconds(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime) *
         100;
}

}  // namespace

std::optional<FileSignature> SignatureOf(const std::string& path) {
  // Opened for no access at all, shared with every other opener, so that a file another
  // process holds open (or is writing) still gives its signature; a folder needs the backup
  // flag to be opened.
  const HANDLE file =
      CreateFileW(WideText(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!read) return std::nullopt;
  return FileSignature{
      info.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
      static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                info.nFileSizeLow),
      Nanoseconds(info.ftLastWriteTime), Nanoseconds(info.ftCreationTime)};
}

}  // namespace rostermark::platform
