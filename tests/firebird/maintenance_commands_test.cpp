// What the engine hands to its tools (arguments and environment, recorded by a stand-in tool in
// a temporary installation folder), the parsing of gstat's header, and KillTasks.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "firebird/firebird_utils.h"
#include "platform/error.h"
#include "servicectl/processes.h"
#include "support/collect.h"
#include "support/database_header.h"
#include "support/error_of.h"
#include "support/program_folder.h"
#include "support/test_env.h"

// Runs the engine's commands against shell scripts placed where gfix and gstat belong, then
// compares what the scripts recorded with what the engine should have passed. The ToolCommands
// fixture builds the installation folder, its configuration and the scripts; each test then
// creates a database file or another path and calls the engine. A script overwrites its records on
// every run, so they must be read before the same tool runs again. KillTasks is tried on a copy of
// sleep in the bin folder, and the sweep interval parser is tested directly on text.
extern char** environ;

namespace rostermark {
namespace {

using testing::ErrorOf;
using testing::ProgramFolder;
using testing::ReadFile;

// The label must match in case: in "SWEEP INTERVAL: 100" followed by "Sweep interval: 5" the first
// line is passed over and the result is 5. Without the label the error carries the whole output,
// while a label followed by a word reports only that word.
TEST(ParseSweepInterval, FindsTheExactCaseLabel) {
  const struct {
    std::string output;
    std::int32_t interval;
  } cases[] = {
      {"Database header page information:\n\tSweep interval:\t\t20000\n", 20000},
      {"\tSweep interval:\t\t0\r\n", 0},
      {"SWEEP INTERVAL: 100\n  Sweep interval: 5\n", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSweepInterval(c.output), c.interval) << c.output;

  const struct {
    std::string output;
    std::string message;
  } errors[] = {
      {"SWEEP INTERVAL: 100\n",
       "Sweep Interval not returned by GStat\r\n\r\nSWEEP INTERVAL: 100\n"},
      {"", "Sweep Interval not returned by GStat\r\n\r\n"},
      {"Sweep interval: often\n", "'often' is not a valid integer value"},
  };
  for (const auto& e : errors) {
    try {
      ParseSweepInterval(e.output);
      ADD_FAILURE() << e.output;
    } catch (const Exception& ex) {
      EXPECT_EQ(ex.Message(), e.message);
    }
  }
}

// An installation folder whose gfix and gstat record their arguments (one per line, between
// brackets) and the password they were given in their environment, and whose firebird.conf puts
// the server on port 3053.
class ToolCommands : public ::testing::Test {
 protected:
  ToolCommands() : root_(false) {
    // With no registry to consult, the installation is found through program_files, the only other
    // place this fixture fills.
    env_.variables.registry.clear();
    env_.variables.program_files = root_.Folder() + "/programs";
    env_.files = root_.Files();
    // Records go beside the script as "$0.args" and "$0.env", which is where Args and Env look.
    // The brackets make an empty argument or one with a line break visible. The sweep line is
    // printed before the check for a .hang file, so a script that hangs has already produced
    // output.
    const std::string script =
        "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.args\"\n"
        "printf '%s|%s' \"$ISC_USER\" \"$ISC_PASSWORD\" > \"$0.env\"\n"
        "echo '\tSweep interval:\t\t42'\n"
        "if [ -e \"$0.hang\" ]; then sleep 1000; fi\n";
    for (const char* tool : {"gfix", "gstat"}) {
      root_.WriteFile(std::string("programs/Firebird/Firebird_2_5/bin/") + tool, script);
      chmod((bin_ + tool).c_str(), 0700);
    }
    // Port 3053 is reached only if the commented-out entry is skipped and the remark after the
    // value is cut off.
    root_.WriteFile("programs/Firebird/Firebird_2_5/firebird.conf",
                    "#RemoteServicePort = 3051\nRemoteServicePort = 3053 # the site's port\n");
  }
  std::string Args(const char* tool) const { return ReadFile(bin_ + tool + ".args"); }
  std::string Env(const char* tool) const { return ReadFile(bin_ + tool + ".env"); }

  ProgramFolder root_;
  testing::TestEnv env_;
  // Declared after root_ because its initializer calls root_.Folder(); members are initialized in
  // order of declaration, and the constructor body already uses bin_.
  std::string bin_ = root_.Folder() + "/programs/Firebird/Firebird_2_5/bin/";
};

TEST_F(ToolCommands, PasswordOnlyInTheEnvironmentAndPathsAsOneArgument) {
  const std::string db = root_.Folder() + "/a \"b\" \\ $c; d 'e'.fdb";
  // Without a database header the engine would refuse the path and no script would run.
  testing::WriteDatabaseHeader(db);
  const TFirebirdUtilities utilities(env_, "1", db, "s3cret pw");
  // gfix gets the server and port in front of the path, whereas the gstat check further down
  // expects the bare path.
  const std::string tail = "[localhost/3053:" + db + "]\n[-user]\n[sysdba]\n";
  using Operation = ToolOutcome (TFirebirdUtilities::*)() const;
  const struct {
    Operation operation;
    std::string args;
  } cases[] = {
      {&TFirebirdUtilities::ClearForcedWrites, "[-write]\n[async]\n" + tail},
      {&TFirebirdUtilities::SetForcedWrites, "[-write]\n[sync]\n" + tail},
      {&TFirebirdUtilities::Online, "[-online]\n[normal]\n" + tail},
      {&TFirebirdUtilities::Shutdown, "[-shut]\n[multi]\n[-tran]\n[5]\n" + tail},
      {&TFirebirdUtilities::Sweep, "[-sweep]\n" + tail},
      {&TFirebirdUtilities::Validate, "[-validate]\n[-z]\n" + tail},
  };
  std::string output;
  for (const auto& c : cases) {
    EXPECT_EQ(Collect((utilities.*c.operation)(), output), 0);
    EXPECT_EQ(Args("gfix"), c.args);
    EXPECT_EQ(Env("gfix"), "sysdba|s3cret pw");
    // The text ends in "\n\r\n": the line break is the script's own, and the "\r\n" is added after
    // each chunk of output.
    EXPECT_EQ(output, "\tSweep interval:\t\t42\n\r\n");
  }
  // Kept out of the table because it takes a parameter and so does not fit the Operation pointer
  // type.
  EXPECT_EQ(Collect(utilities.SetSweepInterval(1), output), 0);
  EXPECT_EQ(Args("gfix"), "[-housekeeping]\n[1]\n" + tail);

  std::int32_t interval = 0;
  EXPECT_EQ(Collect(utilities.GetSweepInterval(interval), output), 0);
  EXPECT_EQ(interval, 42);
  EXPECT_EQ(Args("gstat"), "[-header]\n[" + db + "]\n[-user]\n[sysdba]\n");
  EXPECT_EQ(Env("gstat"), "sysdba|s3cret pw");

  // A name with a control character is refused before anything looks at it.
  for (const std::string& name :
       {root_.Folder() + "/x\ny.fdb", std::string("alias\r"), root_.Folder() + "/x\xC2\x85y.fdb"}) {
    // The constructor itself must throw. The bytes C2 85 are U+0085 in UTF-8, so the rule covers
    // control characters beyond ASCII too.
    try {
      TFirebirdUtilities(env_, "1", name, "s3cret pw");
      ADD_FAILURE() << "accepted " << name;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Database name holds a control character");
    }
  }
}

// No tool is pointed at a FIFO or a device (a folder is looked up as an alias); callers without a
// client ID learn nothing of a file that is not a database.
TEST_F(ToolCommands, NothingButADatabaseFileReachesATool) {
  const std::string fifo = root_.Folder() + "/db.fifo";
  // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so a plain
  // open would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = root_.Folder() + "/notes.txt";
  root_.WriteFile("notes.txt", "not a database, but readable\n");
  std::string output;
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    const TFirebirdUtilities engine(env_, "1", path, "pw");
    EXPECT_EQ(ErrorOf([&] { Collect(engine.Sweep(), output); }), path + " is not a database file");
    EXPECT_EQ(ErrorOf([&] {
                std::string final_path;
                Collect(engine.BackupDatabase(root_.Folder() + "/out", final_path), output);
              }),
              path + " is not a database file");
  }
  // The readable text file gives the same answers as the FIFO and the device, so a caller cannot
  // tell from them that it exists or what it holds.
  for (const std::string& path : {fifo, std::string("/dev/zero"), text}) {
    SCOPED_TRACE(path);
    const TFirebirdUtilities engine(env_, "1", path, "pw");
    std::int64_t size = 0;
    EXPECT_EQ(Collect(engine.GetDatabaseSize(size), output), 1);
    EXPECT_EQ(output, "Invalid file handle ");
    EXPECT_EQ(size, -1);
    std::int32_t interval = 0;
    EXPECT_EQ(ErrorOf([&] { Collect(engine.GetSweepInterval(interval), output); }),
              "Sweep Interval not returned by GStat\r\n\r\nUnable to open database file " + path +
                  "\r\n");
  }
  // The scripts write .args on every run, so the missing files prove that neither tool was
  // started.
  EXPECT_FALSE(std::filesystem::exists(bin_ + "gfix.args"));
  EXPECT_FALSE(std::filesystem::exists(bin_ + "gstat.args"));
}

TEST_F(ToolCommands, ATimeLimitEndsAToolThatNeverEnds) {
  const std::string db = root_.Folder() + "/EMP.fdb";
  testing::WriteDatabaseHeader(db);
  root_.WriteSettings("[Settings]\nToolTimeoutSeconds=1\nHeaderTimeoutSeconds=1\n");
  // The script tests only that this file exists; its content does not matter.
  root_.WriteFile("programs/Firebird/Firebird_2_5/bin/gfix.hang", "");
  root_.WriteFile("programs/Firebird/Firebird_2_5/bin/gstat.hang", "");
  const TFirebirdUtilities engine(env_, "1", db, "pw");
  std::string output;
  const auto start = std::chrono::steady_clock::now();
  // 137 is 128 + 9, the code for a tool ended by SIGKILL.
  EXPECT_EQ(Collect(engine.Online(), output), 137);
  EXPECT_NE(output.find("did not end within 1 seconds and was ended"), std::string::npos) << output;
  std::int32_t interval = 0;
  EXPECT_EQ(Collect(engine.GetSweepInterval(interval), output), 137);
  EXPECT_EQ(interval, 42);  // what it wrote before it hung is still read
  // Two limits of one second each, plus room for a slow machine; either script left alone would
  // sleep for 1000 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

TEST_F(ToolCommands, KillTasksEndsWhatRunsFromTheBinFolder) {
  if (!servicectl::HoldsKillCapability()) GTEST_SKIP() << "needs CAP_KILL";
  std::filesystem::copy_file("/bin/sleep", bin_ + "fbserver");
  // posix_spawn takes pointers to non-const char, so the arguments are arrays and not string
  // literals.
  char arg0[] = "fbserver";
  char arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, (bin_ + "fbserver").c_str(), nullptr, nullptr, argv, environ), 0);
  std::string output;
  EXPECT_EQ(Collect(TFirebirdUtilities(env_, "1", "", "").KillTasks(), output), 0);
  EXPECT_EQ(output, "All Firebird processes terminated");
  int status = 0;
  // The process is this test's own child and has to be reaped here. Had KillTasks missed it, the
  // wait would still end after the 30 seconds of sleep, and the next check would fail on a normal
  // exit.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
}  // namespace rostermark
