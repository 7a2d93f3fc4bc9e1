// Captures the event-log entries written while it lives, through the writer's standard-error
// sink (the debug line, written while no event source name is set, as in every test program):
// each entry is its level and message.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace rostermark::testing {

struct EventEntry {
  std::int32_t level = 0;
  std::string message;
  friend bool operator==(const EventEntry&, const EventEntry&) = default;
};

// Prints an entry in test failures as its level and its message as a JSON string (so that line
// breaks show).
void PrintTo(const EventEntry& entry, std::ostream* os);

class EventCapture {
 public:
  EventCapture();   // starts capturing standard error
  ~EventCapture();  // stops, if Entries() was not called
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;

  // Stops capturing and returns the entries written since construction.
  std::vector<EventEntry> Entries();

 private:
  bool capturing_ = true;
};

}  // namespace rostermark::testing
