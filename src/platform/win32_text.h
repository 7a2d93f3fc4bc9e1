// Texts between the program's UTF-8 and the wide (UTF-16) strings of the Win32 calls. For the
// Win32 backends only (a wchar_t is a UTF-16 code unit there). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace rostermark::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide strings are UTF-16");

inline std::wstring WideText(std::string_view utf8) {
  const std::u16string units = text::ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

inline std::string Utf8Text(std::wstring_view wide) {
  return text::FromUtf16(std::u16string(wide.begin(), wide.end()));
}

}  // namespace rostermark::platform
