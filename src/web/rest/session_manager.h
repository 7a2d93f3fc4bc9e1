// REST sessions: one TServerMonitor per session, ended 20 minutes after its last call.
//
// A session identifier is three unpredictable numbers below 1000000 in decimal, joined by full
// stops ("381224.90577.771035"). Sessions are cheap (about 150 bytes each) because callers that
// never send their identifier back open one per call, and each lingers until it expires;
// expired sessions are dropped as new calls arrive. The table holds at most a fixed number of
// sessions: opening one more ends the least recently used (a running call keeps its instance). Safe
// on any thread: the table is split into shards with a lock each, so that concurrent calls rarely
// meet and a growing table pauses only the calls of one shard.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/env.h"

namespace rostermark {
class TServerMonitor;
class OperationLog;
}  // namespace rostermark

namespace rostermark::rest {

class SessionManager {
 public:
  using Clock = std::chrono::steady_clock;

  struct Session {
    std::string id;
    std::shared_ptr<TServerMonitor> monitor;  // stays alive for a running call after the end
    std::chrono::milliseconds expires_in;     // time left until the session expires
  };

  // env: the host; its monotonic clock times the expiry (tests pass their own to step time by
  // hand), and every session's TServerMonitor gets it. It must outlive the table.
  // operations: where every session's maintenance calls are recorded (may be null; it must
  // outlive the table). max_sessions: the cap of the table (at least 1).
  explicit SessionManager(const platform::Env& env,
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
  struct Entry {
    std::shared_ptr<TServerMonitor> monitor;
    Clock::time_point last_used;
    std::list<std::uint64_t>::iterator order;  // position in Shard::by_age
  };
  struct Shard {
    std::mutex mu;
    std::unordered_map<std::uint64_t, Entry> sessions;  // GUARDED_BY(mu)
    std::list<std::uint64_t> by_age;                    // least recently used first; GUARDED_BY(mu)
  };
  static constexpr std::size_t kShards = 64;
  Shard& ShardOf(std::uint64_t key) { return shards_[key % kShards]; }
  void DropExpired(Shard& shard, Clock::time_point now);  // REQUIRES: shard.mu held
  // Ends the least recently used session of the whole table other than the one of key.
  void EvictLeastRecentlyUsed(std::uint64_t key);

  const std::chrono::milliseconds timeout_;
  const std::size_t max_sessions_;
  std::atomic<std::size_t> count_{0};  // sessions in the table
  const platform::Env& env_;
  OperationLog* const operations_;
  mutable std::array<Shard, kShards> shards_;
};

// The text form of a session key and back ("a.b.c", each part below 1000000, no leading
// zeros). ParseSessionId gives nullopt for any other text.
std::string FormatSessionId(std::uint64_t key);
std::optional<std::uint64_t> ParseSessionId(const std::string& id);

}  // namespace rostermark::rest
