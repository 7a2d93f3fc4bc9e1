/*
 * Polls a condition against the steady clock, and lists the entry names of a folder.
 */
#include "support/polling.h"

#include <filesystem>
#include <thread>

namespace rostermark::testing {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(poll);
  }
  // Asked once more after the deadline, so a zero timeout still checks once and a change during
  // the last sleep counts.
  return condition();
}

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace rostermark::testing
