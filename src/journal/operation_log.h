// OperationLog: what the service's maintenance calls are doing and have done.
//
// While a call runs it is registered (OperationScope) with its phase and, where that can be
// measured, bytes done and expected; when it ends it leaves the registry, is counted by method
// and result with its duration, and is appended to the journal. The status page and the
// metrics read snapshots of all this. One instance serves the whole process; every member is
// safe on any thread (the registry and the counters sit behind one lock, the journal behind
// its own).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/operation_journal.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/progress.h"

namespace rostermark {

// Whether a finished call goes into the journal, or is only counted. Calls anyone may make
// (without a client ID) are only counted: their number is not bounded, and they would push the
// history of the maintenance calls out of the journal.
enum class Kept { kJournaled, kCountedOnly };

struct RunningOperation {
  std::uint64_t id = 0;
  std::string method;
  std::string database;  // the caller's text, cut to about 1 KB
  bool journaled = true;
  std::string job;            // the scheduled job that made the call; empty for a caller's call
  std::int64_t start_ms = 0;  // since 1970-01-01 UTC
  std::chrono::steady_clock::time_point started;
  std::string phase;
  std::int64_t done = -1;  // bytes; -1 when not measured
  std::int64_t expected = -1;
};

// Upper bounds in seconds of the duration histogram's buckets (the last bucket is +Inf).
inline constexpr std::array<double, 11> kOperationSecondsBuckets = {0.1, 0.5, 1,    5,    15,  60,
                                                                    300, 900, 1800, 3600, 7200};

struct OperationCounts {
  // (method, result code) -> calls
  std::map<std::pair<std::string, std::int32_t>, std::uint64_t> by_result;
  struct Durations {
    std::array<std::uint64_t, kOperationSecondsBuckets.size()> buckets{};  // not cumulative
    std::uint64_t count = 0;
    double sum_seconds = 0;
  };
  std::map<std::string, Durations> durations;  // per method
};

class ClientIdKeys;

class OperationLog {
 public:
  // Reads the journal at journal_path back (see operation_journal.h). env: the clocks and the
  // event log; it must outlive the log.
  // existing: which databases the journal's rotations carry over (empty: all).
  OperationLog(const platform::Env& env, std::string journal_path, std::int64_t rotate_bytes,
               ExistingDatabases existing = {});

  std::vector<RunningOperation> Running() const;
  OperationCounts Counts() const;
  const OperationJournal& Journal() const { return journal_; }

  // Client IDs refused at the admission of a maintenance call.
  void CountRefusedClientId();
  std::uint64_t RefusedClientIds() const;

 private:
  friend class OperationScope;
  std::uint64_t Register(const std::string& method, const std::string& database, Kept kept,
                         const std::string& job);
  void Update(std::uint64_t id, std::string_view phase, std::int64_t done, std::int64_t expected);
  void Finish(std::uint64_t id, std::int32_t result, std::string_view message, std::string archive,
              std::int64_t archive_size, std::int64_t database_size);

  const platform::Env& env_;
  OperationJournal journal_;
  mutable std::mutex mu_;
  std::uint64_t next_id_ = 1;                          // GUARDED_BY(mu_)
  std::map<std::uint64_t, RunningOperation> running_;  // GUARDED_BY(mu_)
  OperationCounts counts_;                             // GUARDED_BY(mu_)
  std::uint64_t refused_client_ids_ = 0;               // GUARDED_BY(mu_)
};

// One running call, from construction to Finish: a progress sink for its phases. The one call
// a method makes to be registered and journaled (or, with Kept::kCountedOnly, only counted):
//   OperationScope op(log, "Start", service);  ...  op.Finish(code, message);
// A scope destroyed without Finish (an exception passing) records result 1 "Ended without a
// result". log may be null (a monitor that records nothing); then every member does nothing.
// One thread finishes a scope; Report may come from helper threads of the operation.
// The admission of a maintenance call: returns when keys.RequireClientId(clid, now) does; a refusal
// is counted in operations (when given), not journaled, so that a caller without a client ID
// cannot push the service's history out of its journal, and its Exception passes on.
void AdmitClientId(const ClientIdKeys& keys, std::string_view clid,
                   const platform::LocalDateTime& now, OperationLog* operations);

class OperationScope : public platform::ProgressSink {
 public:
  // job: the scheduled job that makes the call (its record carries the name); empty for a
  // caller's call.
  OperationScope(OperationLog* log, std::string method, std::string database,
                 Kept kept = Kept::kJournaled, const std::string& job = {});
  ~OperationScope() override;
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

  void Report(std::string_view phase, std::int64_t done = -1, std::int64_t expected = -1) override;
  // message: a success keeps its first line, a failure its lines joined by " | " (about 1 KB at
  // most). archive/archive_size: a backup's archive; database_size: the database's size when
  // that backup began.
  void Finish(std::int32_t result, std::string_view message, std::string archive = {},
              std::int64_t archive_size = -1, std::int64_t database_size = -1);

 private:
  OperationLog* log_;
  std::uint64_t id_ = 0;
};

}  // namespace rostermark
