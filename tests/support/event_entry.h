// The event-log entries as a test's host keeps them (testing::TestEnv): each one is its level and
// message.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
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

// The entries written, in order. Safe on any thread. A copy starts empty: the entries belong to
// the object they were written to.
class EventRecord {
 public:
  EventRecord() = default;
  EventRecord(const EventRecord&) {}
  EventRecord& operator=(const EventRecord&) { return *this; }

  void Add(std::int32_t level, std::string_view message);
  // The entries added since the last call (since the object was made, at first); forgets them.
  std::vector<EventEntry> Take();

 private:
  std::mutex mutex_;
  std::vector<EventEntry> entries_;  // GUARDED_BY(mutex_)
};

}  // namespace rostermark::testing
