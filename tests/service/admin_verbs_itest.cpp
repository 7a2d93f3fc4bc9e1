// The administrator's verbs as a real child process against the private Firebird server of the
// "firebird" fixture: a backup from the command line restores, is journaled like the service's
// own calls and is refused at once while another process holds the database's backup lock; a
// failing call exits 1 with the method's message, a command-line mistake 2 with the usage.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "firebird/backup_run.h"
#include "firebird/run_command.h"
#include "journal/journal_history.h"
#include "support/child_program.h"
#include "support/collect.h"
#include "support/firebird_server.h"
#include "support/program_folder.h"
#include "support/time_auth_support.h"

namespace rostermark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProgram;

// Runs the maintenance verbs as separate processes on a small real database and judges them by
// exit code, both output streams, the archives they leave and the journal they write. The program
// folder, the secrets and the database are made once and shared by the whole suite, so the tests
// that make or attempt a backup write to different output folders. Most tests go through one
// helper that starts the program, waits for its end and returns what it said. The terminal test
// starts the program itself, because it needs a pseudo-terminal in place of captured output.
struct VerbRun {
  int code;
  std::string out;
  std::string err;
};

// One small database and a program folder that knows the private server, for the suite.
class AdminVerbs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must come first, because Path and Database go through folder_, which is null until here.
    folder_ = new testing::ProgramFolder(false);
    fs::create_directories(Path("data"));
    testing::CreateDatabase(Database());
    // The commit after the create statement matters: Firebird lets rows go into a new table only
    // once its definition is committed. The row 'two' is the one looked for after the restore.
    testing::RunSql(Database(),
                    "create table t (id integer, name varchar(20));\ncommit;\n"
                    "insert into t values (1, 'one');\ninsert into t values (2, 'two');\n"
                    "commit;");
    folder_->WriteSettings("[Settings]\nLocalNumber=0\n");
    testing::WriteSecretsFile(*folder_,
                              std::string("LeadingSalt=") + testing::kTestLeadingSalt +
                                  "\nTrailingSalt=" + testing::kTestTrailingSalt +
                                  "\nDefaultSysdbaPassword=" + testing::FirebirdPassword() + "\n",
                              0600);
  }
  // The suite owns folder_ through a plain pointer and frees it once, after the last test; Path
  // and Database must not be called after that.
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string Path(const std::string& relative) {
    return folder_->Folder() + "/" + relative;
  }
  static std::string Database() { return Path("data/cli.fdb"); }

  // Both streams are read after Wait, when the child has ended. The registry variable is what
  // leads the child to the private server.
  static VerbRun Verb(const std::vector<std::string>& args) {
    ChildProgram program(folder_->Folder(), args,
                         {"ROSTERMARK_REGISTRY=" + testing::FirebirdRegistryFile()});
    const int code = program.Wait(std::chrono::seconds(180));
    return {code, program.Stdout(), program.Stderr()};
  }

  static testing::ProgramFolder* folder_;
};

testing::ProgramFolder* AdminVerbs::folder_ = nullptr;

