#include "platform/process_environment.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace rostermark::platform {

std::string EnvironmentVariable(const char* name) {
  const std::wstring wide_name = WideText(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return "";  // unset, or set to nothing
    if (length < value.size()) {
      value.resize(length);
      return Utf8Text(value);
    }
    value.resize(length);  // the size it needs, its terminating zero included
  }
}

std::vector<std::pair<std::string, std::string>> EnvironmentVariables() {
  std::vector<std::pair<std::string, std::string>> variables;
  wchar_t* const block = GetEnvironmentStringsW();
  if (block == nullptr) return variables;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    entry += text.size() + 1;
    // Entries such as "=C:=C:\folder" (the drives' current folders) start with '=': no names.
    const auto eq = text.find(L'=', 1);
    if (eq == std::wstring_view::npos) continue;
    variables.emplace_back(Utf8Text(text.substr(0, eq)), Utf8Text(text.substr(eq + 1)));
  }
  FreeEnvironmentStringsW(block);
  return variables;
}

}  // namespace rostermark::platform
