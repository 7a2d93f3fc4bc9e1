/*
 * Feeds settings text to the job reader and compares the jobs and error messages that come out. A
 * section with an error yields messages and no job, while the sections around it still load. The
 * last test runs the general settings check on a real file, to show that it accepts job sections
 * without judging their keys.
 */
#include "jobs/job_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings_lint.h"
#include "support/program_folder.h"

namespace rostermark::jobs {
namespace {

// Parses from memory, so these cases need no file on disk.
JobSettings Read(const std::string& text) {
  return ReadJobSettings(platform::IniFile::FromBytes(text));
}

// The second job section is written in lower case and leaves out the optional keys: the prefix and
// the keys match in any letter case, the job's name keeps its own, and the limits fall back to 0
// and catching up to false. "Job:x" under [Services] is a key and not a section, so it must not
// become a third job.
TEST(JobSettings, ReadsEveryJobSectionAndNothingElse) {
  const JobSettings settings = Read(
      "[Settings]\nLocalNumber=42\n"
      "[Job:nightly]\nDatabase=stock\nAction=Backup\nWhen=*-*-* 02:30\n"
      "Destination=/var/backups/firebird\nKeepLast=7\nKeepDays=30\nCatchUp=yes\n"
      "[job:Weekly check]\ndatabase=/srv/db/stock.fdb\naction=validate\nwhen=Sun 04:00\n"
      "[Services]\nJob:x=y\n");
  // The message is built only when the check fails, and then the list has a first entry.
  EXPECT_TRUE(settings.errors.empty()) << settings.errors.front();
  ASSERT_EQ(settings.jobs.size(), 2u);
  const JobDefinition& nightly = settings.jobs[0];
  EXPECT_EQ(nightly.name, "nightly");
  EXPECT_EQ(nightly.database, "stock");
  EXPECT_EQ(nightly.action, JobAction::kBackup);
  EXPECT_EQ(nightly.when.Text(), "*-*-* 02:30");
  EXPECT_EQ(nightly.destination, "/var/backups/firebird");
  EXPECT_EQ(nightly.keep_last, 7);
  EXPECT_EQ(nightly.keep_days, 30);
  EXPECT_TRUE(nightly.catch_up);
  const JobDefinition& weekly = settings.jobs[1];
  EXPECT_EQ(weekly.name, "Weekly check");
  EXPECT_EQ(weekly.action, JobAction::kValidate);
  EXPECT_EQ(weekly.keep_last, 0);
  EXPECT_FALSE(weekly.catch_up);
}

// The whole error list is compared, so an additional message or another order fails as well. Where
// several keys are wrong, all of them are reported in one pass.
TEST(JobSettings, AnUnusableSectionIsLeftOutWithErrorsNamingSectionAndKey) {
  // A complete Sweep job. Appending one faulty line to it has to give exactly one error, and its
  // final line break lets that line follow directly.
  const std::string good = "Database=stock\nAction=Sweep\nWhen=daily\n";
  const struct {
    std::string section;
    std::vector<std::string> errors;
  } cases[] = {
      {"[Job:a]\nDatabase=stock\nAction=Restore\nWhen=daily\n",
       {"[Job:a] Action: \"Restore\" is not Backup, Validate or Sweep"}},
      {"[Job:a]\nDatabase=stock\nAction=Sweep\nWhen=25:00\n",
       {"[Job:a] When: hour 25 is outside 0..23 in \"25:00\""}},
      {"[Job:a]\nDatabase=stock\nAction=Backup\nWhen=daily\nKeepLast=7\n",
       {"[Job:a] Destination: missing; set it to the folder that receives the archives"}},
      {"[Job:a]\nDatabase=stock\nAction=Backup\nWhen=daily\nDestination=/b\nKeepLast=seven\n"
       "KeepDays=-1\n",
       {"[Job:a] KeepLast: \"seven\" is not a whole number; write 0 (no limit) or more",
        "[Job:a] KeepDays: \"-1\" is not a whole number; write 0 (no limit) or more"}},
      {"[Job:a]\n" + good + "Destinaton=/b\n",
       {"[Job:a] Destinaton: unknown key; a job reads Database, Action, When, Destination, "
        "KeepLast, KeepDays and CatchUp"}},
      {"[Job:a]\n" + good + "KeepDays=3\n",
       {"[Job:a] KeepDays: applies to Backup only, not to Sweep; remove it"}},
      {"[Job:a]\n" + good + "CatchUp=maybe\n", {"[Job:a] CatchUp: \"maybe\" is not yes or no"}},
      {"[Job: ]\n" + good, {"[Job:] name: a job section needs a name: [Job:<name>]"}},
      {"[Job:a]\nDatabase=\nAction=Sweep\nWhen=daily ; every night\n",
       {"[Job:a] Database: missing; set it to an alias or a database path",
        "[Job:a] When: \";\" follows the shorthand \"daily\", which stands alone in "
        "\"daily ; every night\""}},
      {"[Job:a]\n",
       {"[Job:a] Database: missing; set it to an alias or a database path",
        "[Job:a] Action: missing; set it to Backup, Validate or Sweep",
        "[Job:a] When: missing; set it to a calendar event such as *-*-* 02:30"}},
  };
  for (const auto& c : cases) {
    // The valid job comes after the faulty one, which shows that reading goes on past an error.
    // Each section text must end in a line break, or this header would join its last line.
    const JobSettings settings = Read(c.section + "[Job:fine]\n" + good);
    EXPECT_EQ(settings.errors, c.errors) << c.section;
    ASSERT_EQ(settings.jobs.size(), 1u) << c.section;
    EXPECT_EQ(settings.jobs[0].name, "fine") << "the other job still loads";
  }
}

// The settings check leaves a job section's keys to the job check, and still reports the
// sections and keys around it.
TEST(JobSettings, SettingsCheckKnowsJobSections) {
  testing::ProgramFolder folder(false);
  folder.WriteSettings(
      "[Settings]\nLocalNumber=42\n[Job:nightly]\nDatabase=stock\nAction=Backup\n"
      "[JOB:other]\nWhen=daily\n[Jobs]\nX=1\n[Settings]\nLocalNumbr=1\n");
  const std::vector<std::string> problems = SettingsFileProblems(folder.Env());
  // An exact count also shows that X=1 inside the unknown section gets no message of its own.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("line 8: unknown section [Jobs]"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("line 11: unknown key LocalNumbr in [Settings]"), std::string::npos)
      << problems[1];
}

}  // namespace
}  // namespace rostermark::jobs
