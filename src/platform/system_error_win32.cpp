/*
 * Turns a Win32 error code into UTF-8 text by asking the system for its message, with a numbered
 * fallback when it has none.
 */
#include "platform/system_error.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace rostermark::platform {

std::string SystemErrorText(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "Unknown error (" + std::to_string(code) + ")";
  std::string text = Utf8Text(std::wstring_view(buffer, length));
  // FormatMessageW allocated this buffer, so it is freed here, after Utf8Text has copied it.
  LocalFree(buffer);
  return text;
}

}  // namespace rostermark::platform
