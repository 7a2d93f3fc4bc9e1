/*
 * Builds the two reports of the administrator's verbs, the scheduled jobs and the backup archives,
 * and renders each as text or as JSON. The work is split in two: the view functions combine the
 * settings, the journal's history and the files on disk into plain structures, and the rendering
 * functions only format these. The current time is passed in, so next runs and ages follow from
 * the caller's clock. Text shows local time and rounded sizes and ages; JSON gives UTC, bytes and
 * seconds.
 */
#include "service/admin_reports.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "jobs/retention.h"
#include "platform/json_writer.h"

namespace rostermark {
namespace {

using std::chrono::sys_seconds;

sys_seconds FromMilliseconds(std::int64_t ms) {
  // The division drops the fraction: 1999 ms becomes 1 s.
  return sys_seconds(std::chrono::seconds(ms / 1000));
}

// "2026-12-17 08:30:00" in local time (text) or "2026-12-17T08:30:00Z" (JSON).
std::string TimeText(sys_seconds at, bool utc) {
  const std::time_t t = at.time_since_epoch().count();
  std::tm parts{};
  // A time that cannot be broken down into a date gives "?" instead of ending the report.
  if (utc ? gmtime_r(&t, &parts) == nullptr : localtime_r(&t, &parts) == nullptr) return "?";
  char text[32];
  std::strftime(text, sizeof(text), utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

std::string SizeText(std::int64_t bytes) {
  char text[32];
  // 1048575 bytes print as "1048575 B", one more as "1.0 MB".
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof(text), "%lld B", static_cast<long long>(bytes));
  } else {
    std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return text;
}

std::string AgeText(std::chrono::seconds age) {
  // A file dated after now would have a negative age; it counts as 0 and shows "0 min".
  const long long s = std::max<long long>(age.count(), 0);
  if (s < 3600) return std::to_string(s / 60) + " min";
  // Hours run up to two days, so 172799 s is "47 h" and 172800 s is "2 days"; the plural therefore
  // fits every count.
  if (s < 2 * 86400) return std::to_string(s / 3600) + " h";
  return std::to_string(s / 86400) + " days";
}

// Gives nothing for a path that is gone or is no regular file, which is how archives deleted since
// their backup drop out of the report. The modification time is cut to whole seconds.
std::optional<ArchiveView> Stat(const std::string& path, bool recorded) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return ArchiveView{path, st.st_size, sys_seconds(std::chrono::seconds(st.st_mtim.tv_sec)),
                     recorded};
}

}  // namespace

// Pairs each configured job with its latest journal record, matched by the job's name. Records of
// jobs that are no longer configured are collected but never looked up, and the jobs keep the
// order of the settings.
JobsView ViewJobs(const jobs::JobSettings& settings, const std::vector<JournalRecord>& history,
                  sys_seconds now) {
  JobsView view;
  view.errors = settings.errors;
  // Points into history, which stays unchanged during the call; the record chosen is copied into
  // the view, so the view does not depend on history afterwards.
  std::map<std::string, const JournalRecord*> last;
  for (const JournalRecord& record : history) {
    if (record.job.empty()) continue;
    const JournalRecord*& latest = last[record.job];
    // The latest end wins, whatever the order of the history; of two records with the same end,
    // the later one in the list is taken. A name seen for the first time starts as nullptr.
    if (latest == nullptr || latest->end_ms <= record.end_ms) latest = &record;
  }
  for (const jobs::JobDefinition& job : settings.jobs) {
    JobView entry{job, std::nullopt, job.when.Next(now)};
    if (const auto found = last.find(job.name); found != last.end()) {
      entry.last = *found->second;
      // Changes the copy in the view only.
      entry.last->carried = false;
    }
    view.jobs.push_back(std::move(entry));
  }
  return view;
}

// Writes a block of three lines for each job, then the broken ones. "No jobs." refers to the
// usable jobs alone, so it may be followed by "Broken:" lines.
std::string JobsText(const JobsView& view) {
  std::string text;
  for (const JobView& entry : view.jobs) {
    text += "[Job:";
    text += entry.job.name;
    text += "] ";
    text += jobs::ActionName(entry.job.action);
    text += ' ';
    text += entry.job.database;
    if (!entry.job.destination.empty()) {
      text += " to ";
      text += entry.job.destination;
    }
    text += "\n  when: ";
    text += entry.job.when.Text();
    text += "\n  last run: ";
    if (entry.last) {
      text += TimeText(FromMilliseconds(entry.last->end_ms), false);
      if (entry.last->result == 0) {
        text += ", succeeded";
      } else {
        text += ", failed (";
        text += std::to_string(entry.last->result);
        text += ')';
      }
      text += ": ";
      text += entry.last->message;
    } else {
      text += "never";
    }
    text += "\n  next run: ";
    text += entry.next ? TimeText(*entry.next, false) : std::string("never");
    text += "\n";
  }
  if (view.jobs.empty()) text += "No jobs.\n";
  for (const std::string& error : view.errors) {
    text += "Broken: ";
    text += error;
    text += '\n';
  }
  return text;
}

// Holds the same facts as the text form, but a job without a last or next run gets null where the
// text says "never", so each key is present for every job.
std::string JobsJson(const JobsView& view) {
  std::string json;
  platform::JsonWriter writer(json);
  writer.BeginObject().Key("jobs").BeginArray();
  for (const JobView& entry : view.jobs) {
    writer.BeginObject()
        .Member("name", entry.job.name)
        .Member("action", jobs::ActionName(entry.job.action))
        .Member("database", entry.job.database)
        .Member("destination", entry.job.destination)
        .Member("when", entry.job.when.Text())
        .Key("lastRun");
    if (entry.last) {
      writer.BeginObject()
          .Member("start", TimeText(FromMilliseconds(entry.last->start_ms), true))
          .Member("end", TimeText(FromMilliseconds(entry.last->end_ms), true))
          .Member("result", entry.last->result)
          .Member("message", entry.last->message)
          .EndObject();
    } else {
      writer.Null();
    }
    writer.Key("nextRun");
    if (entry.next) {
      writer.String(TimeText(*entry.next, true));
    } else {
      writer.Null();
    }
    writer.EndObject();
  }
  writer.EndArray().Key("errors").BeginArray();
  for (const std::string& error : view.errors) writer.String(error);
  writer.EndArray().EndObject();
  json += '\n';
  return json;
}

// Gathers archives from two sources: first the paths that the journal names for backups, then the
// files found in the destination folders of backup jobs. The journal goes first because it decides
// which files count as recorded; the folders then add archives it does not mention. When a
// database is given, both passes skip the others by exact comparison of the name.
std::vector<DatabaseArchives> ViewArchives(const std::vector<JournalRecord>& history,
                                           const std::vector<jobs::JobDefinition>& jobs,
                                           const std::optional<std::string>& database) {
  std::map<std::string, std::map<std::string, ArchiveView>> found;  // database -> path -> view
  std::set<std::string> recorded;
  for (const JournalRecord& record : history) {
    if (record.method != kBackupMethod || record.archive.empty()) continue;
    if (database && record.database != *database) continue;
    // Noted before the file is looked at, so the second pass can still mark the path as recorded.
    recorded.insert(record.archive);
    // Several records may name one path; it is listed once. Indexing found also creates the
    // database's entry, so a database whose archives are all gone is still reported, with 0
    // archives.
    if (found[record.database].contains(record.archive)) continue;
    if (auto view = Stat(record.archive, true)) found[record.database][record.archive] = *view;
  }
  for (const jobs::JobDefinition& job : jobs) {
    if (job.action != jobs::JobAction::kBackup || job.destination.empty()) continue;
    if (database && job.database != *database) continue;
    auto& archives = found[job.database];
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and the database simply shows no files from it.
    for (const auto& entry : std::filesystem::directory_iterator(job.destination, error)) {
      const std::string name = entry.path().filename().string();
      // A destination may hold other files, or the archives of several databases; only names that
      // fit this job's database are taken.
      if (!jobs::IsArchiveName(job.database, name)) continue;
      const std::string path = entry.path().string();
      // Already listed from the journal, or from another job with the same destination.
      if (archives.contains(path)) continue;
      if (auto view = Stat(path, recorded.contains(path))) archives[path] = *view;
    }
  }
  std::vector<DatabaseArchives> view;
  // The map yields the databases in order of name. Its archives are moved out, as found is not
  // used again.
  for (auto& [name, archives] : found) {
    DatabaseArchives entry{name, {}};
    for (auto& [path, archive] : archives) entry.archives.push_back(std::move(archive));
    std::sort(entry.archives.begin(), entry.archives.end(),
              [](const ArchiveView& a, const ArchiveView& b) {
                // Newest first; equal times fall back to the path, in descending order, so the
                // order is the same on every run.
                return a.modified != b.modified ? a.modified > b.modified : a.path > b.path;
              });
    view.push_back(std::move(entry));
  }
  return view;
}

std::string ArchivesText(const std::vector<DatabaseArchives>& view, sys_seconds now) {
  std::string text;
  for (const DatabaseArchives& database : view) {
    text += database.database + ": " + std::to_string(database.archives.size()) + " archive" +
            (database.archives.size() == 1 ? "" : "s") + "\n";
    for (const ArchiveView& archive : database.archives) {
      text += "  ";
      text += archive.path + "  " + SizeText(archive.size) + "  " +
              AgeText(now - archive.modified) + "  " +
              (archive.recorded ? "verified" : "not recorded") + "\n";
    }
  }
  // Said only when no database has an entry; one without files has already been listed with "0
  // archives".
  if (view.empty()) text += "No archives found.\n";
  return text;
}

// Times and sizes are left unrounded for programs to read. Unlike the text form, ageSeconds is not
// held at 0, so a file dated after now gives a negative number.
std::string ArchivesJson(const std::vector<DatabaseArchives>& view, sys_seconds now) {
  std::string json;
  platform::JsonWriter writer(json);
  writer.BeginObject().Key("databases").BeginArray();
  for (const DatabaseArchives& database : view) {
    writer.BeginObject().Member("database", database.database).Key("archives").BeginArray();
    for (const ArchiveView& archive : database.archives) {
      writer.BeginObject()
          .Member("name", std::filesystem::path(archive.path).filename().string())
          .Member("path", archive.path)
          .Member("size", archive.size)
          .Member("modified", TimeText(archive.modified, true))
          .Member("ageSeconds", std::int64_t{(now - archive.modified).count()})
          .Key("verified");
      if (archive.recorded) {
        writer.Bool(true);
      } else {
        // Null rather than false: without a journal record, whether the archive verified is
        // unknown, which is not the same as a failed check.
        writer.Null();
      }
      writer.EndObject();
    }
    writer.EndArray().EndObject();
  }
  writer.EndArray().EndObject();
  json += '\n';
  return json;
}

}  // namespace rostermark