TEST_F(AdminVerbs, BackupMakesARestorableArchiveAndIsJournaled) {
  // Leftovers of an earlier run would get in the way: unzip asks before it overwrites a file, and
  // gbak -c refuses a target database that exists.
  fs::remove_all(Path("out"));
  const VerbRun run = Verb({"backup", Database(), Path("out"), "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto answer = nlohmann::json::parse(run.out);
  EXPECT_EQ(answer["verb"], "backup");
  EXPECT_EQ(answer["result"], 0);
  EXPECT_EQ(answer["message"], "Backup successful");
  const std::string archive = answer["archive"];
  ASSERT_TRUE(fs::is_regular_file(archive)) << archive;

  std::string unzip;
  ASSERT_EQ(
      Collect(RunCommandCollecting({"/usr/bin/unzip", "-q", archive, "-d", Path("out/unzipped")}),
              unzip),
      0)
      << unzip;
  // Keeps the last entry met, which is the backup as long as the archive unpacks to a single file.
  std::string backup_file;
  for (const auto& entry : fs::directory_iterator(Path("out/unzipped"))) {
    backup_file = entry.path().string();
  }
  const std::string restored = Path("out/restored.fdb");
  std::string gbak;
  // The target has the form host/port:path, so the restore goes through the private server. The
  // password travels in ISC_PASSWORD, which the Firebird tools read, and so stays out of the
  // argument list.
  ASSERT_EQ(Collect(RunCommandCollecting({"/usr/bin/gbak", "-c", "-user", "sysdba", backup_file,
                                          "localhost/" + testing::FirebirdPort() + ":" + restored},
                                         {{"ISC_PASSWORD", testing::FirebirdPassword()}}),
                    gbak),
            0)
      << gbak;
  // Reading a row back shows that the data came through, not just that gbak ended with 0.
  EXPECT_NE(testing::RunSql(restored, "select name from t where id = 2;").find("two"),
            std::string::npos);

  // Journaled as the service journals a caller's backup, in the service's journal file.
  const auto history = ReadJournalHistory(Path("RostermarkMonitorService.journal"));
  // Fatal, because back() on an empty history is undefined. The last record is the one of the
  // backup above, as no other verb has run since.
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back().method, kBackupMethod);
  EXPECT_EQ(history.back().database, Database());
  EXPECT_EQ(history.back().result, 0);
  EXPECT_EQ(history.back().archive, archive);
  EXPECT_EQ(history.back().job, "");

  // info then finds that archive, verified.
  const VerbRun info = Verb({"info", Database(), "--json"});
  ASSERT_EQ(info.code, 0) << info.err;
  const auto databases = nlohmann::json::parse(info.out)["databases"];
  ASSERT_EQ(databases.size(), 1u) << info.out;
  EXPECT_EQ(databases[0]["archives"][0]["path"], archive);
  EXPECT_EQ(databases[0]["archives"][0]["verified"], true);
}

TEST_F(AdminVerbs, ValidateOfAMissingDatabaseExitsOneWithTheMethodsMessage) {
  const std::string missing = Path("data/none.fdb");
  const VerbRun run = Verb({"validate", missing});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Validation for " + missing + " failed, reason: "), std::string::npos)
      << run.out;

  // The option stands before the verb here and after the arguments in the backup test, so both
  // places are covered.
  const VerbRun json = Verb({"--json", "validate", missing});
  EXPECT_EQ(json.code, 1);
  const auto answer = nlohmann::json::parse(json.out);
  EXPECT_NE(answer["result"], 0);
  // rfind with position 0 can match only at the start, so a result of 0 means that the message
  // begins with this text.
  EXPECT_EQ(answer["message"].get<std::string>().rfind("Validation for " + missing, 0), 0u);
}

TEST_F(AdminVerbs, SweepSucceedsAndExitsZero) {
  const VerbRun run = Verb({"sweep", Database()});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(run.out.rfind("Sweep succeeded for " + Database(), 0), 0u) << run.out;
  // The child's output is captured and not a terminal, so no escape character may appear in it.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no progress line on a file";
}

// On a terminal the phases show on one line, rewritten in place and cleared before the message.
TEST_F(AdminVerbs, ProgressShowsOnATerminal) {
  const std::string big = Path("data/big.fdb");
  // A database left by an earlier run in the same folder is used again.
  if (!fs::exists(big)) {
    testing::CreateDatabase(big);
    // "set term" changes isql's terminator, as the semicolons inside the block would otherwise end
    // the statement early. The loop inserts 60000 rows of two 36-character UUIDs, 72 characters
    // each, which fit the column of 100.
    testing::RunSql(big,
                    "create table t (id integer, a varchar(100));\ncommit;\n"
                    "set term ^;\nexecute block as declare i integer = 0; begin "
                    "while (i < 60000) do begin insert into t values (:i, "
                    "uuid_to_char(gen_uuid()) || uuid_to_char(gen_uuid())); i = i + 1; end "
                    "end^\nset term ;^\ncommit;\n");
  }
  const std::string program = Path("RostermarkMonitorService");
  // ChildProgram is not used here, so the test itself puts the program beside its settings, over
  // any copy already there.
  fs::copy_file(RM_PROGRAM_FILE, program, fs::copy_options::overwrite_existing);
  const std::string registry = "ROSTERMARK_REGISTRY=" + testing::FirebirdRegistryFile();
  int terminal = -1;
  // The child gets the new terminal as its standard input, output and error; the parent reads the
  // other end.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // putenv keeps the pointer and makes no copy, so the string must live on until execl, which it
    // does as a local of the test.
    putenv(const_cast<char*>(registry.c_str()));
    execl(program.c_str(), program.c_str(), "backup", big.c_str(), Path("out-tty").c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and buffers inherited from the
    // test process, and 127 makes the status check below fail.
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  // Reads to the end before waitpid, since a child facing a full terminal buffer would block for
  // good. On Linux the read fails once the child's end is closed, so a negative count also ends
  // the loop.
  for (ssize_t n; (n = read(terminal, buffer, sizeof(buffer))) > 0;) shown.append(buffer, n);
  close(terminal);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  const auto phase = shown.find("\rbackup");
  EXPECT_NE(phase, std::string::npos) << shown;
  // Carriage return and "erase to the end of the line". Searching for the message from the last
  // such sequence shows that no phase text was left before it.
  const auto cleared = shown.rfind("\r\x1b[K");
  ASSERT_NE(cleared, std::string::npos) << shown;
  EXPECT_NE(shown.find("Backup successful", cleared), std::string::npos) << shown;
}

TEST_F(AdminVerbs, BackupWhileAnotherProcessHoldsTheLockFailsAtOnce) {
  // This process holds the database's backup lock.
  const BackupRun held(folder_->Env(), Database());
  const auto started = std::chrono::steady_clock::now();
  const VerbRun run = Verb({"backup", Database(), Path("out-locked")});
  // The bound tells a refusal from a wait for the lock, which is held until this test ends.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Another backup of " + Database() + " is running"), std::string::npos)
      << run.out;
  // The folder may be missing or empty, but must hold no archive. exists is asked first because
  // is_empty throws on a missing path.
  EXPECT_FALSE(fs::exists(Path("out-locked")) && !fs::is_empty(Path("out-locked")));
}

TEST_F(AdminVerbs, BadUsageExitsTwoWithTheUsageText) {
  // In order: an unknown verb, a missing destination, a missing database, one argument too many,
  // and an argument for a verb that takes none.
  const std::vector<std::vector<std::string>> mistakes = {
      {"frobnicate"}, {"backup", Database()}, {"validate"}, {"sweep", "a", "b"}, {"jobs", "x"}};
  for (const auto& args : mistakes) {
    const VerbRun run = Verb(args);
    EXPECT_EQ(run.code, 2) << args[0];
    EXPECT_NE(run.err.find("Usage: RostermarkMonitorService"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("backup <database> <destination>"), std::string::npos);
    // The usage goes to the error stream only, so a reader of standard output never takes it for
    // an answer.
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace rostermark
