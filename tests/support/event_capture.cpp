#include "support/event_capture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <sstream>

namespace rostermark::testing {

void PrintTo(const EventEntry& entry, std::ostream* os) {
  *os << entry.level << ":" << nlohmann::json(entry.message).dump();
}

EventCapture::EventCapture() { ::testing::internal::CaptureStderr(); }

EventCapture::~EventCapture() {
  if (capturing_) Entries();
}

std::vector<EventEntry> EventCapture::Entries() {
  std::vector<EventEntry> entries;
  if (!capturing_) return entries;
  capturing_ = false;
  const std::string text = ::testing::internal::GetCapturedStderr();
  // Lines "level<TAB>date and time<TAB>message"; a message with line breaks goes on over the
  // lines that follow, up to the next line that starts an entry.
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto first = line.find('\t');
    const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
    const bool starts_entry =
        first > 0 && second != std::string::npos && line.find_first_not_of("0123456789") == first;
    if (starts_entry) {
      entries.push_back({std::stoi(line.substr(0, first)), line.substr(second + 1)});
    } else if (!entries.empty()) {
      entries.back().message += "\n" + line;
    }
  }
  return entries;
}

}  // namespace rostermark::testing
