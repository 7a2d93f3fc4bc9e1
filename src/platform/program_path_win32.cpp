#include "platform/program_path.h"

#include <windows.h>

#include "platform/error.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace rostermark::platform {

std::string ResolveOwnExecutable() {
  // A path longer than the buffer is cut and reported with the buffer's full size: try larger.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::wstring path(size, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) {
      std::string message = "Cannot read the program's path: ";
      message += TrimmedSystemErrorText(static_cast<int>(GetLastError()));
      throw Exception(message);
    }
    if (length < size) {
      path.resize(length);
      return Utf8Text(path);
    }
  }
  throw Exception("Cannot read the program's path: it is too long");
}

}  // namespace rostermark::platform
