/*
 * Shapes the system's error texts for use inside longer messages.
 */
#include "platform/system_error.h"

#include <string_view>

namespace rostermark::platform {

std::string TrimmedSystemErrorText(int code) {
  std::string text = SystemErrorText(code);
  // "Access is denied.\r\n" becomes "Access is denied"; a text of only such characters becomes
  // empty.
  const auto end = text.find_last_not_of(" \r\n.");
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string OSErrorMessage(int code) {
  if (code == 0) return "A call to an OS function failed";
  return "System Error.  Code: " + std::to_string(code) + ".\r\n" + TrimmedSystemErrorText(code);
}

}  // namespace rostermark::platform
