// The per-database lock on real files: one holder per database file whatever name it is given
// by, released with its holder, and no bar to other databases. (Across processes: the scheduled
// jobs' integration test holds it in the test while the service runs.)
#include "methods/database_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/error_of.h"
#include "support/program_folder.h"

namespace rostermark {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;

class DatabaseLockTest : public ::testing::Test {
 protected:
  DatabaseLockTest() {
    folder_.WriteFile("data/a.fdb", "a");
    folder_.WriteFile("data/b.fdb", "b");
    fs::create_symlink(Path("data/a.fdb"), Path("link.fdb"));
  }
  std::string Path(const std::string& relative) const { return folder_.Folder() + "/" + relative; }
  std::string Locks() const { return Path("backup-runs"); }

  testing::ProgramFolder folder_{false};
};

TEST_F(DatabaseLockTest, OneHolderPerDatabaseFileWhateverItsName) {
  std::optional<DatabaseLock> held;
  held.emplace(Locks(), Path("data/a.fdb"), "a");
  for (const std::string& name :
       {Path("data/a.fdb"), Path("data/../data/a.fdb"), Path("link.fdb")}) {
    EXPECT_EQ(ErrorOf([&] { DatabaseLock(Locks(), name, "stock"); }),
              "Another maintenance call of stock is running")
        << name;
  }
  EXPECT_EQ(ErrorOf([&] { DatabaseLock(Locks(), Path("data/b.fdb"), "b"); }), "(no error)");
  held.reset();
  EXPECT_EQ(ErrorOf([&] { DatabaseLock(Locks(), Path("link.fdb"), "a"); }), "(no error)");
}

// Callers' calls share the lock; a job's run excludes them and they exclude it.
TEST_F(DatabaseLockTest, SharedHoldersAdmitOneAnotherButNotAnExclusiveOne) {
  using Mode = DatabaseLock::Mode;
  const std::string a = Path("data/a.fdb");
  const std::string refused = "Another maintenance call of a is running";
  std::optional<DatabaseLock> first;
  first.emplace(Locks(), a, "a", Mode::kShared);
  EXPECT_EQ(ErrorOf([&] { DatabaseLock(Locks(), a, "a", Mode::kShared); }), "(no error)");
  EXPECT_EQ(ErrorOf([&] { DatabaseLock(Locks(), a, "a", Mode::kExclusive); }), refused);
  first.reset();
  first.emplace(Locks(), a, "a", Mode::kExclusive);
  EXPECT_EQ(ErrorOf([&] { DatabaseLock(Locks(), a, "a", Mode::kShared); }), refused);
}

TEST_F(DatabaseLockTest, ALockFolderThatCannotBeMadeIsNamed) {
  folder_.WriteFile("plain", "a file, not a folder");
  const std::string error =
      ErrorOf([&] { DatabaseLock(Path("plain/locks"), Path("data/a.fdb"), "a"); });
  EXPECT_EQ(error.rfind("Cannot open the lock file " + Path("plain/locks/"), 0), 0u) << error;
}

}  // namespace
}  // namespace rostermark
