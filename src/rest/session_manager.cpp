#include "rest/session_manager.h"

#include <algorithm>
#include <charconv>

#include "methods/server_monitor.h"
#include "platform/secure_random.h"

namespace rostermark::rest {
namespace {
constexpr std::uint64_t kPart = 1000000;
}

std::string FormatSessionId(std::uint64_t key) {
  char text[24];  // three parts of at most six digits and two stops
  char* end = text;
  const std::uint64_t parts[] = {key / (kPart * kPart), key / kPart % kPart, key % kPart};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) *end++ = '.';
    end = std::to_chars(end, text + sizeof(text), parts[i]).ptr;
  }
  return std::string(text, end);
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

SessionManager::SessionManager(const platform::Env& env, const ClientIdKeys& keys,
                               std::vector<std::string> params, std::chrono::milliseconds timeout, OperationLog* operations,
                               std::size_t max_sessions)
    : timeout_(timeout),
      max_sessions_(std::max<std::size_t>(max_sessions, 1)),
      env_(env),
      keys_(keys),
      params_(std::move(params)),
      operations_(operations) {
  for (auto& oldest : oldest_) oldest.store(kEmpty, std::memory_order_relaxed);
}

void SessionManager::PublishOldest(std::size_t index) {
  const SessionTable::Entry* oldest = shards_[index].sessions.Oldest();
  const Clock::rep value =
      oldest == nullptr ? kEmpty : oldest->last_used.time_since_epoch().count();
  // Written only when it changes, so calls in other shards keep their cached copy.
  if (oldest_[index].load(std::memory_order_relaxed) != value) {
    oldest_[index].store(value, std::memory_order_relaxed);
  }
}

void SessionManager::EndOldest(std::size_t index) {
  shards_[index].sessions.EndOldest();
  count_.fetch_sub(1, std::memory_order_relaxed);
}

void SessionManager::DropExpired(std::size_t index, Clock::time_point now) {
  const SessionTable& sessions = shards_[index].sessions;
  const auto expired = [&] {
    const SessionTable::Entry* oldest = sessions.Oldest();
    return oldest != nullptr && now - oldest->last_used >= timeout_;
  };
  // The published first use answers the common case without reading the session itself,
  // which in a large table is rarely in the cache.
  const Clock::rep first_use = oldest_[index].load(std::memory_order_relaxed);
  if (first_use == kEmpty || now - Clock::time_point(Clock::duration(first_use)) < timeout_) return;
  do {
    EndOldest(index);
  } while (expired());
  PublishOldest(index);
}

void SessionManager::EvictLeastRecentlyUsed(std::uint64_t key) {
  // The oldest session of the table is the first of the shard whose published first use is the
  // oldest. Another call may use or end that one before its shard is locked: then the shard's
  // new first entry goes instead (as old as any the table holds but for a few moments), or, with
  // the shard emptied meanwhile, the search starts again. The shard of key is passed over once
  // key is its first entry.
  const std::size_t own = ShardIndex(key);
  bool pass_own = false;
  for (;;) {
    std::size_t oldest = kShards;
    Clock::rep oldest_use = kEmpty;
    for (std::size_t i = 0; i < kShards; ++i) {
      if (pass_own && i == own) continue;
      const Clock::rep used = oldest_[i].load(std::memory_order_relaxed);
      if (used < oldest_use) {
        oldest_use = used;
        oldest = i;
      }
    }
    if (oldest == kShards) return;
    Shard& shard = shards_[oldest];
    std::lock_guard lock(shard.mu);
    const SessionTable::Entry* first = shard.sessions.Oldest();
    if (first == nullptr) continue;
    if (first->key == key) {
      pass_own = true;
      continue;
    }
    EndOldest(oldest);
    PublishOldest(oldest);
    return;
  }
}

SessionManager::Session SessionManager::Open() {
  auto monitor = std::make_shared<TServerMonitor>(env_, keys_, params_, operations_);
  const auto now = env_.Monotonic();
  for (;;) {
    // One draw gives the three parts at once.
    const std::uint64_t key = platform::SecureRandomBelow64(kPart * kPart * kPart);
    const std::size_t index = ShardIndex(key);
    Shard& shard = shards_[index];
    std::unique_lock lock(shard.mu);
    DropExpired(index, now);
    if (!shard.sessions.Add(key, now, monitor)) continue;  // taken: draw again
    if (shard.sessions.Size() == 1) PublishOldest(index);  // else the first one is unchanged
    const bool over = count_.fetch_add(1, std::memory_order_relaxed) + 1 > max_sessions_;
    lock.unlock();
    if (over) EvictLeastRecentlyUsed(key);
    return Session{FormatSessionId(key), std::move(monitor), timeout_};
  }
}

std::optional<SessionManager::Session> SessionManager::Find(const std::string& id) {
  const auto key = ParseSessionId(id);
  if (!key) return std::nullopt;
  const auto now = env_.Monotonic();
  const std::size_t index = ShardIndex(*key);
  Shard& shard = shards_[index];
  std::lock_guard lock(shard.mu);
  DropExpired(index, now);
  const SessionTable::Entry* entry = shard.sessions.Use(*key, now);
  if (entry == nullptr) return std::nullopt;
  Session session{id, entry->monitor, timeout_};
  PublishOldest(index);
  return session;
}

void SessionManager::TerminateAll() {
  for (std::size_t index = 0; index < kShards; ++index) {
    Shard& shard = shards_[index];
    std::lock_guard lock(shard.mu);
    count_.fetch_sub(shard.sessions.Size(), std::memory_order_relaxed);
    shard.sessions.Clear();
    PublishOldest(index);
  }
}

std::size_t SessionManager::Count() const {
  std::size_t count = 0;
  for (auto& shard : shards_) {
    std::lock_guard lock(shard.mu);
    count += shard.sessions.Size();
  }
  return count;
}

}  // namespace rostermark::rest
