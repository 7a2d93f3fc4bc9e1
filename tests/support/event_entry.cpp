/*
 * Keeps log entries in a list behind one mutex, so that threads can add entries while a test takes
 * them.
 */
#include "support/event_entry.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace rostermark::testing {

void PrintTo(const EventEntry& entry, std::ostream* os) {
  *os << entry.level << ":" << nlohmann::json(entry.message).dump();
}

void EventRecord::Add(std::int32_t level, std::string_view message) {
  const std::lock_guard lock(mutex_);
  entries_.push_back({level, std::string(message)});
}

std::vector<EventEntry> EventRecord::Take() {
  const std::lock_guard lock(mutex_);
  // Swapping in an empty list under the same lock means no entry is lost or returned twice.
  return std::exchange(entries_, {});
}

}  // namespace rostermark::testing
