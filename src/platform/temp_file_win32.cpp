/*
 * Reserves a unique name in the temporary folder, fills the file through WritePrivateFile and
 * deletes it on destruction.
 */
#include "platform/temp_file.h"

#include <windows.h>

#include <string>

#include "platform/error.h"
#include "platform/secrets_file.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace rostermark::platform {

TempFile::TempFile(std::string_view contents) {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  const auto fail = [&folder](const std::string& reason) {
    throw Exception("Cannot create a temporary file in " + Utf8Text(folder) + ". " + reason);
  };
  // A result above MAX_PATH is the size the buffer would have needed, so the folder was not
  // stored.
  if (length == 0 || length > MAX_PATH) fail(TrimmedSystemErrorText(GetLastError()));
  // The name is taken by creating an empty file; the content then replaces it, private.
  wchar_t name[MAX_PATH] = {};
  if (GetTempFileNameW(folder, L"rm-", 0, name) == 0) {
    fail(TrimmedSystemErrorText(GetLastError()));
  }
  path_ = Utf8Text(name);
  try {
    WritePrivateFile(path_, contents);
  } catch (const Exception& e) {
    // The destructor does not run when the constructor throws, so the reserved file is deleted
    // before the error is rethrown with the folder named.
    DeleteFileW(name);
    fail(e.Message());
  }
}

TempFile::~TempFile() { DeleteFileW(WideText(path_).c_str()); }

}  // namespace rostermark::platform
