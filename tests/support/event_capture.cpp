#include "support/event_capture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

namespace rostermark::testing {

EventCapture::EventCapture() {
  setenv("ROSTERMARK_EVENTLOG", "stderr", 1);
  ::testing::internal::CaptureStderr();
}

EventCapture::~EventCapture() {
  if (capturing_) Entries();
}

std::vector<EventEntry> EventCapture::Entries() {
  std::vector<EventEntry> entries;
  if (!capturing_) return entries;
  capturing_ = false;
  const std::string text = ::testing::internal::GetCapturedStderr();
  unsetenv("ROSTERMARK_EVENTLOG");
  // Lines "level<TAB>date and time<TAB>message".
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto first = line.find('\t');
    const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    entries.push_back({std::stoi(line.substr(0, first)), line.substr(second + 1)});
  }
  return entries;
}

}  // namespace rostermark::testing
