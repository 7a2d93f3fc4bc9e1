/*
 * Sends one entry to the Windows event log, or writes a line in full to the standard error handle.
 */
#include "platform/event_sink.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace rostermark::platform {

bool SendToEventLog(const std::string& source, std::int32_t level, std::string_view message) {
  const HANDLE log = RegisterEventSourceW(nullptr, WideText(source).c_str());
  if (log == nullptr) return false;
  // The levels are the system's event types (error 1, warning 2, information 4).
  const WORD type = static_cast<WORD>(level & 0xFFFF);
  // Named, because strings only points into it and ReportEventW reads it there.
  const std::wstring text = WideText(message);
  const wchar_t* strings[] = {text.c_str()};
  // Kept in a variable so that the handle is released whether or not the report succeeded.
  const bool written = ReportEventW(log, type, 0, 123, nullptr, 1, 0, strings, nullptr) != 0;
  DeregisterEventSource(log);
  return written;
}

void WriteToStandardError(std::string_view line) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    DWORD written = 0;
    // WriteFile counts in a DWORD, so a line of 0x10000001 bytes needs at least two calls.
    const DWORD part = left < 0x10000000 ? static_cast<DWORD>(left) : 0x10000000;
    if (!WriteFile(error, data, part, &written, nullptr) || written == 0) return;
    data += written;
    left -= written;
  }
}

}  // namespace rostermark::platform
