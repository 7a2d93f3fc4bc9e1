// Monitoring: the state behind /status, /status.json and /metrics: the operation log (running
// calls, counters, journal), the REST call counters, and when the service started.
//
// MetricsText writes the Prometheus text exposition format (version 0.0.4); StatusJson the
// status page's data. Both read snapshots and the host's figures (aliases, drives, memory)
// afresh and run no tool, but for rostermark_firebird_up: a SYSDBA login to the server's
// service manager, made at most once in kFirebirdCheckPeriod (by the monotonic clock of env) and
// bounded by kFirebirdCheckLimit, one at a time; scrapes in between read the last answer. The
// scheduled jobs are labelled by job name, action and database (the Database setting when it is
// an alias; the alias of a path, or nothing, when it is a path). Database paths never appear in
// the metrics: databases are named by their alias (a backup made through a path counts for the
// alias of that path, and not at all when no alias names it). Safe on any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "jobs/job_board.h"
#include "journal/operation_log.h"
#include "platform/env.h"
#include "web/rest_metrics.h"

namespace rostermark::web {

// The service's version, as the build gives it.
const char* ServiceVersion();

class Monitoring {
 public:
  // Reads the journal (config/monitoring_settings.h gives its path and rotation size). env
  // must outlive the object.
  explicit Monitoring(const platform::Env& env);

  OperationLog& Operations() { return operations_; }
  RestMetrics& Rest() { return rest_; }
  // The scheduled jobs' state, which the service's scheduler and job runner write.
  jobs::JobBoard& Jobs() { return jobs_; }

  std::string MetricsText(std::size_t active_sessions) const;
  std::string StatusJson() const;

  static constexpr std::chrono::seconds kFirebirdCheckPeriod{30};
  static constexpr std::chrono::seconds kFirebirdCheckLimit{5};

 private:
  // Whether the server answered the last login, made afresh when that is older than the period.
  bool FirebirdUp() const;

  const platform::Env& env_;
  const std::chrono::system_clock::time_point started_;
  const std::chrono::steady_clock::time_point started_monotonic_;
  OperationLog operations_;
  RestMetrics rest_;
  jobs::JobBoard jobs_;
  mutable std::mutex firebird_mu_;
  mutable std::optional<std::chrono::steady_clock::time_point> firebird_checked_;  // GUARDED_BY
  mutable bool firebird_up_ = false;                                               // GUARDED_BY
};

}  // namespace rostermark::web
