#include "web/rest/session_manager.h"

#include <charconv>

#include "methods/server_monitor.h"
#include "platform/secure_random.h"

namespace rostermark::rest {
namespace {
constexpr std::uint64_t kPart = 1000000;
}

std::string FormatSessionId(std::uint64_t key) {
  return std::to_string(key / (kPart * kPart)) + "." + std::to_string(key / kPart % kPart) + "." +
         std::to_string(key % kPart);
}

std::optional<std::uint64_t> ParseSessionId(const std::string& id) {
  std::uint64_t key = 0;
  const char* p = id.data();
  const char* end = p + id.size();
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    std::uint32_t value = 0;
    auto [next, ec] = std::from_chars(p, end, value);
    // One text per key: no sign, no leading zeros, below a million.
    if (ec != std::errc() || value >= kPart || (next - p > 1 && *p == '0')) return std::nullopt;
    key = key * kPart + value;
    p = next;
  }
  if (p != end) return std::nullopt;
  return key;
}

SessionManager::SessionManager(std::chrono::milliseconds timeout) : timeout_(timeout) {}

void SessionManager::DropExpired(Clock::time_point now) {
  while (!by_age_.empty()) {
    auto it = sessions_.find(by_age_.front());
    if (now - it->second.last_used < timeout_) break;
    sessions_.erase(it);
    by_age_.pop_front();
  }
}

SessionManager::Session SessionManager::Open() {
  auto monitor = std::make_shared<TServerMonitor>();
  const auto now = Clock::now();
  std::lock_guard lock(mu_);
  DropExpired(now);
  std::uint64_t key;
  do {
    key = (static_cast<std::uint64_t>(platform::SecureRandomBelow(kPart)) * kPart +
           platform::SecureRandomBelow(kPart)) *
              kPart +
          platform::SecureRandomBelow(kPart);
  } while (sessions_.count(key) != 0);
  by_age_.push_back(key);
  sessions_.emplace(key, Entry{monitor, now, std::prev(by_age_.end())});
  return Session{FormatSessionId(key), std::move(monitor), timeout_};
}

std::optional<SessionManager::Session> SessionManager::Find(const std::string& id) {
  const auto key = ParseSessionId(id);
  if (!key) return std::nullopt;
  const auto now = Clock::now();
  std::lock_guard lock(mu_);
  DropExpired(now);
  auto it = sessions_.find(*key);
  if (it == sessions_.end()) return std::nullopt;
  it->second.last_used = now;
  by_age_.splice(by_age_.end(), by_age_, it->second.order);
  return Session{id, it->second.monitor, timeout_};
}

void SessionManager::TerminateAll() {
  std::lock_guard lock(mu_);
  sessions_.clear();
  by_age_.clear();
}

std::size_t SessionManager::Count() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

}  // namespace rostermark::rest
