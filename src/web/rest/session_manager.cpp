/*
 * Keeps the REST sessions in shards, each with its own lock, a map from key to entry and a list of
 * keys in order of use. Open draws a random key and adds the session at the list's end, Find moves
 * it there again, and both first drop the expired sessions at the front of the shard they touch.
 * count_ follows the total over all shards, so that Open can tell without locking them whether the
 * table is over its limit and must evict. No two shards are locked at once.
 */
#include "web/rest/session_manager.h"

#include <algorithm>
#include <charconv>

#include "methods/server_monitor.h"
#include "platform/secure_random.h"

namespace rostermark::rest {
namespace {
// A key is three parts below a million, written as one number: 1000002000003 is "1.2.3". The
// largest, just under 10^18, fits in 64 bits.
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

SessionManager::SessionManager(const platform::Env& env, std::chrono::milliseconds timeout,
                               OperationLog* operations, std::size_t max_sessions)
    : timeout_(timeout),
      max_sessions_(std::max<std::size_t>(max_sessions, 1)),
      env_(env),
      operations_(operations) {}

// The caller holds shard.mu. Every key in by_age must have an entry in sessions, as the result of
// find is used unchecked. The front is the least recently used, so the loop can stop at the first
// session still within the timeout; one idle for exactly the timeout is dropped.
void SessionManager::DropExpired(Shard& shard, Clock::time_point now) {
  while (!shard.by_age.empty()) {
    auto it = shard.sessions.find(shard.by_age.front());
    if (now - it->second.last_used < timeout_) break;
    shard.sessions.erase(it);
    shard.by_age.pop_front();
    count_.fetch_sub(1, std::memory_order_relaxed);
  }
}

void SessionManager::EvictLeastRecentlyUsed(std::uint64_t key) {
  // Each shard keeps its sessions in order of use, so the oldest of the table is the oldest of
  // the shards' first entries. Another call may use or end that one before its shard is locked
  // again: then the shard's new first entry goes instead (as old as any the table holds but for
  // a few moments), or, with the shard emptied meanwhile, the search starts again.
  for (;;) {
    Shard* oldest = nullptr;
    Clock::time_point oldest_use = Clock::time_point::max();
    for (auto& shard : shards_) {
      std::lock_guard lock(shard.mu);
      // A key at the front is the session just opened, which must survive its own eviction.
      if (shard.by_age.empty() || shard.by_age.front() == key) continue;
      const auto used = shard.sessions.find(shard.by_age.front())->second.last_used;
      if (oldest == nullptr || used < oldest_use) {
        oldest_use = used;
        oldest = &shard;
      }
    }
    // Nothing but the new session was found, so there is nothing to evict.
    if (oldest == nullptr) return;
    std::lock_guard lock(oldest->mu);
    if (oldest->by_age.empty() || oldest->by_age.front() == key) continue;
    oldest->sessions.erase(oldest->by_age.front());
    oldest->by_age.pop_front();
    count_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
}

SessionManager::Session SessionManager::Open() {
  auto monitor = std::make_shared<TServerMonitor>(env_, operations_);
  const auto now = env_.Monotonic();
  for (;;) {
    const std::uint64_t key =
        (static_cast<std::uint64_t>(platform::SecureRandomBelow(kPart)) * kPart +
         platform::SecureRandomBelow(kPart)) *
            kPart +
        platform::SecureRandomBelow(kPart);
    Shard& shard = ShardOf(key);
    std::unique_lock lock(shard.mu);
    DropExpired(shard, now);
    if (shard.sessions.count(key) != 0) continue;  // taken: draw again
    shard.by_age.push_back(key);
    // The entry remembers its place in by_age, which lets Find move it without searching the list.
    shard.sessions.emplace(key, Entry{monitor, now, std::prev(shard.by_age.end())});
    const bool over = count_.fetch_add(1, std::memory_order_relaxed) + 1 > max_sessions_;
    // EvictLeastRecentlyUsed locks every shard in turn, this one included, so the lock has to be
    // released first.
    lock.unlock();
    if (over) EvictLeastRecentlyUsed(key);
    return Session{FormatSessionId(key), std::move(monitor), timeout_};
  }
}

std::optional<SessionManager::Session> SessionManager::Find(const std::string& id) {
  const auto key = ParseSessionId(id);
  if (!key) return std::nullopt;
  const auto now = env_.Monotonic();
  Shard& shard = ShardOf(*key);
  std::lock_guard lock(shard.mu);
  DropExpired(shard, now);
  auto it = shard.sessions.find(*key);
  if (it == shard.sessions.end()) return std::nullopt;
  it->second.last_used = now;
  // splice relinks the node in place, so the stored iterator stays valid. Being last again keeps
  // the front the oldest.
  shard.by_age.splice(shard.by_age.end(), shard.by_age, it->second.order);
  // The caller shares ownership of the monitor, which thus outlives an expiry or eviction during
  // the call.
  return Session{id, it->second.monitor, timeout_};
}

void SessionManager::TerminateAll() {
  for (auto& shard : shards_) {
    std::lock_guard lock(shard.mu);
    // Subtracted under the shard's lock and before clear, while size still tells how many sessions
    // go.
    count_.fetch_sub(shard.sessions.size(), std::memory_order_relaxed);
    shard.sessions.clear();
    shard.by_age.clear();
  }
}

// Shards are counted one after another, so sessions opened or ended meanwhile may or may not be
// included; expired ones not yet dropped are counted too.
std::size_t SessionManager::Count() const {
  std::size_t count = 0;
  for (auto& shard : shards_) {
    std::lock_guard lock(shard.mu);
    count += shard.sessions.size();
  }
  return count;
}

}  // namespace rostermark::rest
