#include "platform/event_sink.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace rostermark::platform {
namespace {

constexpr int kErrorType = 1;
constexpr int kWarningType = 2;

// libsystemd reports success when no journal listens at all (the entry is dropped), so the
// socket's presence is checked first: without it the entry must go to the debug line instead.
bool JournalReachable() {
  struct stat info {};
  return stat("/run/systemd/journal/socket", &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

// Journal fields of one entry; false when the journal did not take it.
bool SendToEventLog(const std::string& source, std::int32_t level, std::string_view message) {
  if (!JournalReachable()) return false;
  const int type = level & 0xFFFF;
  const char* priority = type == kErrorType     ? "PRIORITY=3"
                         : type == kWarningType ? "PRIORITY=4"
                                                : "PRIORITY=6";
  const char* entry_type = type == kErrorType     ? "EVENT_TYPE=error"
                           : type == kWarningType ? "EVENT_TYPE=warning"
                                                  : "EVENT_TYPE=information";
  std::string text = "MESSAGE=";
  text.append(message);
  const std::string identifier = "SYSLOG_IDENTIFIER=" + source;
  const std::string fields[] = {text,           priority,           identifier,
                                "EVENT_ID=123", "EVENT_CATEGORY=0", entry_type};
  iovec vector[std::size(fields)];
  for (size_t i = 0; i < std::size(fields); ++i) {
    vector[i].iov_base = const_cast<char*>(fields[i].data());
    vector[i].iov_len = fields[i].size();
  }
  return sd_journal_sendv(vector, static_cast<int>(std::size(fields))) >= 0;
}

void WriteToStandardError(std::string_view line) {
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace rostermark::platform
