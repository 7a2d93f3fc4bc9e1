#include "web/monitoring.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <optional>

#include "config/monitoring_settings.h"
#include "methods/host_facts.h"
#include "platform/file_size.h"
#include "platform/memory_status.h"
#include "platform/text.h"
#include "rest/json_writer.h"

#ifndef RM_VERSION
#define RM_VERSION "0.0.0"
#endif

namespace rostermark::web {
namespace {

double Seconds(std::chrono::system_clock::time_point at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

std::string Number(std::int64_t value) { return std::to_string(value); }

// Milliseconds since the epoch as exact decimal seconds ("1700000000.123").
std::string SecondsOfMilliseconds(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof(text), "%" PRId64 ".%03d", ms / 1000, static_cast<int>(ms % 1000));
  return text;
}
std::string Number(std::uint64_t value) { return std::to_string(value); }

// A label value with \, " and line feeds escaped as the exposition format asks.
std::string Label(std::string_view value) {
  std::string out;
  for (const char c : value) {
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

class Exposition {
 public:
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
  template <std::size_t N>
  void Histogram(std::string_view name, const std::string& labels,
                 const std::array<double, N>& bounds, const std::array<std::uint64_t, N>& buckets,
                 std::uint64_t count, double sum) {
    const std::string bucket = std::string(name) + "_bucket";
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

std::string Quoted(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + Label(value) + "\"";
}

// The alias that names a journal's database argument: the alias itself (any letter case), or
// the alias whose path it is; nullopt when none does.
std::optional<std::string> AliasOf(const std::string& database,
                                   const std::vector<AliasFact>& aliases) {
  for (const auto& fact : aliases) {
    if (text::EqualsIgnoreCase(fact.alias, database)) return fact.alias;
  }
  for (const auto& fact : aliases) {
    if (fact.path == database) return fact.alias;
  }
  return std::nullopt;
}

// The backup state per alias: the journal's states of every argument that names it, merged.
std::map<std::string, OperationJournal::BackupState> BackupsByAlias(
    const std::map<std::string, OperationJournal::BackupState>& backups,
    const std::vector<AliasFact>& aliases) {
  std::map<std::string, OperationJournal::BackupState> out;
  auto later = [](std::optional<JournalRecord>& into, const std::optional<JournalRecord>& from) {
    if (from && (!into || into->end_ms < from->end_ms)) into = from;
  };
  for (const auto& [database, state] : backups) {
    const auto alias = AliasOf(database, aliases);
    if (!alias) continue;
    auto& merged = out[*alias];
    later(merged.last, state.last);
    later(merged.last_success, state.last_success);
  }
  return out;
}

void AppendMember(std::string& out, std::string_view name) {
  if (out.back() != '{' && out.back() != '[') out += ',';
  rest::AppendJsonString(out, name);
  out += ':';
}

void AppendText(std::string& out, std::string_view name, std::string_view value) {
  AppendMember(out, name);
  rest::AppendJsonString(out, value);
}

void AppendInteger(std::string& out, std::string_view name, std::int64_t value) {
  AppendMember(out, name);
  rest::AppendJsonInteger(out, value);
}

void AppendRecord(std::string& out, const JournalRecord& record) {
  if (out.back() != '[') out += ',';
  out += '{';
  AppendText(out, "method", record.method);
  AppendText(out, "database", record.database);
  AppendInteger(out, "start_ms", record.start_ms);
  AppendInteger(out, "end_ms", record.end_ms);
  AppendInteger(out, "result", record.result);
  AppendText(out, "message", record.message);
  AppendText(out, "archive", record.archive);
  AppendInteger(out, "archive_size", record.archive_size);
  out += '}';
}

}  // namespace

const char* ServiceVersion() { return RM_VERSION; }

Monitoring::Monitoring(const platform::Env& env)
    : env_(env),
      started_(env.SystemNow()),
      started_monotonic_(env.Monotonic()),
      operations_(env, GetJournalFileName(), GetJournalRotateBytes(),
                  [&env](const std::vector<std::string>& databases) {
                    return DatabasesThatExist(env, databases);
                  }) {}

std::string Monitoring::MetricsText(std::size_t active_sessions) const {
  Exposition out;
  out.Family("rostermark_build_info", "gauge", "The service's build.");
  out.Sample("rostermark_build_info", Quoted("version", ServiceVersion()), "1");
  out.Family("rostermark_start_time_seconds", "gauge", "When the service started (Unix time).");
  out.Sample("rostermark_start_time_seconds", "", Number(Seconds(started_)));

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
  for (const auto& op : operations_.Running()) ++running[op.method];
  out.Family("rostermark_operations_running", "gauge", "Maintenance calls running now, by method.");
  for (const auto& [method, count] : running) {
    out.Sample("rostermark_operations_running", Quoted("method", method), Number(count));
  }

  const std::vector<AliasFact> aliases = AliasFacts(env_);
  const auto backups = BackupsByAlias(operations_.Journal().Backups(), aliases);
  out.Family("rostermark_backup_last_success_timestamp_seconds", "gauge",
             "End of the last successful backup (Unix time), by database alias.");
  for (const auto& [alias, state] : backups) {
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
    if (state.last_success && state.last_success->archive_size >= 0) {
      out.Sample("rostermark_backup_last_size_bytes", label,
                 Number(state.last_success->archive_size));
    }
  }
  out.Family("rostermark_database_size_bytes", "gauge", "Database file size, by alias.");
  for (const auto& fact : aliases) {
    if (fact.size < 0) continue;
    out.Sample("rostermark_database_size_bytes", Quoted("database", fact.alias), Number(fact.size));
  }

  const auto drives = DriveFacts(env_);
  out.Family("rostermark_drive_free_bytes", "gauge", "Free bytes of a mapped drive.");
  for (const auto& drive : drives) {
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
  return std::move(out.Text());
}

std::string Monitoring::StatusJson() const {
  const auto now = env_.SystemNow();
  const auto now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::int64_t max_age_hours = GetBackupMaxAgeHours();
  std::string out = "{";
  AppendText(out, "version", ServiceVersion());
  AppendInteger(out, "now_ms", now_ms);
  AppendInteger(
      out, "uptime_seconds",
      std::chrono::duration_cast<std::chrono::seconds>(env_.Monotonic() - started_monotonic_)
          .count());
  AppendInteger(out, "backup_max_age_hours", max_age_hours);

  AppendMember(out, "running");
  out += '[';
  for (const auto& op : operations_.Running()) {
    if (out.back() != '[') out += ',';
    out += '{';
    AppendText(out, "method", op.method);
    AppendText(out, "database", op.database);
    AppendText(out, "phase", op.phase);
    AppendInteger(out, "start_ms", op.start_ms);
    AppendInteger(
        out, "elapsed_ms",
        std::chrono::duration_cast<std::chrono::milliseconds>(env_.Monotonic() - op.started)
            .count());
    AppendInteger(out, "done", op.done);
    AppendInteger(out, "expected", op.expected);
    out += '}';
  }
  out += ']';

  AppendMember(out, "journal");
  out += '[';
  for (const auto& record : operations_.Journal().Recent(OperationJournal::kRecentKept)) {
    AppendRecord(out, record);
  }
  out += ']';

  // Every alias, then every other database the journal holds backups of.
  const std::vector<AliasFact> aliases = AliasFacts(env_);
  const auto backups = operations_.Journal().Backups();
  const auto by_alias = BackupsByAlias(backups, aliases);
  AppendMember(out, "databases");
  out += '[';
  auto append_database = [&](const std::string& name, std::int64_t size,
                             const OperationJournal::BackupState* state) {
    if (out.back() != '[') out += ',';
    out += '{';
    AppendText(out, "name", name);
    AppendInteger(out, "size", size);
    const JournalRecord* success =
        state != nullptr && state->last_success ? &*state->last_success : nullptr;
    AppendInteger(out, "last_success_ms", success != nullptr ? success->end_ms : -1);
    AppendInteger(out, "last_result", state != nullptr && state->last ? state->last->result : -1);
    AppendMember(out, "stale");
    out += success == nullptr || now_ms - success->end_ms > max_age_hours * 3600 * 1000 ? "true"
                                                                                        : "false";
    out += '}';
  };
  for (const auto& fact : aliases) {
    const auto it = by_alias.find(fact.alias);
    append_database(fact.alias, fact.size, it == by_alias.end() ? nullptr : &it->second);
  }
  for (const auto& [database, state] : backups) {
    if (AliasOf(database, aliases)) continue;
    append_database(database, platform::GetFileSize64(database), &state);
  }
  out += ']';

  AppendMember(out, "drives");
  out += '[';
  for (const auto& drive : DriveFacts(env_)) {
    if (out.back() != '[') out += ',';
    out += '{';
    AppendText(out, "drive", std::string(1, drive.letter));
    AppendInteger(out, "free", drive.free);
    AppendInteger(out, "total", drive.total);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace rostermark::web
