#include "firebird/sweep_interval_cache.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "platform/error.h"

namespace rostermark {
namespace {

struct Answer {
  std::chrono::steady_clock::time_point read_at;
  ToolOutcome outcome;
  std::int32_t interval = 0;
  std::optional<std::string> failure;  // the Exception's message, when the read threw
};

std::mutex answers_mu;
// Per database, per way of reading it.
std::map<std::string, std::map<std::string, Answer>> answers;  // GUARDED_BY(answers_mu)
// Counts the forgettings: a read that a forgetting overtook is not remembered, as it may have
// read the header from before the change.
std::uint64_t forgotten = 0;  // GUARDED_BY(answers_mu)
// Held while one read runs, so that reads run one at a time.
std::mutex reading_mu;

// The answer for database read as how when it is fresh at now. REQUIRES: answers_mu held.
const Answer* Fresh(const std::string& database, const std::string& how,
                    std::chrono::steady_clock::time_point now) {
  const auto it = answers.find(database);
  if (it == answers.end()) return nullptr;
  const auto way = it->second.find(how);
  if (way == it->second.end() || now - way->second.read_at > SweepIntervalCache::kFreshFor) {
    return nullptr;
  }
  return &way->second;
}

// The time of the latest read of a database's answers.
std::chrono::steady_clock::time_point LatestRead(const std::map<std::string, Answer>& ways) {
  std::chrono::steady_clock::time_point latest{};
  for (const auto& [how, answer] : ways) latest = std::max(latest, answer.read_at);
  return latest;
}

ToolOutcome Give(const Answer& answer, std::int32_t& interval) {
  if (answer.failure) throw Exception(*answer.failure);
  interval = answer.interval;
  return answer.outcome;
}

}  // namespace

ToolOutcome SweepIntervalCache::Get(const std::string& database, const std::string& how,
                                    std::chrono::steady_clock::time_point now,
                                    std::int32_t& interval,
                                    const std::function<ToolOutcome(std::int32_t&)>& read) {
  const std::lock_guard reading(reading_mu);
  std::uint64_t forgotten_before = 0;
  {
    // A caller who waited for the read before it finds that read's answer here.
    const std::lock_guard lock(answers_mu);
    if (const Answer* answer = Fresh(database, how, now)) return Give(*answer, interval);
    forgotten_before = forgotten;
  }
  Answer answer;
  answer.read_at = now;
  try {
    answer.outcome = read(answer.interval);
  } catch (const Exception& e) {
    answer.failure = e.Message();
  }
  {
    const std::lock_guard lock(answers_mu);
    if (forgotten != forgotten_before) return Give(answer, interval);
    if (answers.size() >= kKept && !answers.contains(database)) {
      auto oldest = answers.begin();
      for (auto it = answers.begin(); it != answers.end(); ++it) {
        if (LatestRead(it->second) < LatestRead(oldest->second)) oldest = it;
      }
      answers.erase(oldest);
    }
    // Only the latest way of reading a database is kept: another one means the installation or
    // the password changed.
    auto& ways = answers[database];
    ways.clear();
    ways[how] = answer;
  }
  return Give(answer, interval);
}

void SweepIntervalCache::Forget(const std::string& database) {
  const std::lock_guard lock(answers_mu);
  answers.erase(database);
  ++forgotten;
}

}  // namespace rostermark
