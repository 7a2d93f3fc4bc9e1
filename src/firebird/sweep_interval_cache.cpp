#include "firebird/sweep_interval_cache.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "platform/error.h"

namespace rostermark {
namespace {

struct Answer {
  std::string how;  // the way it was read
  std::chrono::steady_clock::time_point read_at;
  ToolOutcome outcome;
  std::int32_t interval = 0;
  std::optional<std::string> failure;  // the Exception's message, when the read threw
};

std::mutex answers_mu;
// Per database, its latest answer: another way of reading it means the installation or the
// password changed, so the answer of an earlier way is of no more use.
std::map<std::string, Answer> answers;  // GUARDED_BY(answers_mu)
// Counts the forgettings: a read that a forgetting overtook is not remembered, as it may have
// read the header from before the change.
std::uint64_t forgotten = 0;  // GUARDED_BY(answers_mu)
// Held while one read runs, so that reads run one at a time.
std::mutex reading_mu;

// The answer for database read as how when it is fresh at now. REQUIRES: answers_mu held.
const Answer* Fresh(const std::string& database, const std::string& how,
                    std::chrono::steady_clock::time_point now) {
  const auto it = answers.find(database);
  if (it == answers.end() || it->second.how != how ||
      now - it->second.read_at > SweepIntervalCache::kFreshFor) {
    return nullptr;
  }
  return &it->second;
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
  answer.how = how;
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
      answers.erase(std::min_element(
          answers.begin(), answers.end(),
          [](const auto& a, const auto& b) { return a.second.read_at < b.second.read_at; }));
    }
    answers[database] = answer;
  }
  return Give(answer, interval);
}

void SweepIntervalCache::Forget(const std::string& database) {
  const std::lock_guard lock(answers_mu);
  answers.erase(database);
  ++forgotten;
}

}  // namespace rostermark
