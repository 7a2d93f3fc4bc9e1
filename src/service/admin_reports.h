// The reports of the verbs "jobs" and "info", built from the settings' jobs, the journal's
// history (journal/journal_history.h) and the archives on disk, and their text and JSON forms.
//
// jobs: each job in file order with its action, database and calendar event, its last run
// (the latest journal record whose job member is the job's name) and its next run
// (CalendarEvent::Next from now); then the errors of the sections that cannot be used.
// info: per database argument (as the journal and the jobs name it), the archives found: those
// that backup records name and that are still there, and the files in each Backup job's
// destination that are named as that job's database's archives (jobs/retention.h). An archive
// a record names verified (a backup journals its archive only when it verified); one found only
// by its name is "not recorded". Archives newest first. Reading a file's size and age is the
// only access to the disk. Pure otherwise; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_settings.h"
#include "journal/operation_journal.h"

namespace rostermark {

struct JobView {
  jobs::JobDefinition job;
  std::optional<JournalRecord> last;
  std::optional<std::chrono::sys_seconds> next;
};

struct JobsView {
  std::vector<JobView> jobs;
  std::vector<std::string> errors;
};

JobsView ViewJobs(const jobs::JobSettings& settings, const std::vector<JournalRecord>& history,
                  std::chrono::sys_seconds now);
std::string JobsText(const JobsView& view);
std::string JobsJson(const JobsView& view);

struct ArchiveView {
  std::string path;
  std::int64_t size = 0;
  std::chrono::sys_seconds modified;
  bool recorded = false;  // a backup record names it: it verified
};

struct DatabaseArchives {
  std::string database;
  std::vector<ArchiveView> archives;  // newest first
};

// database: only that database argument; nullopt: every one (sorted by name).
std::vector<DatabaseArchives> ViewArchives(const std::vector<JournalRecord>& history,
                                           const std::vector<jobs::JobDefinition>& jobs,
                                           const std::optional<std::string>& database);
std::string ArchivesText(const std::vector<DatabaseArchives>& view, std::chrono::sys_seconds now);
std::string ArchivesJson(const std::vector<DatabaseArchives>& view, std::chrono::sys_seconds now);

}  // namespace rostermark
