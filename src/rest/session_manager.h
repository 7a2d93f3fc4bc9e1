// REST sessions: one TServerMonitor per session, ended 20 minutes after its last call.
//
// A session identifier is three unpredictable numbers below 1000000 in decimal, joined by full
// stops ("381224.90577.771035"). Sessions are cheap (about 120 bytes each) because callers that
// never send their identifier back open one per call, and each lingers until it expires;
// expired sessions are dropped as new calls arrive. The table holds at most a fixed number of
// sessions: opening one more ends the least recently used (a running call keeps its instance). Safe
// on any thread: the table is split into shards with a lock each, so that concurrent calls rarely
// meet and a growing table pauses only the calls of one shard. Opening a session in a full table
// costs one random draw, one lock of the new session's shard and one of the shard that gives up
// its oldest session.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "rest/session_table.h"

namespace rostermark {
class ClientIdKeys;
class TServerMonitor;
class OperationLog;
}  // namespace rostermark

namespace rostermark::rest {

class SessionManager {
 public:
  using Clock = SessionTable::Clock;

  struct Session {
    std::string id;
    std::shared_ptr<TServerMonitor> monitor;  // stays alive for a running call after the end
    std::chrono::milliseconds expires_in;     // time left until the session expires
  };

  // env: the host; its monotonic clock times the expiry (tests pass their own to step time by
  // hand), and every session's TServerMonitor gets it, with keys. Both must outlive the table.
  // params: the program's command-line parameters, handed to every session's TServerMonitor
  // (its switches "ne" and "se").
  // operations: where every session's maintenance calls are recorded (may be null; it must
  // outlive the table). max_sessions: the cap of the table (at least 1).
  SessionManager(const platform::Env& env, const ClientIdKeys& keys,
                 std::vector<std::string> params = {},
                 std::chrono::milliseconds timeout = std::chrono::minutes(20),
                 OperationLog* operations = nullptr,
                 std::size_t max_sessions = kDefaultMaxSessions);

  static constexpr std::size_t kDefaultMaxSessions = 100000;

  // Opens a new session with a new TServerMonitor.
  Session Open();
  // Finds a live session and restarts its expiry; nullopt when the identifier is unknown,
  // malformed or expired.
  std::optional<Session> Find(const std::string& id);
  // Ends every session (service pause and stop).
  void TerminateAll();
  // Live sessions, expired ones not yet dropped included.
  std::size_t Count() const;

 private:
  struct Shard {
    std::mutex mu;
    SessionTable sessions;  // GUARDED_BY(mu)
  };
  static constexpr std::size_t kShards = 64;
  static constexpr Clock::rep kEmpty = std::numeric_limits<Clock::rep>::max();
  std::size_t ShardIndex(std::uint64_t key) const { return key % kShards; }
  // Ends the first session of the shard. REQUIRES: its lock held, the shard not empty.
  void EndOldest(std::size_t shard);
  void DropExpired(std::size_t shard, Clock::time_point now);  // REQUIRES: its lock held
  // Publishes the last use of the shard's first session in oldest_. REQUIRES: its lock held.
  void PublishOldest(std::size_t shard);
  // Ends the least recently used session of the whole table other than the one of key.
  void EvictLeastRecentlyUsed(std::uint64_t key);

  const std::chrono::milliseconds timeout_;
  const std::size_t max_sessions_;
  std::atomic<std::size_t> count_{0};  // sessions in the table
  const platform::Env& env_;
  const ClientIdKeys& keys_;
  const std::vector<std::string> params_;
  OperationLog* const operations_;
  mutable std::array<Shard, kShards> shards_;
  // Per shard, the last use (Clock ticks) of its least recently used session, kEmpty for an
  // empty shard: eviction finds the table's oldest session here without locking every shard.
  // Written under the shard's lock, read without it; exact while that lock is held.
  std::array<std::atomic<Clock::rep>, kShards> oldest_;
};

// The text form of a session key and back ("a.b.c", each part below 1000000, no leading
// zeros). ParseSessionId gives nullopt for any other text.
std::string FormatSessionId(std::uint64_t key);
std::optional<std::uint64_t> ParseSessionId(const std::string& id);

}  // namespace rostermark::rest
