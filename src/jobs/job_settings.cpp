/*
 * Turns the job sections of a settings file into job definitions plus a list of error texts.
 * ReadJobSettings picks sections by prefix and hands each to ReadJob, which checks values through
 * a SectionReader. Checking goes on after a problem, so one pass reports several mistakes. A
 * section with a problem yields no job, while the sections after it are still read.
 */
#include "jobs/job_settings.h"

#include <algorithm>
#include <optional>

#include "jobs/in_quotes.h"
#include "platform/error.h"
#include "platform/text.h"

namespace rostermark::jobs {

namespace {

constexpr std::string_view kPrefix = "Job:";
// Both the unknown-key check and its message use this list, so a key read below but left out here
// would be rejected.
constexpr std::string_view kKeys[] = {"Database", "Action",   "When",   "Destination",
                                      "KeepLast", "KeepDays", "CatchUp"};
constexpr std::string_view kBackupOnlyKeys[] = {"Destination", "KeepLast", "KeepDays"};

// "unknown key; a job reads Database, Action, ... and CatchUp".
std::string UnknownKeyText() {
  std::string out = "unknown key; a job reads ";
  const std::size_t count = std::size(kKeys);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += i + 1 == count ? " and " : ", ";
    out += kKeys[i];
  }
  return out;
}

// Collects one section's problems, each naming the section and the key.
class SectionReader {
 public:
  // Keeps references only, so the section name, pairs and error list must outlive the reader.
  SectionReader(const std::string& section, const platform::IniFile::Pairs& pairs,
                std::vector<std::string>& errors)
      : section_(section), pairs_(pairs), errors_(errors) {}

  // Recording a problem also clears sound_, which makes ReadJob drop the job; text pushed straight
  // into errors_ would not.
  void Problem(std::string_view key, const std::string& what) {
    errors_.push_back("[" + section_ + "] " + std::string(key) + ": " + what);
    sound_ = false;
  }
  bool Sound() const { return sound_; }

  // The key's value; nothing when absent or empty.
  std::optional<std::string> Value(std::string_view key) const {
    // The first non-empty match wins: an empty entry is passed over, even if a later one of the
    // same name has a value.
    for (const auto& [name, value] : pairs_) {
      if (text::EqualsIgnoreCase(name, key) && !value.empty()) return value;
    }
    return std::nullopt;
  }
  std::string Required(std::string_view key, std::string_view meaning) {
    auto value = Value(key);
    if (!value) Problem(key, "missing; set it to " + std::string(meaning));
    return value.value_or("");
  }
  int Count(std::string_view key) {
    const auto value = Value(key);
    if (!value) return 0;
    // Nine digits at most keep std::stoi within a 32-bit int: 999999999 passes, while "-1" and the
    // ten-character "0000000005" are refused.
    if (value->size() > 9 ||
        !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) {
      Problem(key, InQuotes(*value) + " is not a whole number; write 0 (no limit) or more");
      return 0;
    }
    return std::stoi(*value);
  }

 private:
  const std::string& section_;
  const platform::IniFile::Pairs& pairs_;
  std::vector<std::string>& errors_;
  bool sound_ = true;
};

std::optional<JobAction> ParseAction(std::string_view text) {
  // Spellings come from ActionName, but a new action must also join this list to be accepted.
  for (const JobAction action : {JobAction::kBackup, JobAction::kValidate, JobAction::kSweep}) {
    if (text::EqualsIgnoreCase(text, ActionName(action))) return action;
  }
  return std::nullopt;
}

std::optional<bool> ParseSwitch(std::string_view text) {
  for (const char* yes : {"yes", "true", "on", "1"}) {
    if (text::EqualsIgnoreCase(text, yes)) return true;
  }
  for (const char* no : {"no", "false", "off", "0"}) {
    if (text::EqualsIgnoreCase(text, no)) return false;
  }
  return std::nullopt;
}

std::optional<JobDefinition> ReadJob(const std::string& section, const platform::IniFile& file,
                                     std::vector<std::string>& errors) {
  const platform::IniFile::Pairs pairs = file.ReadSection(section);
  SectionReader reader(section, pairs, errors);
  // Needs a section that passed IsJobSection, since substr throws if the name is shorter than the
  // prefix. "Job: nightly" gives "nightly".
  const std::string name(text::Trim(std::string_view(section).substr(kPrefix.size())));
  if (name.empty()) reader.Problem("name", "a job section needs a name: [Job:<name>]");
  for (const auto& entry : pairs) {
    const std::string& key = entry.first;
    if (std::none_of(std::begin(kKeys), std::end(kKeys),
                     [&](std::string_view known) { return text::EqualsIgnoreCase(known, key); })) {
      reader.Problem(key, UnknownKeyText());
    }
  }
  const std::string database = reader.Required("Database", "an alias or a database path");
  std::optional<JobAction> action;
  // Required has already reported an empty value, so parsing is skipped to avoid a second error
  // for the same key.
  if (const std::string text = reader.Required("Action", "Backup, Validate or Sweep");
      !text.empty()) {
    action = ParseAction(text);
    if (!action) reader.Problem("Action", InQuotes(text) + " is not Backup, Validate or Sweep");
  }
  std::optional<CalendarEvent> when;
  if (const std::string text = reader.Required("When", "a calendar event such as *-*-* 02:30");
      !text.empty()) {
    try {
      when = CalendarEvent::Parse(text);
    } catch (const Exception& error) {
      reader.Problem("When", error.Message());
    }
  }
  std::string destination;
  // An action that failed to parse matches neither branch, so no Destination error is added on
  // top.
  if (action == JobAction::kBackup) {
    destination = reader.Required("Destination", "the folder that receives the archives");
  } else if (action) {
    for (const std::string_view key : kBackupOnlyKeys) {
      if (reader.Value(key)) {
        reader.Problem(key, std::string("applies to Backup only, not to ") + ActionName(*action) +
                                "; remove it");
      }
    }
  }
  const int keep_last = reader.Count("KeepLast");
  const int keep_days = reader.Count("KeepDays");
  bool catch_up = false;
  if (const auto text = reader.Value("CatchUp")) {
    const auto parsed = ParseSwitch(*text);
    if (!parsed) reader.Problem("CatchUp", InQuotes(*text) + " is not yes or no");
    catch_up = parsed.value_or(false);
  }
  // Guards the dereferences below: each path that leaves action or when empty has called Problem.
  if (!reader.Sound()) return std::nullopt;
  // Values go by position; keep_last and keep_days are both int, so swapping them would still
  // compile.
  return JobDefinition{name, database, *action, *when, destination, keep_last, keep_days, catch_up};
}

}  // namespace

const char* ActionName(JobAction action) {
  switch (action) {
    case JobAction::kBackup:
      return "Backup";
    case JobAction::kValidate:
      return "Validate";
    case JobAction::kSweep:
      return "Sweep";
  }
  // Reached only by a value outside the cases above.
  return "";
}

bool IsJobSection(std::string_view section) { return text::StartsWithIgnoreCase(section, kPrefix); }

JobSettings ReadJobSettings(const platform::IniFile& file) {
  JobSettings settings;
  for (const std::string& section : file.SectionNames()) {
    if (!IsJobSection(section)) continue;
    if (auto job = ReadJob(section, file, settings.errors)) settings.jobs.push_back(*job);
  }
  return settings;
}

}  // namespace rostermark::jobs
