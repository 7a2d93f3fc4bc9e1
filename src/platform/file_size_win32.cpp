#include "platform/file_size.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace rostermark::platform {

// From the folder's entry (GetFileAttributesEx opens nothing), so a file that another process
// holds open without sharing still gives its size.
std::int64_t GetFileSize64(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || !GetFileAttributesExW(WideText(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return -1;
  }
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
}

}  // namespace rostermark::platform
