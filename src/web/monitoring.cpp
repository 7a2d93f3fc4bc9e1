/*
 * Renders the service's state in two forms: metric families as exposition text, written through
 * Exposition, and a status document, written through JsonWriter. Both read the operation journal,
 * the job board, the aliases and the drives at the time of the call. The journal keys backups by
 * whatever database argument a call used, so both fold those states onto aliases through AliasOf
 * and BackupsByAlias. Where a value is missing the metrics leave the sample out, while the JSON
 * carries -1, an empty text or an empty array. The one thing changed here after construction is
 * the remembered Firebird login answer, which has its own mutex.
 */
#include "web/monitoring.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "config/monitoring_settings.h"
#include "methods/host_facts.h"
#include "platform/file_size.h"
#include "platform/json_writer.h"
#include "platform/memory_status.h"
#include "platform/process_stats.h"
#include "platform/text.h"

#ifndef RM_VERSION
// Fallback for a build that does not define the version, so that ServiceVersion() still has text
// to return.
#define RM_VERSION "0.0.0"
#endif

namespace rostermark::web {
namespace {

double UnixSeconds(std::chrono::system_clock::time_point at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// Seventeen significant digits read back as the same double, at the price of showing binary
// rounding: 0.1 prints as 0.10000000000000001, while 5.0 prints as "5". The longest finite result
// has 24 characters and fits the buffer. Histogram bounds pass through here into `le` labels, so
// another format would rename those series.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// The integer overloads keep large counts exact, which a double does only up to 2^53. A plain int
// must be cast by the caller, because it converts equally well to each overload and the call would
// be ambiguous.
std::string Number(std::int64_t value) { return std::to_string(value); }

// Milliseconds since the epoch as exact decimal seconds ("1700000000.123").
std::string SecondsOfMilliseconds(std::int64_t ms) {
  // The padding of %03d matters: 1700000000005 must give "1700000000.005", and without the zeros 5
  // ms would read as half a second. Integer division and remainder avoid floating-point rounding.
  // This holds for ms of zero or more, where the remainder is 0 to 999.
  char text[32];
  std::snprintf(text, sizeof(text), "%" PRId64 ".%03d", ms / 1000, static_cast<int>(ms % 1000));
  return text;
}
std::string Number(std::uint64_t value) { return std::to_string(value); }

// A label value with \, " and line feeds escaped as the exposition format asks.
std::string Label(std::string_view value) {
  std::string out;
  for (const char c : value) {
    // An unescaped quote would end the label value early, and a single backslash would be read as
    // the start of an escape: `a\b` leaves here as `a\\b`.
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Only appends, so lines come out in the order of the calls. It does not check that a sample's
// family was announced or that a name is well formed; that rests with the caller.
class Exposition {
 public:
  // Writes help as given, so it must not contain a line feed, which would begin a new line of the
  // output.
  void Family(std::string_view name, std::string_view type, std::string_view help) {
    out_ += "# HELP ";
    out_ += name;
    out_ += ' ';
    out_ += help;
    out_ += "\n# TYPE ";
    out_ += name;
    out_ += ' ';
    out_ += type;
    out_ += '\n';
  }
  // labels: already formatted, without braces ("method=\"Sweep\""), or empty.
  void Sample(std::string_view name, std::string_view labels, const std::string& value) {
    // Labels are copied unescaped, so their values must have gone through Quoted. With empty
    // labels the braces are left out as well: `name 5` against `name{a="b"} 5`.
    out_ += name;
    if (!labels.empty()) {
      out_ += '{';
      out_ += labels;
      out_ += '}';
    }
    out_ += ' ';
    out_ += value;
    out_ += '\n';
  }
  // Takes separate counts per bucket and writes running totals, because `le` means "at most this
  // bound". Bounds 1 and 5 with buckets 2 and 3 and a count of 6 give le="1" 2, le="5" 5 and
  // le="+Inf" 6. The sixth observation lies above the last bound and is known only from count, so
  // count and buckets must come from the same snapshot.
  template <std::size_t N>
  void Histogram(std::string_view name, const std::string& labels,
                 const std::array<double, N>& bounds, const std::array<std::uint64_t, N>& buckets,
                 std::uint64_t count, double sum) {
    const std::string bucket = std::string(name) + "_bucket";
    // The comma belongs to the prefix, so that a histogram without labels gets `{le="1"}` and no
    // leading comma.
    const std::string prefix = labels.empty() ? "" : labels + ",";
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < N; ++i) {
      cumulative += buckets[i];
      Sample(bucket, prefix + "le=\"" + Number(bounds[i]) + "\"", Number(cumulative));
    }
    Sample(bucket, prefix + "le=\"+Inf\"", Number(count));
    Sample(std::string(name) + "_sum", labels, Number(sum));
    Sample(std::string(name) + "_count", labels, Number(count));
  }
  std::string& Text() { return out_; }

 private:
  std::string out_;
};

// Escapes the value but not the name, which must therefore be a valid label name already.
std::string Quoted(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + Label(value) + "\"";
}

// The alias that names a journal's database argument: the alias itself (any letter case), or
// the alias whose path it is; nullopt when none does.
std::optional<std::string> AliasOf(const std::string& database,
                                   const std::vector<AliasFact>& aliases) {
  // Two passes, so that a match by alias beats a match by path wherever the facts stand in the
  // list. The result is spelled as in the list, which brings "hr" and "HR" to one map key.
  for (const auto& fact : aliases) {
    if (text::EqualsIgnoreCase(fact.alias, database)) return fact.alias;
  }
  for (const auto& fact : aliases) {
    // Paths must match exactly, letter case included. If two aliases share a path, the first in
    // the list gets it.
    if (fact.path == database) return fact.alias;
  }
  return std::nullopt;
}

// The backup state per alias: the journal's states of every argument that names it, merged.
std::map<std::string, OperationJournal::BackupState> BackupsByAlias(
    const std::map<std::string, OperationJournal::BackupState>& backups,
    const std::vector<AliasFact>& aliases) {
  std::map<std::string, OperationJournal::BackupState> out;
  // Keeps the record that ended later; on a tie the one already held stays. An empty `from`
  // changes nothing, so a success recorded under one argument survives merging with another that
  // has none.
  auto later = [](std::optional<JournalRecord>& into, const std::optional<JournalRecord>& from) {
    if (from && (!into || into->end_ms < from->end_ms)) into = from;
  };
  for (const auto& [database, state] : backups) {
    const auto alias = AliasOf(database, aliases);
    // A database without an alias is dropped here. StatusJson lists those itself from the unmerged
    // states.
    if (!alias) continue;
    auto& merged = out[*alias];
    later(merged.last, state.last);
    later(merged.last_success, state.last_success);
    merged.history.insert(merged.history.end(), state.history.begin(), state.history.end());
  }
  for (auto& [alias, state] : out) {
    // Appending leaves one argument's history behind another's, so sorting must come before
    // trimming: pop_front drops the oldest point only once the points are in order of their end.
    // The sort is stable, so points that ended in the same millisecond keep their order.
    std::stable_sort(state.history.begin(), state.history.end(),
                     [](const auto& a, const auto& b) { return a.end_ms < b.end_ms; });
    while (state.history.size() > OperationJournal::kHistoryKept) state.history.pop_front();
  }
  return out;
}

// Writes the record as the journal holds it: "database" is the recorded text, not mapped to an
// alias.
void AppendRecord(platform::JsonWriter& json, const JournalRecord& record) {
  json.BeginObject()
      .Member("method", record.method)
      .Member("database", record.database)
      .Member("start_ms", record.start_ms)
      .Member("end_ms", record.end_ms)
      .Member("result", record.result)
      .Member("message", record.message)
      .Member("archive", record.archive)
      .Member("archive_size", record.archive_size)
      .Member("job", record.job)
      .EndObject();
}

// The scheduled jobs' families.
void AppendJobMetrics(Exposition& out, const jobs::JobBoard& board,
                      const std::vector<AliasFact>& aliases) {
  // Copied once, so that the families below describe the same jobs even if the board changes
  // meanwhile.
  const auto states = board.Jobs();
  const auto labels = [&](const jobs::JobState& job) {
    std::string database = job.database;
    // A slash marks a path, which is replaced by its alias: "/data/hr.fdb" becomes database="HR"
    // if HR has that path. A path without an alias gives an empty label, so the path itself is not
    // exported. Text without a slash is kept as it stands.
    if (database.find('/') != std::string::npos) {
      const auto alias = std::find_if(aliases.begin(), aliases.end(),
                                      [&](const AliasFact& fact) { return fact.path == database; });
      database = alias == aliases.end() ? std::string() : alias->alias;
    }
    std::string text = Quoted("job", job.name);
    text.append(",").append(Quoted("database", database));
    text.append(",").append(Quoted("action", jobs::ActionName(job.action)));
    return text;
  };
  // sys_seconds already counts whole seconds since the Unix epoch, so no conversion is needed
  // beyond choosing Number's signed overload.
  const auto seconds = [](std::chrono::sys_seconds at) {
    return Number(static_cast<std::int64_t>(at.time_since_epoch().count()));
  };
  out.Family("rostermark_job_last_run_timestamp_seconds", "gauge",
             "Start of a scheduled job's last run (Unix time).");
  for (const auto& job : states) {
    // A job that has not run gets no sample, since a 0 would read as a run in 1970.
    if (job.last_run)
      out.Sample("rostermark_job_last_run_timestamp_seconds", labels(job), seconds(*job.last_run));
  }
  out.Family("rostermark_job_next_run_timestamp_seconds", "gauge",
             "When a scheduled job is due next (Unix time).");
  for (const auto& job : states) {
    if (job.next_run)
      out.Sample("rostermark_job_next_run_timestamp_seconds", labels(job), seconds(*job.next_run));
  }
  out.Family("rostermark_job_last_result", "gauge",
             "Result code of a scheduled job's last run (0 success).");
  for (const auto& job : states) {
    // Left out while there is no result, because 0 would claim a success.
    if (job.last_result) {
      out.Sample("rostermark_job_last_result", labels(job),
                 Number(static_cast<std::int64_t>(*job.last_result)));
    }
  }
  out.Family("rostermark_job_failures_in_a_row", "gauge",
             "Failed runs of a scheduled job since its last success.");
  // This value is not optional, so each job on the board has a sample here even if the families
  // above leave it out.
  for (const auto& job : states) {
    out.Sample("rostermark_job_failures_in_a_row", labels(job),
               Number(static_cast<std::int64_t>(job.failures_in_a_row)));
  }
  out.Family("rostermark_job_retention_deletions_total", "counter",
             "Archives deleted by the scheduled jobs' retention.");
  out.Sample("rostermark_job_retention_deletions_total", "", Number(board.Deletions()));
  out.Family("rostermark_job_free_space_refusals_total", "counter",
             "Scheduled backups not started for want of free space.");
  out.Sample("rostermark_job_free_space_refusals_total", "", Number(board.FreeSpaceRefusals()));
}

}  // namespace

const char* ServiceVersion() { return RM_VERSION; }

// Reads both clocks at the start: wall time for the start time that is shown, monotonic time for
// the uptime, which a change of the wall clock then cannot distort. The callback given to
// operations_ captures env by reference, so env must outlive its use.
Monitoring::Monitoring(const platform::Env& env)
    : env_(env),
      started_(env.SystemNow()),
      started_monotonic_(env.Monotonic()),
      operations_(env, GetJournalFileName(env), GetJournalRotateBytes(env),
                  [&env](const std::vector<std::string>& databases) {
                    return DatabasesThatExist(env, databases);
                  }) {}

// The number of sessions is passed in; the rest is read source by source while the text is built.
// Values from different sources can therefore be moments apart, and the text is not one atomic
// picture.
std::string Monitoring::MetricsText(std::size_t active_sessions) const {
  Exposition out;
  out.Family("rostermark_build_info", "gauge", "The service's build.");
  // The value is a constant 1; the information is in the version label.
  out.Sample("rostermark_build_info", Quoted("version", ServiceVersion()), "1");
  out.Family("rostermark_start_time_seconds", "gauge", "When the service started (Unix time).");
  out.Sample("rostermark_start_time_seconds", "", Number(UnixSeconds(started_)));

  // One snapshot serves both REST families, so the counts by status and the histograms describe
  // the same calls.
  const auto rest = rest_.Snapshot();
  out.Family("rostermark_rest_requests_total", "counter", "REST calls by method and status.");
  for (const auto& method : rest) {
    for (const auto& [status, count] : method.by_status) {
      out.Sample("rostermark_rest_requests_total",
                 Quoted("method", method.name) + "," + Quoted("status", std::to_string(status)),
                 Number(count));
    }
  }
  out.Family("rostermark_rest_request_duration_seconds", "histogram",
             "Time to answer a REST call, by method.");
  for (const auto& method : rest) {
    out.Histogram("rostermark_rest_request_duration_seconds", Quoted("method", method.name),
                  kRestSecondsBuckets, method.buckets, method.count, method.sum_seconds);
  }
  out.Family("rostermark_sessions_active", "gauge", "Open REST sessions.");
  out.Sample("rostermark_sessions_active", "", Number(static_cast<std::uint64_t>(active_sessions)));
  out.Family("rostermark_client_ids_refused_total", "counter",
             "Maintenance calls refused for their client ID.");
  out.Sample("rostermark_client_ids_refused_total", "", Number(operations_.RefusedClientIds()));

  const OperationCounts counts = operations_.Counts();
  out.Family("rostermark_operations_total", "counter",
             "Finished maintenance calls by method and result code.");
  // The key pairs a method with a result code, so each such pair is a series of its own.
  for (const auto& [key, count] : counts.by_result) {
    out.Sample("rostermark_operations_total",
               Quoted("method", key.first) + "," + Quoted("result", std::to_string(key.second)),
               Number(count));
  }
  out.Family("rostermark_operation_duration_seconds", "histogram",
             "Duration of maintenance calls, by method.");
  for (const auto& [method, durations] : counts.durations) {
    out.Histogram("rostermark_operation_duration_seconds", Quoted("method", method),
                  kOperationSecondsBuckets, durations.buckets, durations.count,
                  durations.sum_seconds);
  }
  std::map<std::string, std::uint64_t> running;
  // Running() lists single calls, and operator[] starts a new method at 0, so two running Sweep
  // calls give one sample of 2. A method with nothing running has no sample.
  for (const auto& op : operations_.Running()) ++running[op.method];
  out.Family("rostermark_operations_running", "gauge", "Maintenance calls running now, by method.");
  for (const auto& [method, count] : running) {
    out.Sample("rostermark_operations_running", Quoted("method", method), Number(count));
  }

  // Fetched once and used for the backups, the file sizes and the job labels, so that all of them
  // go by the same aliases.
  const std::vector<AliasFact> aliases = AliasFacts(env_);
  // Merging first gives one state per alias, even when some calls named the database by alias and
  // others by path.
  const auto backups = BackupsByAlias(operations_.Journal().Backups(), aliases);
  out.Family("rostermark_backup_last_success_timestamp_seconds", "gauge",
             "End of the last successful backup (Unix time), by database alias.");
  for (const auto& [alias, state] : backups) {
    // No sample is written without a recorded success; a 0 would look like a backup made in 1970.
    if (!state.last_success) continue;
    out.Sample("rostermark_backup_last_success_timestamp_seconds", Quoted("database", alias),
               SecondsOfMilliseconds(state.last_success->end_ms));
  }
  out.Family("rostermark_backup_last_timestamp_seconds", "gauge",
             "End of the last backup, whatever its result (Unix time), by database alias.");
  out.Family("rostermark_backup_last_result", "gauge",
             "Result code of the last backup (0 success), by database alias.");
  out.Family("rostermark_backup_last_size_bytes", "gauge",
             "Archive size of the last successful backup, by database alias.");
  for (const auto& [alias, state] : backups) {
    const std::string label = Quoted("database", alias);
    if (state.last) {
      out.Sample("rostermark_backup_last_timestamp_seconds", label,
                 SecondsOfMilliseconds(state.last->end_ms));
      out.Sample("rostermark_backup_last_result", label,
                 Number(static_cast<std::int64_t>(state.last->result)));
    }
    // A success can be recorded without a usable archive size; a negative one is left out.
    if (state.last_success && state.last_success->archive_size >= 0) {
      out.Sample("rostermark_backup_last_size_bytes", label,
                 Number(state.last_success->archive_size));
    }
  }
  out.Family("rostermark_database_size_bytes", "gauge", "Database file size, by alias.");
  for (const auto& fact : aliases) {
    // A negative size is no measurement and would distort sums and graphs, so the alias is
    // skipped.
    if (fact.size < 0) continue;
    out.Sample("rostermark_database_size_bytes", Quoted("database", fact.alias), Number(fact.size));
  }

  AppendJobMetrics(out, jobs_, aliases);

  const auto drives = DriveFacts(env_);
  out.Family("rostermark_drive_free_bytes", "gauge", "Free bytes of a mapped drive.");
  for (const auto& drive : drives) {
    // Free and total bytes are tested separately, so a drive can appear in one family and be
    // absent from the other.
    if (drive.free < 0) continue;
    out.Sample("rostermark_drive_free_bytes", Quoted("drive", std::string(1, drive.letter)),
               Number(drive.free));
  }
  out.Family("rostermark_drive_size_bytes", "gauge", "Total bytes of a mapped drive.");
  for (const auto& drive : drives) {
    if (drive.total < 0) continue;
    out.Sample("rostermark_drive_size_bytes", Quoted("drive", std::string(1, drive.letter)),
               Number(drive.total));
  }

  platform::MemoryStatusEx memory;
  // Zero means the structure was filled. Otherwise the memory families are left out entirely,
  // headers included.
  if (platform::ReadMemoryStatus(memory, env_.ProcRoot()) == 0) {
    out.Family("rostermark_memory_physical_total_bytes", "gauge", "Physical memory.");
    out.Sample("rostermark_memory_physical_total_bytes", "", Number(memory.total_phys));
    out.Family("rostermark_memory_physical_available_bytes", "gauge", "Physical memory available.");
    out.Sample("rostermark_memory_physical_available_bytes", "", Number(memory.avail_phys));
    out.Family("rostermark_memory_commit_limit_bytes", "gauge", "Commit limit (page file).");
    out.Sample("rostermark_memory_commit_limit_bytes", "", Number(memory.total_page_file));
    out.Family("rostermark_memory_commit_available_bytes", "gauge",
               "Commit limit not yet committed.");
    out.Sample("rostermark_memory_commit_available_bytes", "", Number(memory.avail_page_file));
    out.Family("rostermark_memory_load_percent", "gauge", "Physical memory in use, percent.");
    out.Sample("rostermark_memory_load_percent", "",
               Number(static_cast<std::uint64_t>(memory.memory_load)));
  }

  out.Family("rostermark_firebird_up", "gauge",
             "1 when the Firebird server answers a SYSDBA login, else 0.");
  out.Sample("rostermark_firebird_up", "", Number(std::int64_t{FirebirdUp() ? 1 : 0}));

  // The process's own families, named as every program's exporter names them.
  if (const auto self = platform::ReadProcessStats(env_.ProcRoot())) {
    out.Family("process_cpu_seconds_total", "counter", "User and system CPU time spent.");
    out.Sample("process_cpu_seconds_total", "", Number(self->cpu_seconds));
    out.Family("process_resident_memory_bytes", "gauge", "Resident memory size.");
    out.Sample("process_resident_memory_bytes", "", Number(self->resident_bytes));
    out.Family("process_virtual_memory_bytes", "gauge", "Virtual memory size.");
    out.Sample("process_virtual_memory_bytes", "", Number(self->virtual_bytes));
    // Negative descriptor figures are left out together with their family header.
    if (self->open_fds >= 0) {
      out.Family("process_open_fds", "gauge", "Open file descriptors.");
      out.Sample("process_open_fds", "", Number(self->open_fds));
    }
    if (self->max_fds >= 0) {
      out.Family("process_max_fds", "gauge", "Most open file descriptors allowed.");
      out.Sample("process_max_fds", "", Number(self->max_fds));
    }
    out.Family("process_start_time_seconds", "gauge", "Start of the process (Unix time).");
    out.Sample("process_start_time_seconds", "", Number(self->start_time_seconds));
  }
  // The move is needed because Text() returns a reference, and returning that plainly would copy
  // the whole text. `out` is local and is not read again.
  return std::move(out.Text());
}

// Answers from memory while the last check is younger than kFirebirdCheckPeriod, and otherwise
// logs in and remembers the outcome, good or bad. The mutex is held throughout the login, so
// callers that arrive meanwhile wait and then share that answer instead of each starting a login.
bool Monitoring::FirebirdUp() const {
  const std::lock_guard<std::mutex> hold(firebird_mu_);
  const auto now = env_.Monotonic();
  // firebird_checked_ is empty until the first check, so the first call goes on to the login.
  if (firebird_checked_ && now - *firebird_checked_ < kFirebirdCheckPeriod) return firebird_up_;
  firebird_up_ = FirebirdAnswersLogin(env_, kFirebirdCheckLimit);
  // The clock is read again because the login itself takes time. Counting the period from its end
  // keeps a slow server from being asked again straight away.
  firebird_checked_ = env_.Monotonic();
  return firebird_up_;
}

// Builds the document in one pass, so each Begin must meet its End in writing order. The wall
// clock is read once, and every backup's age is judged against that same now_ms, which is also
// sent so that a reader can compute ages without relying on its own clock.
std::string Monitoring::StatusJson() const {
  const auto now = env_.SystemNow();
  const auto now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::int64_t max_age_hours = GetBackupMaxAgeHours(env_);
  std::string out;
  platform::JsonWriter json(out);
  json.BeginObject()
      .Member("version", ServiceVersion())
      .Member("now_ms", std::int64_t{now_ms})
      .Member("uptime_seconds", std::int64_t{std::chrono::duration_cast<std::chrono::seconds>(
                                                 env_.Monotonic() - started_monotonic_)
                                                 .count()})
      .Member("backup_max_age_hours", max_age_hours);

  json.Key("running").BeginArray();
  // elapsed_ms comes from the monotonic clock and start_ms from wall time, so after a clock change
  // now_ms minus start_ms need not equal elapsed_ms.
  for (const auto& op : operations_.Running()) {
    json.BeginObject()
        .Member("method", op.method)
        .Member("database", op.database)
        .Member("job", op.job)
        .Member("phase", op.phase)
        .Member("start_ms", op.start_ms)
        .Member("elapsed_ms", std::int64_t{std::chrono::duration_cast<std::chrono::milliseconds>(
                                               env_.Monotonic() - op.started)
                                               .count()})
        .Member("done", op.done)
        .Member("expected", op.expected)
        .EndObject();
  }
  json.EndArray();

  json.Key("journal").BeginArray();
  for (const auto& record : operations_.Journal().Recent(OperationJournal::kRecentKept)) {
    AppendRecord(json, record);
  }
  json.EndArray();

  const std::vector<AliasFact> aliases = AliasFacts(env_);
  // Both forms are kept: entries for aliases take the merged state, entries for databases without
  // an alias take the journal's own.
  const auto backups = operations_.Journal().Backups();
  const auto by_alias = BackupsByAlias(backups, aliases);
  // Must stay unchanged while the entries are written, because `due` below holds pointers into it.
  const std::vector<jobs::JobState> job_states = jobs_.Jobs();
  json.Key("databases").BeginArray();
  // Writes one element of "databases". A null state means that no backup is known. names_this
  // decides which jobs belong to the entry, because an alias answers to several spellings while
  // any other database answers only to its exact text.
  auto append_database = [&](const std::string& name, std::int64_t size,
                             const OperationJournal::BackupState* state, const auto& names_this) {
    // Null covers both a missing state and a state without such a record, so each member below
    // needs only one test.
    const JournalRecord* success =
        state != nullptr && state->last_success ? &*state->last_success : nullptr;
    const JournalRecord* last = state != nullptr && state->last ? &*state->last : nullptr;
    // A database without a success is stale. Otherwise the age is compared in milliseconds: a
    // limit of 24 hours is 24 * 3600 * 1000 = 86400000, and a backup that ended exactly that long
    // ago is not yet stale. The message is blank after a result of 0, so text there belongs to a
    // failure.
    json.BeginObject()
        .Member("name", name)
        .Member("size", size)
        .Member("last_success_ms", success != nullptr ? success->end_ms : std::int64_t{-1})
        .Member("archive", success != nullptr ? success->archive : std::string())
        .Member("archive_size", success != nullptr ? success->archive_size : std::int64_t{-1})
        .Member("last_result", last != nullptr ? last->result : -1)
        .Member("last_message",
                last != nullptr && last->result != 0 ? last->message : std::string())
        .Member("stale",
                success == nullptr || now_ms - success->end_ms > max_age_hours * 3600 * 1000);
    // The chart's points, oldest first: when each backup ended, how long it took, what it made.
    json.Key("history").BeginArray();
    // Without a state the array is still written, only empty.
    if (state != nullptr) {
      for (const auto& point : state->history) {
        // The points carry no keys, so the order of the values is what a reader depends on. A
        // backup that ran from 1000 to 4000 ms, made 500 bytes and ended with result 0 is
        // [4000,3000,500,0].
        json.BeginArray()
            .Integer(point.end_ms)
            .Integer(point.end_ms - point.start_ms)
            .Integer(point.archive_size)
            .Integer(point.result)
            .EndArray();
      }
    }
    json.EndArray();
    // The scheduled jobs of this database that are due again, soonest first.
    std::vector<const jobs::JobState*> due;
    for (const auto& job : job_states) {
      // Requiring next_run here is also what makes dereferencing it valid in the sort and in the
      // output below.
      if (job.next_run && names_this(job.database)) due.push_back(&job);
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const auto* a, const auto* b) { return *a->next_run < *b->next_run; });
    json.Key("next_runs").BeginArray();
    for (const auto* job : due) {
      json.BeginObject()
          .Member("job", job->name)
          .Member("action", std::string(jobs::ActionName(job->action)))
          .Member("next_ms", std::int64_t{std::chrono::duration_cast<std::chrono::milliseconds>(
                                              job->next_run->time_since_epoch())
                                              .count()})
          .EndObject();
    }
    json.EndArray().EndObject();
  };
  // Every alias, then every other database the journal holds backups of, then every other
  // database a scheduled job names.
  std::set<std::string> listed;
  for (const auto& fact : aliases) {
    // An alias without backups is missing from the map and is passed on with a null state, so it
    // is still listed.
    const auto it = by_alias.find(fact.alias);
    append_database(fact.alias, fact.size, it == by_alias.end() ? nullptr : &it->second,
                    [&](const std::string& database) {
                      // The job's text is resolved the same way as the journal's, so a job naming
                      // the database by path or in other letter case is shown under this alias.
                      const auto alias = AliasOf(database, aliases);
                      return alias && *alias == fact.alias;
                    });
  }
  for (const auto& entry : backups) {
    const std::string& database = entry.first;
    // Already shown under its alias, with this state merged in.
    if (AliasOf(database, aliases)) continue;
    listed.insert(database);
    // There is no alias fact to supply a size, so the journal's argument itself is used as the
    // path.
    append_database(database, platform::GetFileSize64(database), &entry.second,
                    [&](const std::string& named) { return named == database; });
  }
  for (const auto& job : job_states) {
    // The insert must come last: it marks the database as listed, and its false result skips one
    // already shown. With two jobs on the same path without an alias, the first writes the entry,
    // which includes the next runs of both, and the second is passed over.
    if (job.database.empty() || AliasOf(job.database, aliases) ||
        !listed.insert(job.database).second) {
      continue;
    }
    // The state is null because a database with backups was listed by the loop above.
    append_database(job.database, platform::GetFileSize64(job.database), nullptr,
                    [&](const std::string& named) { return named == job.database; });
  }
  json.EndArray();

  json.Key("drives").BeginArray();
  // Sizes go out as they are, negative ones included, whereas MetricsText leaves those out.
  for (const auto& drive : DriveFacts(env_)) {
    json.BeginObject()
        .Member("drive", std::string(1, drive.letter))
        .Member("free", drive.free)
        .Member("total", drive.total)
        .EndObject();
  }
  json.EndArray().EndObject();
  return out;
}

}  // namespace rostermark::web
