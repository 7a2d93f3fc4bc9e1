/*
 * Returns the GetComputerNameW result through Utf8Text, using the length without terminator that
 * the call stores in size.
 */
#include "platform/computer_name.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace rostermark::platform {

std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return "";
  return Utf8Text(std::wstring_view(name, size));
}

}  // namespace rostermark::platform
