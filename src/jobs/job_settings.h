// The scheduled jobs of the settings file: one section "[Job:<name>]" per job.
//
// Keys (letter case ignored, values as platform::IniFile reads them; a comment needs a line of
// its own):
//   Database     alias or path (required)
//   Action       Backup, Validate or Sweep (required, any letter case)
//   When         a calendar event (jobs/calendar_event.h) (required)
//   Destination  the folder that receives the archives (required for Backup, Backup only)
//   KeepLast     how many of this database's archives Destination keeps (Backup only)
//   KeepDays     how many days an archive is kept (Backup only); for both, 0 or absent means
//                no limit
//   CatchUp      yes/no (also true/false, on/off, 1/0; default no): a run missed while the
//                service was down runs once at start-up
// A section that cannot be used is left out with one error per problem, each naming the
// section and the key; the other jobs still load. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "jobs/calendar_event.h"
#include "platform/ini_file.h"

namespace rostermark::jobs {

enum class JobAction { kBackup, kValidate, kSweep };

// "Backup", "Validate" or "Sweep".
const char* ActionName(JobAction action);

struct JobDefinition {
  std::string name;  // the section's name after "Job:"
  std::string database;
  JobAction action = JobAction::kBackup;
  CalendarEvent when;
  std::string destination;  // Backup only; empty otherwise
  int keep_last = 0;        // 0: no limit
  int keep_days = 0;        // 0: no limit
  bool catch_up = false;
};

struct JobSettings {
  std::vector<JobDefinition> jobs;  // in file order
  // "[Job:nightly] When=25:00: hour 25 is outside 0..23 in \"25:00\"", one per problem.
  std::vector<std::string> errors;
};

// The sections whose name starts with "Job:" (any letter case).
bool IsJobSection(std::string_view section);

// Every job section of file.
JobSettings ReadJobSettings(const platform::IniFile& file);

}  // namespace rostermark::jobs
