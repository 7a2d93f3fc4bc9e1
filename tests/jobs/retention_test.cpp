/*
 * Checks which backup archives of one database are chosen for deletion by a count limit, an age
 * limit or both. Tables of archives are turned into found files with ages relative to a fixed
 * moment, and the chosen names are compared in order, oldest first. Two rules limit the choice:
 * files that are not this database's recorded archives are ignored, and the newest verified
 * archive stays. The last test ties the accepted names to those the backup code makes.
 */
#include "jobs/retention.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firebird/firebird_utils.h"
#include "platform/program_path.h"

namespace rostermark::jobs {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::sys_seconds;

// A fixed present, so the ages do not depend on the clock of the machine.
const sys_seconds kNow{std::chrono::seconds(1797500000)};
constexpr char kDatabase[] = "/srv/db/stock.fdb";

// The defaults describe an ordinary archive, so a row spells out the flags only where it differs.
struct Archive {
  const char* name;
  int days_old;
  bool recorded = true;
  bool verified = true;
};

std::vector<std::string> Deleted(const std::vector<Archive>& archives, RetentionLimits limits) {
  std::vector<FoundArchive> found;
  for (const Archive& a : archives) {
    // The additional hour puts each archive just past its day: 3 days old means 3 days and 1 hour,
    // which is over a limit of 3. The age comes from this time and not from the digits in the
    // name.
    found.push_back({a.name, kNow - days(a.days_old) - hours(1), 1000, a.recorded, a.verified});
  }
  std::vector<std::string> names;
  for (const FoundArchive& a : ArchivesToDelete(kDatabase, found, limits, kNow)) {
    names.push_back(a.name);
  }
  return names;
}

TEST(Retention, ChoosesByCountAndAgeOldestFirst) {
  const std::vector<Archive> five = {{"stock20261210023000.zip", 1},
                                     {"stock20261209023000.zip", 2},
                                     {"stock20261208023000.zip", 3},
                                     {"stock20261207023000.zip", 4},
                                     {"stock20261206023000.zip", 5}};
  // The first limit is the number to keep, the second the days, and 0 switches a limit off. With 3
  // the three newest stay and the two oldest go.
  EXPECT_EQ(Deleted(five, {3, 0}),
            (std::vector<std::string>{"stock20261206023000.zip", "stock20261207023000.zip"}));
  EXPECT_EQ(Deleted(five, {5, 0}), std::vector<std::string>{});
  EXPECT_EQ(Deleted(five, {0, 0}), std::vector<std::string>{}) << "no limit at all";
  EXPECT_EQ(Deleted(five, {0, 3}),
            (std::vector<std::string>{"stock20261206023000.zip", "stock20261207023000.zip",
                                      "stock20261208023000.zip"}))
      << "older than three days (each is an hour past its day)";
  // The count of 4 alone would take just the oldest; the age of 2 days takes the other three as
  // well.
  EXPECT_EQ(Deleted(five, {4, 2}),
            (std::vector<std::string>{"stock20261206023000.zip", "stock20261207023000.zip",
                                      "stock20261208023000.zip", "stock20261209023000.zip"}))
      << "either limit deletes";
  const std::vector<Archive> shuffled = {{"stock20261208023000.zip", 3},
                                         {"stock20261210023000.zip", 1},
                                         {"stock20261209023000.zip", 2}};
  EXPECT_EQ(Deleted(shuffled, {1, 0}),
            (std::vector<std::string>{"stock20261208023000.zip", "stock20261209023000.zip"}));
}

// A name has to be the database's stem, exactly 14 digits and ".zip". The rows break this by one
// digit too few, a letter, a digit too many, another ending or another stem, so only the last two
// rows are candidates.
TEST(Retention, NeverChoosesOrCountsAnotherFile) {
  const std::vector<Archive> archives = {
      {"stock.zip", 0},
      {"other20261210023000.zip", 0},
      {"stock20261210023000.zip.tmp", 0},
      {"stock2026121002300.zip", 0},
      {"stock2026121002300x.zip", 0},
      {"stock20261210023000.fbk", 0},
      {"stock120261210023000.zip", 0},
      {"stock20261210023000.zip", 0, false},  // no journal record: not ours
      {"stock20261209023000.zip", 50},
      {"stock20261208023000.zip", 60},
  };
  // Two candidates fit a count of 2. Had the unrecorded file been counted, the oldest would have
  // been third and been deleted.
  EXPECT_EQ(Deleted(archives, {2, 0}), std::vector<std::string>{});
  EXPECT_EQ(Deleted(archives, {1, 0}), std::vector<std::string>{"stock20261208023000.zip"});
  EXPECT_EQ(Deleted(archives, {0, 1}), std::vector<std::string>{"stock20261208023000.zip"})
      << "the newest that verified stays; the unrecorded one is not ours";
}

TEST(Retention, KeepsTheNewestArchiveThatVerified) {
  const std::vector<Archive> failing = {{"stock20261210023000.zip", 1, true, false},
                                        {"stock20261209023000.zip", 2, true, false},
                                        {"stock20261208023000.zip", 3, true, false},
                                        {"stock20261201023000.zip", 10, true, true},
                                        {"stock20261121023000.zip", 20, true, true}};
  // The two newest fill the count although they failed verification. The third goes, the
  // ten-day-old one is over the count but stays as the newest verified, and the oldest goes.
  EXPECT_EQ(Deleted(failing, {2, 0}),
            (std::vector<std::string>{"stock20261121023000.zip", "stock20261208023000.zip"}));
  EXPECT_EQ(Deleted(failing, {0, 5}), std::vector<std::string>{"stock20261121023000.zip"});
  EXPECT_EQ(Deleted({{"stock20261121023000.zip", 20}, {"stock20261111023000.zip", 30}}, {0, 7}),
            std::vector<std::string>{"stock20261111023000.zip"})
      << "every archive is past its age, as the runs since failed";
}

// Covers a path with an extension, one without and one with a dot inside the stem, so the name
// check cannot drift from the way backups are named.
TEST(Retention, ArchiveNamesAreTheOnesABackupMakes) {
  for (const char* database : {"/srv/db/stock.fdb", "/srv/db/stock", "/srv/db/my.stock.fdb"}) {
    const std::string made = platform::ChangeFileExt(
        MakeBackupFileName("/tmp/", database, {2026, 12, 17, 2, 30, 0, 0}), ".zip");
    // Only the file name is checked, so the folder is cut off after the last slash.
    const std::string name = made.substr(made.find_last_of('/') + 1);
    EXPECT_TRUE(IsArchiveName(database, name)) << database << " " << name;
    EXPECT_FALSE(IsArchiveName("/srv/db/other.fdb", name)) << name;
  }
}

}  // namespace
}  // namespace rostermark::jobs
