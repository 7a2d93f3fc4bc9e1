#include "platform/special_folders.h"

#include <shlobj.h>
#include <windows.h>

#include "platform/error.h"
#include "platform/win32_text.h"

namespace rostermark::platform {

// The shell knows every special folder itself; the variables are not consulted.
std::string GetSpecialFolderPath(const HostVariables& /*variables*/, int csidl) {
  wchar_t folder[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    throw Exception("The system cannot find the path specified");
  }
  std::string path = Utf8Text(folder);
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

}  // namespace rostermark::platform
